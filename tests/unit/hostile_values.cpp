/*
 * Makes random VARIANTs, well formed and malformed, for tests to pass to a stream, and works out
 * separately which bytes such a value should carry. Make adds a slot and lets Fill choose type and
 * content. For a reference, FillReference stores the target in one of the object's containers and
 * may call Fill again. VARIANTs point straight at elements of those containers, so an element must
 * keep its address while others are added. Values stay valid until the destructor, which releases
 * them together with their targets. StreamBytesOf uses none of this state and can judge any
 * VARIANT.
 */
#include "hostile_values.h"

#include "test_support.h"

#include <climits>
#include <cstdlib>

namespace quon::test {
namespace {

int EnvironmentNumber(const char* pszName, int nDefault)
{
    // GetEnvironmentVariableA returns 0 for an unset variable and the needed size for one that
    // does not fit, so both cases end in the default.
    char sz[32] = {};
    const DWORD cch = GetEnvironmentVariableA(pszName, sz, sizeof sz);
    if (cch == 0 || cch >= sizeof sz) return nDefault;
    const long n = std::strtol(sz, nullptr, 10);
    // Text without leading digits parses as 0 and gives the default, as does a negative number;
    // "12abc" counts as 12.
    return n > 0 && n <= INT_MAX ? static_cast<int>(n) : nDefault;
}

// Type codes the runtime knows as values, and ones it does not.
const VARTYPE kValueTypes[] = {VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE,
                               VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_DECIMAL,
                               VT_UNKNOWN, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT,
                               VT_UINT};
const VARTYPE kInvalidTypes[] = {15, VT_VOID, VT_HRESULT, VT_PTR, VT_SAFEARRAY, VT_CARRAY,
                                 VT_USERDEFINED, VT_LPSTR, VT_LPWSTR, VT_FILETIME, VT_BLOB,
                                 VT_CLSID, 0x7FF, 0xFFF};
// Every type that a reference (VT_BYREF) may be to.
const VARTYPE kReferenceTypes[] = {VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR,
                                   VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_DECIMAL,
                                   VT_UNKNOWN, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8,
                                   VT_INT, VT_UINT, VT_RECORD, VT_ARRAY | VT_UI1,
                                   VT_ARRAY | VT_VARIANT, VT_ARRAY | VT_BSTR};
// Element types of arrays that the runtime makes and destroys.
const VARTYPE kElementTypes[] = {VT_UI1, VT_UI1, VT_UI1, VT_I1, VT_I2, VT_I4, VT_R8, VT_BOOL,
                                 VT_CY, VT_DATE, VT_ERROR, VT_BSTR, VT_VARIANT, VT_UNKNOWN,
                                 VT_DISPATCH, VT_DECIMAL};

// Accepts more types than MakeCreatedArray draws from: the five below may label an array in a
// VARIANT though none is created with them. The table lists VT_UI1 three times in sixteen to raise
// its share, which makes no difference to this search.
bool IsElementType(VARTYPE vt)
{
    for (VARTYPE each : kElementTypes) {
        if (each == vt) return true;
    }
    return vt == VT_R4 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_INT || vt == VT_UINT;
}

bool IsValueType(VARTYPE vt)
{
    for (VARTYPE each : kValueTypes) {
        if (each == vt) return true;
    }
    return false;
}

// Characters of text: ASCII, the code page's own, one it lacks, a null, halves of surrogate
// pairs, characters whose closest fit in the code page is a path separator, and the largest.
const wchar_t kAnyCharacters[] = L"abcxyzABC019 .-_?*\\/:\"<>|\x00E9\x20AC\x4E2D\xD800\xDC00"
                                 L"\xFF0F\x2215\xFF3C\xFFFF";
// For text that may become a file name in the current directory: no separators, no drive, and
// letters that cannot spell a device name (CON, NUL, AUX, PRN, COMn, LPTn).
const wchar_t kNameCharacters[] = L"abdefghijk0123456789 .-_\x00E9\x4E2D";

}  // namespace

int FuzzIterations(int cDefault)
{
    return EnvironmentNumber("QUON_FUZZ_ITERATIONS", cDefault);
}

// Only 1 to INT_MAX is taken from the environment, so a seed of 0 there falls back to the default.
unsigned FuzzSeed(unsigned cDefault)
{
    return static_cast<unsigned>(EnvironmentNumber("QUON_FUZZ_SEED", static_cast<int>(cDefault)));
}

HostileValues::HostileValues(std::mt19937& random, const HostileOptions& options)
    : m_random(random), m_options(options)
{
}

HostileValues::~HostileValues()
{
    // Destroying an array clears its data as far as its bounds claim: those that claim more than
    // they hold go without their data.
    for (SAFEARRAY* psa : m_overclaimed) psa->pvData = nullptr;
    // Clearing a VT_BYREF value leaves its target alone, so targets are released once, by the
    // loops below. Values held directly are freed here, which is why the overclaimed arrays had to
    // lose their data pointers first: some of them belong to these VARIANTs.
    for (VARIANT& var : m_variants) VariantClear(&var);
    // Frees what each slot holds now, which may be a string that a call stored through the
    // reference in place of the first one.
    for (BSTR bstr : m_bstrs) SysFreeString(bstr);
    for (SAFEARRAY* psa : m_arrays) SafeArrayDestroy(psa);
    for (IUnknown* pUnknown : m_objects) {
        if (pUnknown != nullptr) pUnknown->Release();
    }
}

// The result belongs to this object; the caller must not free the VARIANT itself. Its address is
// taken before Fill runs, and Fill may add further elements to m_variants.
VARIANT* HostileValues::Make()
{
    m_variants.emplace_back();
    VARIANT* pvar = &m_variants.back();
    Fill(pvar, 0);
    return pvar;
}

// The null pointer sits at the end of a chain of zero to two references to VARIANTs. With two
// levels the caller gets a reference to a reference to the null reference, so code that checks
// only the outer pointer does not notice it.
VARIANT* HostileValues::MakeNullReference()
{
    m_variants.emplace_back();
    VARIANT* pvar = &m_variants.back();
    VariantInit(pvar);
    V_VT(pvar) = VT_BYREF | kReferenceTypes[Below(sizeof kReferenceTypes / sizeof kReferenceTypes[0])];
    V_BYREF(pvar) = nullptr;
    for (size_t cLevels = Below(3); cLevels > 0; --cLevels) {
        m_variants.emplace_back();
        VARIANT* pvarReference = &m_variants.back();
        V_VT(pvarReference) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(pvarReference) = pvar;
        pvar = pvarReference;
    }
    return pvar;
}

// May return null, which counts as an empty string, even when name-safe text is asked for.
BSTR HostileValues::MakeText()
{
    if (Chance(8)) return nullptr;
    const wchar_t* pchAlphabet = m_options.fNameSafeText ? kNameCharacters : kAnyCharacters;
    // The literal's closing null is not part of the alphabet; nulls come in only through the
    // separate chance below.
    const size_t cchAlphabet = (m_options.fNameSafeText ? sizeof kNameCharacters : sizeof kAnyCharacters) /
                                   sizeof(wchar_t) - 1;
    const size_t lengths[] = {0, 1, 3, 8, 40, 300, 5000, 70000};
    // Mostly one of the first six limits is used, so texts beyond 300 characters stay rare. The +
    // 1 makes the limit reachable: limit 40 gives 0 to 40 characters, limit 0 gives 0.
    size_t cch = Below(lengths[Below(Chance(97) ? 6 : 8)] + 1);
    if (m_options.fNameSafeText && cch == 0) cch = 1;
    std::wstring text(cch, L'a');
    for (wchar_t& ch : text) ch = Chance(3) ? L'\0' : pchAlphabet[Below(cchAlphabet)];
    if (m_options.fNameSafeText) {
        // A null would cut a file name short, so it becomes a letter of the name alphabet.
        for (wchar_t& ch : text) {
            if (ch == L'\0') ch = L'a';
        }
    }
    // The explicit length keeps nulls inside the text.
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

VARTYPE HostileValues::BaseType()
{
    if (Chance(10)) return kInvalidTypes[Below(sizeof kInvalidTypes / sizeof kInvalidTypes[0])];
    // Half of the rest are the kinds that carry stream data.
    const VARTYPE kData[] = {VT_BSTR, VT_UI1, VT_VARIANT};
    if (Chance(50)) return kData[Below(3)];
    return kValueTypes[Below(sizeof kValueTypes / sizeof kValueTypes[0])];
}

// A non-null result carries one reference, given up by whatever ends up holding it: a cleared
// VARIANT, a destroyed array, or this object's destructor for m_objects.
IUnknown* HostileValues::MakeObject()
{
    return Chance(30) ? nullptr : NewStubObject();
}

// The type is written last, so the VARIANT is still VT_EMPTY while its content and targets are
// made. depth counts the references followed so far and bounds the recursion.
void HostileValues::Fill(VARIANT* pvar, int depth)
{
    VariantInit(pvar);
    const unsigned roll = static_cast<unsigned>(Below(100));
    // Of 100 rolls, 35 give a plain value, 25 an array, 30 a reference and 10 a reference to an
    // array.
    VARTYPE flags = roll < 35 ? 0 : roll < 60 ? VT_ARRAY : roll < 90 ? VT_BYREF : VT_BYREF | VT_ARRAY;
    const VARTYPE base = BaseType();
    VARTYPE extra = 0;
    if (Chance(3)) extra = Chance(50) ? VT_VECTOR : VT_RESERVED;
    const VARTYPE vt = static_cast<VARTYPE>(base | flags | extra);
    // A value the runtime does not know as a type owns nothing, or clearing it would leak.
    const bool fKnown = extra == 0 && ((flags & VT_ARRAY) ? IsElementType(base) : IsValueType(base));

    // References come before the fKnown test because they own nothing: even one with an unknown
    // type can point at real memory without a leak.
    if (flags & VT_BYREF) {
        FillReference(pvar, (flags & VT_ARRAY) ? VARTYPE(VT_ARRAY) : base, depth);
    } else if (!fKnown) {
        V_I8(pvar) = 0;
    } else if (flags & VT_ARRAY) {
        // MakeArray picks its own element type and size, so the array need not match the type in
        // the VARIANT.
        V_ARRAY(pvar) = MakeArray();
    } else if (base == VT_BSTR) {
        V_BSTR(pvar) = MakeText();
    } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
        IUnknown* pObject = MakeObject();
        V_UNKNOWN(pvar) = pObject;
    } else if (base == VT_DECIMAL) {
        // 28 is the largest scale a DECIMAL may have, so Below(29) stays within the valid range.
        V_DECIMAL(pvar).scale = static_cast<BYTE>(Below(29));
        V_DECIMAL(pvar).sign = Chance(50) ? DECIMAL_NEG : 0;
        V_DECIMAL(pvar).Hi32 = m_random();
        V_DECIMAL(pvar).Lo64 = (static_cast<ULONGLONG>(m_random()) << 32) | m_random();
    } else {
        V_I8(pvar) = (static_cast<LONGLONG>(m_random()) << 32) | m_random();
    }
    V_VT(pvar) = vt;  // last: a DECIMAL's fields share the type's place
}

// Each target goes into a member container that owns it, and pvar gets the address of that
// element. Types without a branch of their own, invalid ones included, point at random bytes.
void HostileValues::FillReference(VARIANT* pvar, VARTYPE vt, int depth)
{
    if (m_options.fNullReferences && Chance(8)) {
        V_BYREF(pvar) = nullptr;
        return;
    }
    if (vt == VT_ARRAY) {
        m_arrays.push_back(MakeArray());
        V_ARRAYREF(pvar) = &m_arrays.back();
    } else if (vt == VT_VARIANT) {
        // From depth 4 on the chain always closes into a circle, which ends the recursion through
        // Fill. The circle is complete only once Fill has written pvar's type.
        if (depth >= 4 || Chance(5)) {
            // A circle: the value refers to itself, or to a reference that leads back to it.
            if (Chance(50)) {
                V_VARIANTREF(pvar) = pvar;
            } else {
                m_variants.emplace_back();
                VARIANT* pvarBack = &m_variants.back();
                V_VT(pvarBack) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(pvarBack) = pvar;
                V_VARIANTREF(pvar) = pvarBack;
            }
        } else {
            m_variants.emplace_back();
            VARIANT* pvarTarget = &m_variants.back();
            Fill(pvarTarget, depth + 1);
            V_VARIANTREF(pvar) = pvarTarget;
        }
    } else if (vt == VT_BSTR) {
        m_bstrs.push_back(MakeText());
        V_BSTRREF(pvar) = &m_bstrs.back();
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        m_objects.push_back(MakeObject());
        V_UNKNOWNREF(pvar) = &m_objects.back();
    } else {
        m_scalars.emplace_back();
        for (BYTE& b : m_scalars.back()) b = static_cast<BYTE>(m_random());
        V_BYREF(pvar) = m_scalars.back().data();
    }
}

SAFEARRAY* HostileValues::MakeArray()
{
    const unsigned roll = static_cast<unsigned>(Below(100));
    if (roll < 25) return nullptr;
    return roll < 70 ? MakeCreatedArray() : MakeHandBuiltArray();
}

SAFEARRAY* HostileValues::MakeCreatedArray()
{
    const VARTYPE vt = kElementTypes[Below(sizeof kElementTypes / sizeof kElementTypes[0])];
    const UINT cDims = static_cast<UINT>(1 + Below(3));
    // With at most 4 elements, the highest lower bound puts the last index at LONG_MAX - 2, so no
    // index overflows.
    const LONG lowerBounds[] = {0, 0, 1, -1, -100, LONG_MIN, LONG_MAX - 5};
    SAFEARRAYBOUND bounds[3];
    ULONG cElements = 1;
    for (UINT i = 0; i < cDims; ++i) {
        bounds[i].cElements = static_cast<ULONG>(Below(5));
        bounds[i].lLbound = lowerBounds[Below(sizeof lowerBounds / sizeof lowerBounds[0])];
        cElements *= bounds[i].cElements;
    }
    SAFEARRAY* psa = SafeArrayCreate(vt, cDims, bounds);
    // One empty dimension makes the product 0: there is nothing to fill.
    if (psa == nullptr || cElements == 0) return psa;
    void* pvData = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &pvData))) return psa;
    for (ULONG i = 0; i < cElements; ++i) {
        // Strings, objects and VARIANTs stored here pass to the array, and destroying it frees
        // them.
        switch (vt) {
        case VT_BSTR: static_cast<BSTR*>(pvData)[i] = MakeText(); break;
        case VT_UNKNOWN:
        case VT_DISPATCH: static_cast<IUnknown**>(pvData)[i] = MakeObject(); break;
        case VT_VARIANT: {
            VARIANT& var = static_cast<VARIANT*>(pvData)[i];
            if (Chance(50)) {
                V_VT(&var) = VT_BSTR;
                V_BSTR(&var) = MakeText();
            } else {
                V_VT(&var) = VT_UI1;
                V_UI1(&var) = static_cast<BYTE>(m_random());
            }
            break;
        }
        case VT_DECIMAL: break;  // zeros are a valid DECIMAL
        default: {
            BYTE* pb = static_cast<BYTE*>(pvData) + i * psa->cbElements;
            for (ULONG k = 0; k < psa->cbElements; ++k) pb[k] = static_cast<BYTE>(m_random());
        }
        }
    }
    // A locked array cannot be destroyed, so the lock taken by SafeArrayAccessData must be given
    // back.
    SafeArrayUnaccessData(psa);
    return psa;
}

// Builds only the descriptor through the runtime, which allows element sizes and bounds that
// SafeArrayCreate would not pair with the type. The data lies in m_buffers and must outlive the
// array.
SAFEARRAY* HostileValues::MakeHandBuiltArray()
{
    const UINT cDims = static_cast<UINT>(1 + Below(3));
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptor(cDims, &psa))) return nullptr;
    const ULONG elementSizes[] = {1, 1, 1, 2, 4, 8, 16};
    psa->cbElements = elementSizes[Below(sizeof elementSizes / sizeof elementSizes[0])];
    // The data is the maker's: destroying the array frees the descriptor only.
    psa->fFeatures = FADF_STATIC | FADF_FIXEDSIZE;
    for (UINT i = 0; i < cDims; ++i) {
        psa->rgsabound[i].cElements = static_cast<ULONG>(Below(5));
        psa->rgsabound[i].lLbound = static_cast<LONG>(m_random());
    }
    if (m_options.fOverclaims && Chance(40)) {
        // More than 2 GiB claimed in all, whatever the element size.
        const ULONG claims[][3] = {{0x80000000UL, 1, 1}, {0xFFFFFFFFUL, 1, 1},
                                   {0x10000, 0x10000, 1}, {0x800, 0x800, 0x800},
                                   {0xFFFFFFFFUL, 0xFFFFFFFFUL, 0xFFFFFFFFUL}};
        // A row is cut to cDims entries. {0x10000, 0x10000, 1} with one dimension of 1-byte
        // elements claims only 65536 bytes, so the check below raises the first bound to
        // 0xFFFFFFFF.
        const ULONG* pClaim = claims[Below(sizeof claims / sizeof claims[0])];
        unsigned long long cClaimed = psa->cbElements;
        for (UINT i = 0; i < cDims; ++i) {
            psa->rgsabound[i].cElements = pClaim[i];
            cClaimed *= pClaim[i];
        }
        // With fewer dimensions than the pattern, the first one makes up the claim.
        if (cClaimed <= LONG_MAX) psa->rgsabound[0].cElements = 0xFFFFFFFFUL;
        m_buffers.emplace_back(16);
        psa->pvData = Chance(20) ? nullptr : m_buffers.back().data();
        // Noted so that the destructor can detach the data. The array must therefore still exist
        // then, and must not go to a call that destroys or replaces it.
        m_overclaimed.push_back(psa);
        return psa;
    }
    size_t cb = psa->cbElements;
    for (UINT i = 0; i < cDims; ++i) cb *= psa->rgsabound[i].cElements;
    if (cb == 0 && Chance(50)) return psa;  // no data at all
    // At least one byte, so that an empty array can also have a data pointer that is not null.
    m_buffers.emplace_back(cb != 0 ? cb : 1);
    for (BYTE& b : m_buffers.back()) b = static_cast<BYTE>(m_random());
    psa->pvData = m_buffers.back().data();
    return psa;
}

// Returns true with the bytes, possibly none, when the value carries stream data, and false when
// it should be refused. *pfTooLarge tells a refusal for size from the others.
bool StreamBytesOf(const VARIANT* pvar, std::string* pBytes, bool* pfTooLarge)
{
    pBytes->clear();
    *pfTooLarge = false;
    for (int i = 0; pvar != nullptr && V_VT(pvar) == (VT_BYREF | VT_VARIANT); ++i) {
        if (i == 64) return false;  // a circle
        pvar = V_VARIANTREF(pvar);
    }
    if (pvar == nullptr) return false;
    switch (V_VT(pvar)) {
    case VT_BSTR:
    case VT_BYREF | VT_BSTR: {
        if (V_VT(pvar) & VT_BYREF && V_BSTRREF(pvar) == nullptr) return false;
        const BSTR bstr = V_VT(pvar) & VT_BYREF ? *V_BSTRREF(pvar) : V_BSTR(pvar);
        const int cch = static_cast<int>(SysStringLen(bstr));
        if (cch == 0) return true;
        // WideCharToMultiByte fails for UTF-8 if a default character is passed, so it gets null
        // there.
        const char* pszDefault = GetACP() == CP_UTF8 ? nullptr : "?";
        // The first call measures, the second converts. With the length given, inner nulls are
        // converted too and no closing null is added.
        const int cb = WideCharToMultiByte(CP_ACP, 0, bstr, cch, nullptr, 0, pszDefault, nullptr);
        pBytes->resize(static_cast<size_t>(cb));
        WideCharToMultiByte(CP_ACP, 0, bstr, cch, &(*pBytes)[0], cb, pszDefault, nullptr);
        return true;
    }
    case VT_UI1: *pBytes = std::string(1, static_cast<char>(V_UI1(pvar))); return true;
    case VT_BYREF | VT_UI1:
        if (V_UI1REF(pvar) == nullptr) return false;
        *pBytes = std::string(1, static_cast<char>(*V_UI1REF(pvar)));
        return true;
    case VT_ARRAY | VT_UI1:
    case VT_BYREF | VT_ARRAY | VT_UI1: {
        if (V_VT(pvar) & VT_BYREF && V_ARRAYREF(pvar) == nullptr) return false;
        const SAFEARRAY* psa = V_VT(pvar) & VT_BYREF ? *V_ARRAYREF(pvar) : V_ARRAY(pvar);
        // A missing array or one without dimensions is empty data, not an error.
        if (psa == nullptr || psa->cDims == 0) return true;
        unsigned long long cb = psa->cbElements;
        // Looks for an empty dimension before multiplying: bounds of 0xFFFFFFFF and 0 mean no
        // data, not too much.
        for (USHORT i = 0; i < psa->cDims; ++i) {
            if (psa->rgsabound[i].cElements == 0) return true;
        }
        for (USHORT i = 0; i < psa->cDims; ++i) {
            cb *= psa->rgsabound[i].cElements;
            // Checking after every factor keeps the product from wrapping round: it is at most
            // LONG_MAX before the next 32-bit factor.
            if (cb > LONG_MAX) {
                *pfTooLarge = true;
                return false;
            }
        }
        // Tested after the size, so an array that claims too much is reported as too large even
        // when its data pointer is null.
        if (psa->pvData == nullptr) return false;
        // The size counts bytes, not elements: 3 elements of 8 bytes give 24, though the VARIANT
        // says VT_UI1.
        pBytes->assign(static_cast<const char*>(psa->pvData), static_cast<size_t>(cb));
        return true;
    }
    default: return false;
    }
}

}  // namespace quon::test
