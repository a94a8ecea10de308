// The calls the dispatch layer makes itself against the same calls through the type
// description's Invoke (with the dispatch layer's mends: the left-out Count, property gets
// called as methods, put-by-reference routed to the put, too many arguments refused): a table of
// DISPPARAMS and a seeded random stream of them go to two objects made alike, one through each
// path. Each call must give the same HRESULT, result, puArgErr, EXCEPINFO, thread error object
// and caller's arguments afterwards, and leave both objects in the same state.
#include "test_support.h"

#include <climits>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "hostile_values.h"
#include "automation/dispatch.h"
#include "stream_calls.h"
#include "late_bound_test.h"
#include "typelib_support.h"

namespace quon::test {
namespace {

// Makes one call, described by a CallShape, on two separately built sets of objects by two
// different paths, and compares the texts that describe what came back. Differential owns both
// sets; CallAndDescribe builds the arguments with a Side, invokes by the chosen Path, and has
// Describe, ErrorObjectText and StateText write down what the caller can see. State stays in a
// Differential from one comparison to the next, so its two sides must get the same calls in the
// same order. Two fixed tables, a list of intended differences and two seeded random streams feed
// it.
class DispatchDirectTest : public LateBoundTest {};

// The kinds of argument a call gets, made alike for each side (each side its own copy).
enum class Kind {
    // The order matters: VariantRef picks the kind it points to by number, and the tables rely on
    // that. Counting from Long as 0, 20 is NumericText, 29 VariantRef, 30 Shared, 34 Foreign and
    // 36 NoBytes. A kind inserted in the middle changes what those cases test.
    Long, LongRef, Short, ShortRef, Byte, SignedByte, Word, Double, Bool, BoolRef, Text, NullText, TextRef, Empty, Null, Missing,
    OtherError, Bytes, Number, NumberRef, NumericText, NumericTextRef, Single, Date, Currency,
    Decimal, DecimalRef, Long64, Unsigned, VariantRef, Shared, NoObject, SharedRef, SharedUnknown,
    Foreign, NullRef, NoBytes, kCount
};

// Splits ownership in two. The VARIANT that Make returns belongs to the caller, who clears it;
// whatever a by-reference VARIANT points to stays in this object, so the Side must outlive the
// call and any later look at its arguments.
class Side {
public:
    // A value of the kind; what references point to stays here until the side goes.
    VARIANT Make(Kind kind, int iValue, IDispatch* pShared)
    {
        // iValue is an index here and not the number passed: 3 gives 3, but 4 gives 5, 6 gives -1
        // and 8 gives LONG_MIN.
        static const LONG longs[] = {0, 1, 2, 3, 5, 64, -1, LONG_MAX, LONG_MIN};
        // Index 0 is the empty text and index 2 a text that converts to a number.
        static const wchar_t* const texts[] = {L"", L"abc", L"3", L"xyzzy", L"2.5"};
        VARIANT var;
        VariantInit(&var);
        switch (kind) {
        case Kind::Long: V_VT(&var) = VT_I4; V_I4(&var) = longs[iValue % 9]; break;
        case Kind::LongRef:
            m_longs.push_back(longs[iValue % 9]);
            V_VT(&var) = VT_BYREF | VT_I4;
            V_I4REF(&var) = &m_longs.back();
            break;
        // Runs from -1 to 3: iValue 2 gives 1 and iValue 4 gives 3.
        case Kind::Short: V_VT(&var) = VT_I2; V_I2(&var) = static_cast<SHORT>(iValue % 5 - 1); break;
        case Kind::ShortRef:
            // An odd iValue gives the lowest short, to show a lost sign when it is widened; an
            // even one gives a small number, such as 4 for 4.
            m_shorts.push_back(static_cast<SHORT>(iValue % 2 ? -32768 : iValue % 7));
            V_VT(&var) = VT_BYREF | VT_I2;
            V_I2REF(&var) = &m_shorts.back();
            break;
        // The odd value has its top bit set: 255 must reach a long as 255 and not as -1.
        // SignedByte tests the opposite case, where -128 must stay negative, and Word repeats this
        // one at 16 bits.
        case Kind::Byte: V_VT(&var) = VT_UI1; V_UI1(&var) = static_cast<BYTE>(iValue % 2 ? 255 : iValue % 5); break;
        case Kind::SignedByte: V_VT(&var) = VT_I1; V_I1(&var) = static_cast<CHAR>(iValue % 2 ? -128 : iValue % 5); break;
        case Kind::Word: V_VT(&var) = VT_UI2; V_UI2(&var) = static_cast<USHORT>(iValue % 2 ? 65535 : iValue % 5); break;
        // Each value lies halfway between two integers (0.5, 1.5, 2.5 or 3.5), where rounding
        // rules differ.
        case Kind::Double: V_VT(&var) = VT_R8; V_R8(&var) = 0.5 + iValue % 4; break;
        case Kind::Bool: V_VT(&var) = VT_BOOL; V_BOOL(&var) = iValue % 2 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case Kind::BoolRef:
            m_bools.push_back(iValue % 2 ? VARIANT_TRUE : VARIANT_FALSE);
            V_VT(&var) = VT_BYREF | VT_BOOL;
            V_BOOLREF(&var) = &m_bools.back();
            break;
        // The string is owned by the returned VARIANT, so the caller's VariantClear frees it.
        case Kind::Text: V_VT(&var) = VT_BSTR; V_BSTR(&var) = SysAllocString(texts[iValue % 5]); break;
        case Kind::NullText: V_VT(&var) = VT_BSTR; V_BSTR(&var) = nullptr; break;
        case Kind::TextRef:
            // The string belongs to the Side. A call may replace it through the reference, and the
            // destructor then frees whatever the slot holds at that time.
            m_bstrs.push_back(SysAllocString(texts[iValue % 5]));
            V_VT(&var) = VT_BYREF | VT_BSTR;
            V_BSTRREF(&var) = &m_bstrs.back();
            break;
        case Kind::Empty: break;
        case Kind::Null: V_VT(&var) = VT_NULL; break;
        case Kind::Missing: V_VT(&var) = VT_ERROR; V_ERROR(&var) = DISP_E_PARAMNOTFOUND; break;
        case Kind::OtherError: V_VT(&var) = VT_ERROR; V_ERROR(&var) = E_FAIL; break;
        // Length and content both follow iValue: 3 gives the three bytes "def", 0 gives an empty
        // array, and 5 gives five bytes starting at 'f'.
        case Kind::Bytes: {
            V_VT(&var) = VT_ARRAY | VT_UI1;
            V_ARRAY(&var) = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(iValue % 6));
            for (LONG i = 0; i < iValue % 6; ++i) {
                BYTE b = static_cast<BYTE>('a' + i + iValue % 7);
                SafeArrayPutElement(V_ARRAY(&var), &i, &b);
            }
            break;
        }
        case Kind::Number:
        case Kind::NumberRef: {
            // Chosen around rounding ties and the limits of a long: 2147483647.5 and -2147483648.5
            // lie half a unit outside the range, 2147483648.0 is the first integer above it, and
            // 1e300 is far beyond. The tables pick entries by index, so 4 means 2.5 and 12 means
            // 1e300.
            static const double numbers[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 3.49999, 64.0, -1.0,
                                             2147483647.5, 2147483648.0, -2147483648.5, 1e300};
            const double d = numbers[iValue % 13];
            if (kind == Kind::Number) {
                V_VT(&var) = VT_R8;
                V_R8(&var) = d;
            } else {
                m_doubles.push_back(d);
                V_VT(&var) = VT_BYREF | VT_R8;
                V_R8REF(&var) = &m_doubles.back();
            }
            break;
        }
        case Kind::NumericText:
        case Kind::NumericTextRef: {
            // Texts that parse, that do not, that overflow, and forms the locale decides.
            static const wchar_t* const numerics[] = {
                L"5", L" 7 ", L"1,5", L"1.5", L"2,5", L"-3", L"+4", L"2147483647", L"2147483648",
                L"-2147483649", L"1e3", L"&H10", L"&hFFFFFFFF", L"0x10", L"True", L"false",
                L"#TRUE#", L"yes", L"", L" ", L"12/25/2026", L"1 2", L"\x2212" L"1", L"$5",
                L"(5)", L"5-", L"1,000", L"1.000,5", L"0", L"-0", L"3.5e-1", L"on"};
            // The divisor must equal the number of texts above. The tables name them by position,
            // for example 14 for "True", 28 for "0" and 31 for "on", so a new text belongs at the
            // end, with the divisor raised to match.
            const wchar_t* psz = numerics[iValue % 32];
            if (kind == Kind::NumericText) {
                V_VT(&var) = VT_BSTR;
                V_BSTR(&var) = SysAllocString(psz);
            } else {
                m_bstrs.push_back(SysAllocString(psz));
                V_VT(&var) = VT_BYREF | VT_BSTR;
                V_BSTRREF(&var) = &m_bstrs.back();
            }
            break;
        }
        case Kind::Single:
            V_VT(&var) = VT_R4;
            // Results run from -2.5 to 3.5 in whole steps, so the fraction is a half in each;
            // iValue 6 gives 3.5.
            V_R4(&var) = static_cast<float>(iValue % 7) - 2.5f;
            break;
        case Kind::Date:
            V_VT(&var) = VT_DATE;
            // Even values give a date in the tens of thousands, odd ones a number near zero that
            // may be negative: iValue 1 gives -1.25 + 1 = -0.25.
            V_DATE(&var) = (iValue % 2 ? -1.25 : 46016.75) + iValue % 5;
            break;
        case Kind::Currency:
            V_VT(&var) = VT_CY;
            // A currency is an integer scaled by 10000. iValue 1 gives 25000 - 10000 = 15000,
            // which is 1.5; an even iValue gives 2147483648, one more than a long can hold.
            V_CY(&var).int64 = iValue % 2 ? 25000 - 10000LL * (iValue % 7) : 21474836480000LL;
            break;
        case Kind::Decimal:
        case Kind::DecimalRef: {
            DECIMAL dec;
            // Multiples of 3 give 3e10, too large for a long. Others stay small: iValue 4 gives
            // 2.5 * 4 - 4 = 6.
            VarDecFromR8(iValue % 3 ? 2.5 * (iValue % 5) - 4.0 : 3e10, &dec);
            if (kind == Kind::Decimal) {
                // The DECIMAL covers the whole VARIANT, its type field included, so the type has
                // to be set after the value. In the opposite order this assignment would overwrite
                // VT_DECIMAL.
                V_DECIMAL(&var) = dec;
                V_VT(&var) = VT_DECIMAL;
            } else {
                m_decimals.push_back(dec);
                V_VT(&var) = VT_BYREF | VT_DECIMAL;
                V_DECIMALREF(&var) = &m_decimals.back();
            }
            break;
        }
        case Kind::Long64:
            V_VT(&var) = VT_I8;
            // The even case is 2^32, whose low 32 bits are zero: code that cut it down to a long
            // would pass 0 where it should report an overflow. Odd values stay between -1 and 3,
            // and iValue 1 gives 2.
            V_I8(&var) = iValue % 2 ? 3 - iValue % 5 : 0x100000000LL;
            break;
        case Kind::Unsigned:
            V_VT(&var) = VT_UI4;
            // The odd case is 2^31, which has the bit pattern of LONG_MIN but is out of range for
            // a signed long.
            V_UI4(&var) = iValue % 2 ? 0x80000000u : static_cast<ULONG>(iValue % 9);
            break;
        // The inner value is made first, with a third of iValue. So 29 gives a reference to
        // another VariantRef made with 9, and that one refers to a BoolRef made with 3, which is
        // True. An iValue whose third is again 29 modulo 37 is itself 13, 14 or 15 modulo 37, so
        // chains stop at two VARIANT references.
        case Kind::VariantRef:
            // To a value of any kind, another reference to a VARIANT and objects included.
            m_targets.push_back(Make(static_cast<Kind>(iValue % static_cast<int>(Kind::kCount)),
                                     iValue / 3, pShared));
            V_VT(&var) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&var) = &m_targets.back();
            break;
        case Kind::Shared:
            V_VT(&var) = VT_DISPATCH;
            V_DISPATCH(&var) = pShared;
            // The VARIANT needs a reference of its own, since the caller's VariantClear will
            // release one.
            pShared->AddRef();
            break;
        case Kind::NoObject: V_VT(&var) = VT_DISPATCH; V_DISPATCH(&var) = nullptr; break;
        case Kind::SharedRef:
            m_objects.push_back(iValue % 3 == 0 ? nullptr : pShared);  // a reference to Nothing, or to it
            V_VT(&var) = VT_BYREF | VT_DISPATCH;
            V_DISPATCHREF(&var) = &m_objects.back();
            break;
        case Kind::SharedUnknown:
            V_VT(&var) = VT_UNKNOWN;
            V_UNKNOWN(&var) = pShared;
            pShared->AddRef();
            break;
        case Kind::Foreign: {
            // An object of another interface (a collection), made for this side.
            ComPtr<IQuonStreams> pOther = NewCollection();
            V_VT(&var) = VT_DISPATCH;
            // Hands the collection's reference over to the VARIANT, so the VariantClear that
            // follows the call releases it.
            V_DISPATCH(&var) = pOther.Detach();
            break;
        }
        // Marked as a reference to a long but with a null address; a path that read through it
        // without looking would crash. Describe prints it as "nowhere".
        case Kind::NullRef: V_VT(&var) = VT_BYREF | VT_I4; V_I4REF(&var) = nullptr; break;
        case Kind::NoBytes:
            V_VT(&var) = VT_ARRAY | VT_UI1;
            // An array that exists but has no elements, which is different from a null array
            // pointer.
            V_ARRAY(&var) = SafeArrayCreateVector(VT_UI1, 0, 0);
            break;
        // Present so that the switch names each enumerator. Random kinds are taken modulo kCount,
        // so this value is not drawn.
        case Kind::kCount: break;
        }
        return var;
    }
    ~Side()
    {
        // VariantClear does not free what a by-reference VARIANT points to, so a text that a
        // target refers to is freed once, by the loop over m_bstrs. Targets that own a string, an
        // array or an object give it up here.
        for (VARIANT& var : m_targets) VariantClear(&var);
        for (BSTR bstr : m_bstrs) SysFreeString(bstr);
    }

private:
    // These are deques because push_back on a deque leaves the addresses of existing elements
    // valid. A vector could move its elements when it grows, and the VARIANTs already handed out
    // would point at freed memory.
    std::deque<LONG> m_longs;
    std::deque<SHORT> m_shorts;
    std::deque<VARIANT_BOOL> m_bools;
    std::deque<BSTR> m_bstrs;
    std::deque<double> m_doubles;
    std::deque<DECIMAL> m_decimals;
    std::deque<IDispatch*> m_objects;  // not owned: the shared object outlives the side
    std::deque<VARIANT> m_targets;
};

// One call: what is invoked and how its arguments are made.
struct CallShape {
    bool fCollection;
    DISPID dispid;
    WORD wFlags;
    // The int is passed to Side::Make as iValue, so in most kinds it selects a value and is not
    // that value.
    std::vector<std::pair<Kind, int>> args;  // in the caller's order
    bool fPutNamed;                           // the last one named (dispidNamed)
    // The first three say whether the caller passes a place for the result, the EXCEPINFO and the
    // argument index, or null instead. The last puts an old error object on the thread before the
    // call.
    bool fResult, fExcepInfo, fArgErr, fStaleError;
    // Used when fPutNamed is set. Named replaces it with a parameter's id to pass an ordinary
    // named argument.
    DISPID dispidNamed = DISPID_PROPERTYPUT;
};

// Objects made alike: a stream, a collection of two streams of its own, and what both sides
// share (a stream passed as an argument).
struct Objects {
    ComPtr<IQuonStream> pStream;
    ComPtr<IQuonStreams> pCollection;
    // Kept beside the collection so that DescribeObject can recognise a returned member and give
    // its index.
    ComPtr<IQuonStream> pMembers[2];

    Objects()
    {
        pStream = NewStream();
        pCollection = NewCollection();
        for (ComPtr<IQuonStream>& pMember : pMembers) {
            pMember = NewStream();
            pCollection->Add(pMember.Get());
        }
        // Twelve bytes with the position at 2 leave text both behind and ahead of it, so a read, a
        // write and a cut at the position each give a different state.
        WriteBytes(pStream.Get(), "hello, world");
        pStream->put_Position(2);
    }
};

// The default depth stands on this declaration alone, because C++ does not allow it to be repeated
// on the definition further down.
std::wstring Describe(const VARIANT& var, const Objects& objects, IDispatch* pShared, int depth = 0);

// The object's IUnknown (compared, not kept).
const IUnknown* IdentityOf(IUnknown* pObject)
{
    // COM requires an object to return the same IUnknown pointer each time it is asked, so two
    // interface pointers belong to one object exactly when these are equal. The reference is
    // released at once, which leaves the pointer good for comparison only while the object is held
    // elsewhere.
    IUnknown* pIdentity = nullptr;
    if (FAILED(pObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)))) return nullptr;
    pIdentity->Release();
    return pIdentity;
}

// Gives objects names in place of addresses, since the two sides hold different objects and their
// addresses could not match. The second member of either side becomes "member 1", and the stream
// passed as an argument becomes "shared".
std::wstring DescribeObject(IUnknown* pObject, const Objects& objects, IDispatch* pShared)
{
    if (pObject == nullptr) return L"null";
    const IUnknown* pIdentity = IdentityOf(pObject);
    if (pIdentity == IdentityOf(pShared)) return L"shared";
    for (int i = 0; i < 2; ++i) {
        if (pIdentity == IdentityOf(objects.pMembers[i].Get())) return L"member " + std::to_wstring(i);
    }
    ComPtr<IEnumVARIANT> pEnum;
    // An enumerator is created by the call itself, so it has no known identity to compare and is
    // recognised by the interface it supports.
    if (SUCCEEDED(pObject->QueryInterface(IID_PPV_ARGS(&pEnum)))) return L"enumerator";
    return L"other object";
}

// Starts with the numeric type, so that equal values of different types still differ: a long 3
// reads "vt 3: 3" and a short 3 reads "vt 2: 3".
std::wstring Describe(const VARIANT& var, const Objects& objects, IDispatch* pShared, int depth)
{
    const VARTYPE vt = V_VT(&var);
    std::wstring text = L"vt " + std::to_wstring(vt) + L": ";
    // Comes before the switch because the by-reference cases there read through the pointer
    // without a check of their own.
    if ((vt & VT_BYREF) != 0 && V_BYREF(&var) == nullptr) return text + L"nowhere";
    switch (vt) {
    case VT_I4: return text + std::to_wstring(V_I4(&var));
    case VT_I2: return text + std::to_wstring(V_I2(&var));
    case VT_UI1: return text + std::to_wstring(V_UI1(&var));
    case VT_I1: return text + std::to_wstring(V_I1(&var));
    case VT_UI2: return text + std::to_wstring(V_UI2(&var));
    case VT_BYREF | VT_I2: return text + std::to_wstring(*V_I2REF(&var));
    case VT_R8: return text + std::to_wstring(V_R8(&var));
    case VT_BOOL: return text + std::to_wstring(V_BOOL(&var));
    case VT_ERROR: return text + std::to_wstring(V_ERROR(&var));
    // Uses the stored length, so embedded null characters stay in the text, and tells a null BSTR
    // from an empty one, which prints as a pair of quotes.
    case VT_BSTR: return text + (V_BSTR(&var) == nullptr ? L"null" : L"\"" + std::wstring(V_BSTR(&var), SysStringLen(V_BSTR(&var))) + L"\"");
    case VT_BYREF | VT_I4: return text + std::to_wstring(*V_I4REF(&var));
    case VT_BYREF | VT_BOOL: return text + std::to_wstring(*V_BOOLREF(&var));
    case VT_BYREF | VT_BSTR: return text + (*V_BSTRREF(&var) == nullptr ? L"null" : std::wstring(*V_BSTRREF(&var)));
    case VT_BYREF | VT_VARIANT:
        // Follows the chain one VARIANT at a time, and the depth limit ends the walk even if a
        // VARIANT came to refer to itself.
        return depth > 3 ? text + L"deep" : text + L"-> " + Describe(*V_VARIANTREF(&var), objects, pShared, depth + 1);
    case VT_DISPATCH:
    // Both types keep their pointer in the same place in the VARIANT, and IDispatch derives from
    // IUnknown, so reading it as IUnknown serves either.
    case VT_UNKNOWN: return text + DescribeObject(V_UNKNOWN(&var), objects, pShared);
    case VT_ARRAY | VT_UI1: {
        if (V_ARRAY(&var) == nullptr) return text + L"no array";
        std::wstring bytes;
        const BYTE* pb = static_cast<const BYTE*>(V_ARRAY(&var)->pvData);
        // Widens byte by byte, so the array appears as readable text and its length shows as well.
        for (ULONG i = 0; i < V_ARRAY(&var)->rgsabound[0].cElements; ++i) bytes += static_cast<wchar_t>(pb[i]);
        return text + bytes;
    }
    default: {
        // Other values by their text, as the runtime gives it in a fixed locale.
        if ((vt & VT_ARRAY) != 0 || vt == VT_RECORD || ((vt & VT_BYREF) != 0 && V_BYREF(&var) == nullptr)) {
            return text;
        }
        UniqueVariant textual;
        // The fixed locale keeps decimal separators and date order independent of the machine's
        // settings. A value that will not convert becomes "?", which still has its type number in
        // front.
        if (FAILED(VariantChangeTypeEx(textual.Get(), const_cast<VARIANT*>(&var), 0x409, 0, VT_BSTR))) return text + L"?";
        return text + std::wstring(V_BSTR(textual.Get()), SysStringLen(V_BSTR(textual.Get())));
    }
    }
}

std::wstring ErrorObjectText()
{
    ComPtr<IErrorInfo> pErrorInfo;
    // GetErrorInfo removes the object from the thread as it returns it, so this can be asked once
    // per call. With nothing there it returns S_FALSE, which a FAILED test would let through.
    if (GetErrorInfo(0, &pErrorInfo) != S_OK || pErrorInfo == nullptr) return L"no error object";
    Bstr description;
    pErrorInfo->GetDescription(description.Put());
    return L"error object: " + std::wstring(description.Get() != nullptr ? description.Get() : L"");
}

// Writes down what a call could have changed on its own stream and collection. Return codes are
// not checked: a getter that fails leaves the starting value below, and that value appears in the
// text.
std::wstring StateText(const Objects& objects, IDispatch* pShared)
{
    IQuonStream* s = objects.pStream.Get();
    Bstr name;
    VARIANT_BOOL fDelete = 0;
    FileModeConstants mode = createAlways;
    LONG lPosition = -1, cMembers = -1;
    UniqueVariant ref;
    s->get_FileName(name.Put());
    s->get_DeleteOnDestroy(&fDelete);
    s->get_FileMode(&mode);
    // Taken before DataOf reads the stream, so whatever that read does to the position cannot
    // appear in the text.
    s->get_Position(&lPosition);
    s->get_Ref(ref.Get());
    objects.pCollection->get_Count(&cMembers);
    ComPtr<IQuonStream2> s2;
    VARIANT_BOOL fMark = 0, fKeep = 0;
    LineSeparatorConstants separator = separatorCrLf;
    // The later properties belong to a second interface. If the query failed, their starting
    // values would be printed and the text would keep its form.
    if (SUCCEEDED(objects.pStream.As(&s2))) {
        s2->get_ByteOrderMark(&fMark);
        s2->get_LineSeparator(&separator);
        s2->get_KeepOpen(&fKeep);
    }
    const std::string data = DataOf(s);
    std::wstring text = std::wstring(name.Get() != nullptr ? name.Get() : L"") + L"|" +
                        std::to_wstring(fDelete) + L"|" + std::to_wstring(mode) + L"|" +
                        std::to_wstring(lPosition) + L"|" + std::wstring(data.begin(), data.end()) +
                        L"|ref " + Describe(*ref.Get(), objects, pShared) + L"|mark " +
                        std::to_wstring(fMark) + L"|separator " + std::to_wstring(separator) +
                        L"|keep " + std::to_wstring(fKeep) + L"|members";
    // Positions in the collection start at 1. The order of the members is part of the state, so
    // removing the wrong one shows even when the count agrees.
    for (LONG i = 1; i <= cMembers; ++i) {
        ComPtr<IQuonStream> pMember;
        objects.pCollection->Item(i, &pMember);
        text += L" " + DescribeObject(pMember.Get(), objects, pShared);
    }
    // The getters above may have left an error object of their own on the thread; clearing it
    // keeps it out of the next call.
    SetErrorInfo(0, nullptr);
    return text;
}

// The ways a call is made: the object's own Invoke, the dispatch layer with every call through
// the type description, and the type description's Invoke alone.
enum class Path { Direct, Described, TypeInfo };

// Makes the call on one side and describes everything the caller can see afterwards.
std::wstring CallAndDescribe(const CallShape& shape, const Objects& objects, IDispatch* pShared,
                             Path path)
{
    // Declared before the argument list and destroyed after it, so the storage behind by-reference
    // arguments lasts through the call and the descriptions that follow.
    Side side;
    std::vector<VARIANT> args;  // DISPPARAMS order: reversed
    for (auto it = shape.args.rbegin(); it != shape.args.rend(); ++it) {
        args.push_back(side.Make(it->first, it->second, pShared));
    }
    // A local copy, because DISPPARAMS takes a pointer to a modifiable DISPID and the shape is
    // const.
    DISPID dispidPut = shape.dispidNamed;
    // Named arguments come first in DISPPARAMS, and the list is reversed, so the one id applies to
    // the caller's last argument. With no arguments there is nothing to name and the count of
    // names stays 0.
    DISPPARAMS params = {args.empty() ? nullptr : args.data(),
                         shape.fPutNamed && !args.empty() ? &dispidPut : nullptr,
                         static_cast<UINT>(args.size()), shape.fPutNamed && !args.empty() ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    // A path that leaves the result alone prints "vt 2: 4951", while one that clears it prints an
    // empty value, so the two can be told apart.
    V_VT(&result) = VT_I2;  // a value the call may replace
    V_I2(&result) = 0x1357;
    EXCEPINFO excepInfo = {};
    // A marker like the result's: if the call does not touch the structure, the 99 remains in the
    // text. The argument index below starts at 777 for the same purpose.
    excepInfo.dwHelpContext = 99;
    UINT uArgErr = 777;
    // Starts from a thread without an error object, so one found afterwards comes from this call
    // or from the stale one planted next.
    SetErrorInfo(0, nullptr);
    // Shows whether a path clears or keeps an error object that was there before it ran; the text
    // it carries marks it as the old one.
    if (shape.fStaleError) {
        ComPtr<ICreateErrorInfo> pCreate;
        CreateErrorInfo(&pCreate);
        pCreate->SetDescription(const_cast<LPOLESTR>(L"left from before"));
        ComPtr<IErrorInfo> pStale;
        pCreate.As(&pStale);
        SetErrorInfo(0, pStale.Get());
    }
    IUnknown* pTarget = shape.fCollection ? static_cast<IUnknown*>(objects.pCollection.Get())
                                          : static_cast<IUnknown*>(objects.pStream.Get());
    // These become null when the shape says so, since a caller may leave out any of the three and
    // each path must accept that.
    VARIANT* pResult = shape.fResult ? &result : nullptr;
    EXCEPINFO* pExcepInfo = shape.fExcepInfo ? &excepInfo : nullptr;
    UINT* puArgErr = shape.fArgErr ? &uArgErr : nullptr;
    HRESULT hr;
    ComPtr<IDispatch> pDispatch;
    pTarget->QueryInterface(IID_PPV_ARGS(&pDispatch));
    // The interface that the object's IDispatch serves.
    void* pInterface = shape.fCollection ? static_cast<void*>(objects.pCollection.Get())
                                         : static_cast<void*>(objects.pStream.Get());
    if (path == Path::Direct) {
        hr = pDispatch->Invoke(shape.dispid, IID_NULL, LOCALE_USER_DEFAULT, shape.wFlags, &params,
                               pResult, pExcepInfo, puArgErr);
    } else if (path == Path::Described) {
        hr = DispatchInvokeThroughDescription(shape.fCollection ? IID_IQuonStreams : IID_IQuonStream2,
                                              pInterface, shape.dispid, IID_NULL, shape.wFlags,
                                              &params, pResult, pExcepInfo, puArgErr);
    } else {
        // Uses the type description that the object itself gives out and calls the vtable behind
        // pInterface, so the object's own Invoke is not involved.
        ComPtr<ITypeInfo> pTypeInfo;
        pDispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pTypeInfo);
        hr = pTypeInfo->Invoke(pInterface, shape.dispid, shape.wFlags, &params, pResult, pExcepInfo,
                               puArgErr);
    }
    // The error object is read straight after the call, before Describe and StateText make
    // conversions and calls that could replace it. Compare depends on the text starting with "hr
    // ", the code and a line break.
    std::wstring text = L"hr " + std::to_wstring(hr) + L"\nerror " + ErrorObjectText();
    text += L"\nresult " + Describe(result, objects, pShared) + L"\nargerr " + std::to_wstring(uArgErr);
    // Keeps a null string apart from an empty one, so a path that fills in a field with "" differs
    // from one that leaves it alone.
    auto bstrText = [](BSTR bstr) { return bstr == nullptr ? std::wstring(L"null") : std::wstring(bstr); };
    // The two pointer fields are reduced to whether they are set, because an address says nothing
    // that could be compared between the two calls.
    text += L"\nexcepinfo " + std::to_wstring(excepInfo.wCode) + L" " + std::to_wstring(excepInfo.wReserved) +
            L" [" + bstrText(excepInfo.bstrSource) + L"] [" + bstrText(excepInfo.bstrDescription) + L"] [" +
            bstrText(excepInfo.bstrHelpFile) + L"] " + std::to_wstring(excepInfo.dwHelpContext) + L" " +
            std::to_wstring(excepInfo.scode) + L" " + std::to_wstring(excepInfo.pvReserved != nullptr) +
            L" " + std::to_wstring(excepInfo.pfnDeferredFillIn != nullptr);
    // The strings in an EXCEPINFO belong to the caller. Fields left null need no test, since
    // SysFreeString accepts null.
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    SysFreeString(excepInfo.bstrHelpFile);
    // Described after the call, because a call may write through a by-reference argument, and
    // before they are cleared below. They appear in DISPPARAMS order, the caller's last one first.
    for (const VARIANT& arg : args) text += L"\narg " + Describe(arg, objects, pShared);
    VariantClear(&result);
    // Done before the state is read, so the references and copies the arguments held are already
    // gone by then.
    for (VARIANT& arg : args) VariantClear(&arg);
    text += L"\nstate " + StateText(objects, pShared);
    return text;
}

// The reference's description with the argerr line of the other.
std::wstring WithArgErrOf(const std::wstring& from, std::wstring to)
{
    // Finds one line in a description: returns the index of the line break in front of it and sets
    // pEnd to the break after it. CallAndDescribe writes that line and an excepinfo line after it,
    // so both are found.
    const auto Line = [](const std::wstring& text, size_t* pEnd) {
        const size_t iStart = text.find(L"\nargerr ");
        *pEnd = text.find(L'\n', iStart + 1);
        return iStart;
    };
    size_t iFromEnd = 0, iToEnd = 0;
    const size_t iFrom = Line(from, &iFromEnd), iTo = Line(to, &iToEnd);
    // Keeps the start and the end of one text and takes the line between from the other: "argerr
    // 777" in the reference turns into "argerr 0" if that is what the direct call gave, and
    // nothing else changes.
    return to.substr(0, iTo) + from.substr(iFrom, iFromEnd - iFrom) + to.substr(iToEnd);
}

class Differential {
public:
    // The object's Invoke against the reference path: the dispatch layer through the type
    // description, or the type description's Invoke alone.
    explicit Differential(Path reference = Path::Described)
        : m_pShared(NewStream()), m_reference(reference)
    {
        // Call arguments carry the stream as an IDispatch, so that pointer is fetched once and
        // held for as long as the comparisons run.
        m_pShared.As(&m_pSharedDispatch);
    }

    void Compare(const CallShape& shape, const std::string& label)
    {
        // Each path works on its own set of objects, and the changes stay there for the next
        // comparison. After a mismatch the two sets may differ, so later mismatches in the same
        // Differential can be consequences of the first.
        const std::wstring direct = CallAndDescribe(shape, m_direct, m_pSharedDispatch.Get(), Path::Direct);
        std::wstring described = CallAndDescribe(shape, m_described, m_pSharedDispatch.Get(), m_reference);
        if (m_reference == Path::TypeInfo) {
            // Accepted: on a type mismatch the dispatch layer gives puArgErr the index of the
            // argument at fault, as IDispatch::Invoke promises; Wine's Invoke never writes it.
            const std::wstring mismatch = L"hr " + std::to_wstring(DISP_E_TYPEMISMATCH) + L"\n";
            // Both texts must begin with the type mismatch code before the argument index is taken
            // over. If just one side fails that way, the texts still differ in their first line
            // and the comparison fails.
            if (direct.compare(0, mismatch.size(), mismatch) == 0 &&
                described.compare(0, mismatch.size(), mismatch) == 0) {
                described = WithArgErrOf(direct, described);
            }
        }
        // Counted so that a test can check at its end that the number of comparisons it meant to
        // make was really made.
        ++m_cCompared;
        EXPECT_EQ(described, direct) << label;
    }
    size_t Compared() const { return m_cCompared; }
    // Whether the two paths answer alike (for calls where they should not).
    bool Agrees(const CallShape& shape)
    {
        // Makes real calls that change both sets of objects, as Compare does, but reports nothing
        // to the test and does not count. It also takes no argument index over, so a difference in
        // that index alone makes the answer false.
        return CallAndDescribe(shape, m_direct, m_pSharedDispatch.Get(), Path::Direct) ==
               CallAndDescribe(shape, m_described, m_pSharedDispatch.Get(), m_reference);
    }

private:
    ComPtr<IQuonStream> m_pShared;
    ComPtr<IDispatch> m_pSharedDispatch;
    Path m_reference;
    // Both are built by the same constructor, and that equal start is what makes their state texts
    // comparable.
    Objects m_direct, m_described;
    size_t m_cCompared = 0;
};

const WORD kGet = DISPATCH_PROPERTYGET, kPut = DISPATCH_PROPERTYPUT, kCall = DISPATCH_METHOD;

// The plain form of a call: result, EXCEPINFO and argument index wanted, no old error object. A
// put passes true for fPutNamed, since a property's new value travels as an argument named
// DISPID_PROPERTYPUT.
CallShape Shape(bool fCollection, DISPID dispid, WORD wFlags, std::vector<std::pair<Kind, int>> args,
                bool fPutNamed = false)
{
    // Filled in by position, so the values must follow the field order of CallShape; dispidNamed
    // is left out and takes its default.
    return {fCollection, dispid, wFlags, std::move(args), fPutNamed, true, true, true, false};
}

TEST_F(DispatchDirectTest, TableOfCallsGivesWhatTheDescriptionGives)
{
    // The number beside a kind is an index for Side::Make: {Kind::Long, 4} passes 5 and
    // {Kind::Long, 6} passes -1. The order of the rows matters too, because a get that follows a
    // put shows the value the put left behind.
    const struct {
        const char* pszName;
        CallShape shape;
    } cases[] = {
        {"Position get", Shape(false, 5, kGet, {})},
        {"Position get as a method", Shape(false, 5, kCall, {})},
        {"Position get, method or get", Shape(false, 5, kCall | kGet, {})},
        {"Position put 3", Shape(false, 5, kPut, {{Kind::Long, 3}}, true)},
        {"Position put by reference", Shape(false, 5, kPut, {{Kind::LongRef, 4}}, true)},
        {"Position put unnamed", Shape(false, 5, kPut, {{Kind::Long, 3}})},
        {"Position put a text", Shape(false, 5, kPut, {{Kind::Text, 2}}, true)},
        {"Position put a double", Shape(false, 5, kPut, {{Kind::Double, 1}}, true)},
        {"Position put beyond the end", Shape(false, 5, kPut, {{Kind::Long, 7}}, true)},
        {"Position get with an argument", Shape(false, 5, kGet, {{Kind::Long, 1}})},
        {"Size get", Shape(false, 6, kGet, {})},
        {"Size put", Shape(false, 6, kPut, {{Kind::Long, 1}}, true)},
        {"FileName get", Shape(false, 1, kGet, {})},
        {"FileName put empty", Shape(false, 1, kPut, {{Kind::Text, 0}}, true)},
        {"FileName put null", Shape(false, 1, kPut, {{Kind::NullText, 0}}, true)},
        {"DeleteOnDestroy put", Shape(false, 2, kPut, {{Kind::Bool, 1}}, true)},
        {"DeleteOnDestroy put by reference", Shape(false, 2, kPut, {{Kind::BoolRef, 1}}, true)},
        {"DeleteOnDestroy put a long", Shape(false, 2, kPut, {{Kind::Long, 1}}, true)},
        {"DeleteOnDestroy get", Shape(false, 2, kGet, {})},
        {"FileMode put", Shape(false, 3, kPut, {{Kind::Long, 2}}, true)},
        {"FileMode put out of range", Shape(false, 3, kPut, {{Kind::Long, 6}}, true)},
        {"FileMode get", Shape(false, 3, kGet, {})},
        {"Ref put an object by reference", Shape(false, 4, DISPATCH_PROPERTYPUTREF, {{Kind::Shared, 0}}, true)},
        {"Ref put a text", Shape(false, 4, kPut, {{Kind::Text, 1}}, true)},
        {"Ref put a reference to a VARIANT", Shape(false, 4, kPut, {{Kind::VariantRef, 4}}, true)},
        {"Ref put bytes", Shape(false, 4, kPut, {{Kind::Bytes, 3}}, true)},
        {"Ref get", Shape(false, 4, kGet, {})},
        {"UniqueName get", Shape(false, 7, kGet, {})},
        {"ByteOrderMark put", Shape(false, 14, kPut, {{Kind::Bool, 1}}, true)},
        {"ByteOrderMark put a long", Shape(false, 14, kPut, {{Kind::Long, 6}}, true)},
        {"ByteOrderMark get", Shape(false, 14, kGet, {})},
        {"KeepOpen put", Shape(false, 30, kPut, {{Kind::Bool, 1}}, true)},
        {"KeepOpen put by reference", Shape(false, 30, kPut, {{Kind::BoolRef, 1}}, true)},
        {"KeepOpen put a long", Shape(false, 30, kPut, {{Kind::Long, 1}}, true)},
        {"KeepOpen get", Shape(false, 30, kGet, {})},
        {"LineSeparator put -1.0", Shape(false, 15, kPut, {{Kind::Number, 8}}, true)},
        {"LineSeparator put -1", Shape(false, 15, kPut, {{Kind::Long, 6}}, true)},
        {"LineSeparator put 5 (refused)", Shape(false, 15, kPut, {{Kind::Long, 4}}, true)},
        {"LineSeparator put a text", Shape(false, 15, kPut, {{Kind::Text, 2}}, true)},
        {"LineSeparator get", Shape(false, 15, kGet, {})},
        {"LineSeparator get as a method", Shape(false, 15, kCall, {})},
        {"EOS get", Shape(false, 16, kGet, {})},
        {"EOS put", Shape(false, 16, kPut, {{Kind::Bool, 1}}, true)},
        {"Charset get", Shape(false, 13, kGet, {})},
        {"Charset put a text (refused)", Shape(false, 13, kPut, {{Kind::Text, 1}}, true)},
        {"Charset put a long", Shape(false, 13, kPut, {{Kind::Long, 1}}, true)},
        {"Charset put null", Shape(false, 13, kPut, {{Kind::NullText, 0}}, true)},
        {"ReadText()", Shape(false, 17, kCall, {})},
        {"ReadText(2)", Shape(false, 17, kCall, {{Kind::Long, 2}})},
        {"ReadText(missing)", Shape(false, 17, kCall, {{Kind::Missing, 0}})},
        {"ReadText(-3, refused)", Shape(false, 17, kCall, {{Kind::Long, 7}})},
        {"ReadText(a text)", Shape(false, 17, kCall, {{Kind::Text, 2}})},
        {"WriteText(text)", Shape(false, 18, kCall, {{Kind::Text, 1}})},
        {"WriteText(text, 1)", Shape(false, 18, kCall, {{Kind::Text, 1}, {Kind::Long, 1}})},
        {"WriteText(text, missing)", Shape(false, 18, kCall, {{Kind::Text, 1}, {Kind::Missing, 0}})},
        {"WriteText(null text)", Shape(false, 18, kCall, {{Kind::NullText, 0}})},
        {"WriteText(a long)", Shape(false, 18, kCall, {{Kind::Long, 3}})},
        {"WriteText()", Shape(false, 18, kCall, {})},
        {"ReadLine", Shape(false, 19, kCall, {})},
        {"ReadLine as a get", Shape(false, 19, kGet, {})},
        {"ReadLine with an argument", Shape(false, 19, kCall, {{Kind::Long, 1}})},
        {"SkipLine", Shape(false, 20, kCall, {})},
        {"WriteLine()", Shape(false, 21, kCall, {})},
        {"WriteLine(text)", Shape(false, 21, kCall, {{Kind::Text, 3}})},
        {"WriteLine(missing)", Shape(false, 21, kCall, {{Kind::Missing, 0}})},
        {"WriteLine by reference", Shape(false, 21, kCall, {{Kind::TextRef, 2}})},
        {"Write 64-byte-like array", Shape(false, 9, kCall, {{Kind::Bytes, 5}})},
        {"Write text, Count 2", Shape(false, 9, kCall, {{Kind::Text, 1}, {Kind::Long, 2}})},
        {"Write text, Count missing", Shape(false, 9, kCall, {{Kind::Text, 1}, {Kind::Missing, 0}})},
        {"Write text, Count a text", Shape(false, 9, kCall, {{Kind::Text, 1}, {Kind::Text, 2}})},
        {"Write a reference to text", Shape(false, 9, kCall, {{Kind::VariantRef, 6}})},
        {"Write a long", Shape(false, 9, kCall, {{Kind::Long, 1}})},
        {"Write nothing", Shape(false, 9, kCall, {})},
        {"Write three arguments", Shape(false, 9, kCall, {{Kind::Text, 1}, {Kind::Long, 1}, {Kind::Long, 1}})},
        {"Write an object", Shape(false, 9, kCall, {{Kind::Shared, 0}})},
        {"Write null", Shape(false, 9, kCall, {{Kind::Null, 0}})},
        {"ReadString(3)", Shape(false, 11, kCall, {{Kind::Long, 3}})},
        {"ReadString()", Shape(false, 11, kCall, {})},
        {"ReadString(missing)", Shape(false, 11, kCall, {{Kind::Missing, 0}})},
        {"ReadString(-1)", Shape(false, 11, kCall, {{Kind::Long, 6}})},
        {"ReadString by reference", Shape(false, 11, kCall, {{Kind::LongRef, 3}})},
        {"ReadString(\"3\")", Shape(false, 11, kCall, {{Kind::Text, 2}})},
        {"ReadString(3 as an integer)", Shape(false, 11, kCall, {{Kind::Short, 4}})},
        {"ReadString(a byte)", Shape(false, 11, kCall, {{Kind::Byte, 4}})},
        {"Position put an integer by reference", Shape(false, 5, kPut, {{Kind::ShortRef, 4}}, true)},
        {"Position put -32768", Shape(false, 5, kPut, {{Kind::ShortRef, 1}}, true)},
        {"Position put a signed byte", Shape(false, 5, kPut, {{Kind::SignedByte, 1}}, true)},
        {"FileMode put a word", Shape(false, 3, kPut, {{Kind::Word, 2}}, true)},
        {"Item(an integer)", Shape(true, 0, kCall, {{Kind::Short, 2}})},
        {"ReadString as a get", Shape(false, 11, kGet, {{Kind::Long, 3}})},
        {"ReadBytes(2)", Shape(false, 12, kCall, {{Kind::Long, 2}})},
        {"ReadBytes()", Shape(false, 12, kCall, {})},
        {"Read into empty, 2", Shape(false, 8, kCall, {{Kind::Empty, 0}, {Kind::Long, 2}})},
        {"Read into a referenced text", Shape(false, 8, kCall, {{Kind::VariantRef, 6}, {Kind::Long, 2}})},
        {"Read into bytes", Shape(false, 8, kCall, {{Kind::Bytes, 3}})},
        {"Read into a text reference", Shape(false, 8, kCall, {{Kind::TextRef, 1}, {Kind::Long, 2}})},
        {"Clear", Shape(false, 10, kCall, {})},
        {"Clear with an argument", Shape(false, 10, kCall, {{Kind::Long, 1}})},
        {"SetEOS", Shape(false, 22, kCall, {})},
        {"SetEOS with an argument", Shape(false, 22, kCall, {{Kind::Long, 1}})},
        {"CopyTo the shared stream", Shape(false, 23, kCall, {{Kind::Shared, 0}})},
        {"CopyTo the shared stream, 2", Shape(false, 23, kCall, {{Kind::Shared, 0}, {Kind::Long, 2}})},
        {"CopyTo the shared stream as IUnknown", Shape(false, 23, kCall, {{Kind::SharedUnknown, 0}, {Kind::Long, 3}})},
        {"CopyTo the shared stream by reference", Shape(false, 23, kCall, {{Kind::SharedRef, 1}, {Kind::Long, 1}})},
        {"CopyTo the shared stream, Count too large", Shape(false, 23, kCall, {{Kind::Shared, 0}, {Kind::Long64, 146}})},
        {"CopyTo nothing", Shape(false, 23, kCall, {{Kind::NoObject, 0}})},
        {"CopyTo a text", Shape(false, 23, kCall, {{Kind::Text, 1}})},
        {"CopyTo, Count -2", Shape(false, 23, kCall, {{Kind::Shared, 0}, {Kind::Long, 6}})},
        {"SaveToFile an empty name", Shape(false, 24, kCall, {{Kind::Text, 0}})},
        {"SaveToFile, Options 5", Shape(false, 24, kCall, {{Kind::Text, 0}, {Kind::Long, 4}})},
        {"LoadFromFile an empty name", Shape(false, 25, kCall, {{Kind::Text, 0}})},
        {"LoadFromFile nothing", Shape(false, 25, kCall, {})},
        {"ReadHex()", Shape(false, 26, kCall, {})},
        {"ReadHex(2)", Shape(false, 26, kCall, {{Kind::Long, 2}})},
        {"ReadHex(missing)", Shape(false, 26, kCall, {{Kind::Missing, 0}})},
        {"ReadHex(-1) by reference", Shape(false, 26, kCall, {{Kind::LongRef, 6}})},
        {"ReadHex(LONG_MIN)", Shape(false, 26, kCall, {{Kind::Long, 8}})},
        {"WriteHex \"abc\"", Shape(false, 27, kCall, {{Kind::Text, 1}})},
        {"WriteHex \"\"", Shape(false, 27, kCall, {{Kind::Text, 0}})},
        {"WriteHex a number", Shape(false, 27, kCall, {{Kind::Long, 5}})},
        {"WriteHex nothing", Shape(false, 27, kCall, {})},
        {"ReadBase64(3)", Shape(false, 28, kCall, {{Kind::Long, 3}})},
        {"ReadBase64()", Shape(false, 28, kCall, {})},
        {"WriteBase64 \"abc\"", Shape(false, 29, kCall, {{Kind::Text, 1}})},
        {"WriteBase64 \"xyzzy\"", Shape(false, 29, kCall, {{Kind::Text, 3}})},
        {"WriteBase64 a text by reference", Shape(false, 29, kCall, {{Kind::TextRef, 1}})},
        {"Count", Shape(true, 1, kGet, {})},
        {"Count as a method", Shape(true, 1, kCall, {})},
        {"Item(1)", Shape(true, 0, kCall, {{Kind::Long, 1}})},
        {"Item(2) as a get", Shape(true, 0, kCall | kGet, {{Kind::Long, 2}})},
        {"Item(3)", Shape(true, 0, kCall, {{Kind::Long, 3}})},
        {"Item(\"1\")", Shape(true, 0, kCall, {{Kind::Text, 2}})},
        {"Item by reference", Shape(true, 0, kCall, {{Kind::LongRef, 1}})},
        {"Item()", Shape(true, 0, kCall, {})},
        {"Add the shared stream", Shape(true, 2, kCall, {{Kind::Shared, 0}})},
        {"Add nothing", Shape(true, 2, kCall, {{Kind::NoObject, 0}})},
        {"Remove(1)", Shape(true, 3, kCall, {{Kind::Long, 1}})},
        {"Remove(0)", Shape(true, 3, kCall, {{Kind::Long, 0}})},
        {"_NewEnum", Shape(true, DISPID_NEWENUM, kGet, {})},
        {"_NewEnum as a method", Shape(true, DISPID_NEWENUM, kCall, {})},
        {"collection Clear", Shape(true, 4, kCall, {})},
        // Arguments that the runtime's conversion turns into the declared type, or fails to.
        {"Position put \"5\"", Shape(false, 5, kPut, {{Kind::NumericText, 0}}, true)},
        {"Position put \" 7 \"", Shape(false, 5, kPut, {{Kind::NumericText, 1}}, true)},
        {"Position put \"1,5\"", Shape(false, 5, kPut, {{Kind::NumericText, 2}}, true)},
        {"Position put \"1.5\"", Shape(false, 5, kPut, {{Kind::NumericText, 3}}, true)},
        {"Position put \"2147483648\"", Shape(false, 5, kPut, {{Kind::NumericText, 8}}, true)},
        {"Position put \"&H10\"", Shape(false, 5, kPut, {{Kind::NumericText, 11}}, true)},
        {"Position put \"True\"", Shape(false, 5, kPut, {{Kind::NumericText, 14}}, true)},
        {"Position put \"\"", Shape(false, 5, kPut, {{Kind::NumericText, 18}}, true)},
        {"Position put a text by reference", Shape(false, 5, kPut, {{Kind::NumericTextRef, 0}}, true)},
        {"Position put 2.5", Shape(false, 5, kPut, {{Kind::Number, 4}}, true)},
        {"Position put 3.49999 by reference", Shape(false, 5, kPut, {{Kind::NumberRef, 6}}, true)},
        {"Position put 2147483648.0", Shape(false, 5, kPut, {{Kind::Number, 10}}, true)},
        {"Position put a single", Shape(false, 5, kPut, {{Kind::Single, 6}}, true)},
        {"Position put a date", Shape(false, 5, kPut, {{Kind::Date, 1}}, true)},
        {"Position put a currency", Shape(false, 5, kPut, {{Kind::Currency, 1}}, true)},
        {"Position put a large currency", Shape(false, 5, kPut, {{Kind::Currency, 0}}, true)},
        {"Position put a decimal", Shape(false, 5, kPut, {{Kind::Decimal, 4}}, true)},
        {"Position put a decimal by reference", Shape(false, 5, kPut, {{Kind::DecimalRef, 4}}, true)},
        {"Position put a large decimal", Shape(false, 5, kPut, {{Kind::Decimal, 0}}, true)},
        {"Position put a 64-bit integer", Shape(false, 5, kPut, {{Kind::Long64, 1}}, true)},
        {"Position put 2^32", Shape(false, 5, kPut, {{Kind::Long64, 0}}, true)},
        {"Position put 2^31 unsigned", Shape(false, 5, kPut, {{Kind::Unsigned, 1}}, true)},
        {"Position put True", Shape(false, 5, kPut, {{Kind::Bool, 1}}, true)},
        {"Position put empty", Shape(false, 5, kPut, {{Kind::Empty, 0}}, true)},
        {"Position put null", Shape(false, 5, kPut, {{Kind::Null, 0}}, true)},
        {"Position put missing", Shape(false, 5, kPut, {{Kind::Missing, 0}}, true)},
        {"Position put an error", Shape(false, 5, kPut, {{Kind::OtherError, 0}}, true)},
        {"Position put a referenced text", Shape(false, 5, kPut, {{Kind::VariantRef, 20}}, true)},
        {"ReadString(\" 7 \")", Shape(false, 11, kCall, {{Kind::NumericText, 1}})},
        {"ReadString(\"abc\")", Shape(false, 11, kCall, {{Kind::NumericText, 17}})},
        {"ReadString(1.5)", Shape(false, 11, kCall, {{Kind::Number, 3}})},
        {"ReadString(empty)", Shape(false, 11, kCall, {{Kind::Empty, 0}})},
        {"ReadString(null)", Shape(false, 11, kCall, {{Kind::Null, 0}})},
        {"ReadBytes(2.5)", Shape(false, 12, kCall, {{Kind::Number, 4}})},
        {"Write text, Count \"2,5\"", Shape(false, 9, kCall, {{Kind::Text, 1}, {Kind::NumericText, 4}})},
        {"Write text, Count 1e300", Shape(false, 9, kCall, {{Kind::Text, 1}, {Kind::Number, 12}})},
        {"Item(1.5)", Shape(true, 0, kCall, {{Kind::Number, 3}})},
        {"Item(\"-3\")", Shape(true, 0, kCall, {{Kind::NumericText, 5}})},
        {"Item(a decimal)", Shape(true, 0, kCall, {{Kind::Decimal, 4}})},
        {"Remove(\"0\")", Shape(true, 3, kCall, {{Kind::NumericText, 28}})},
        {"Remove(2.5)", Shape(true, 3, kCall, {{Kind::Number, 4}})},
        {"DeleteOnDestroy put 1", Shape(false, 2, kPut, {{Kind::Long, 1}}, true)},
        {"DeleteOnDestroy put 0.5", Shape(false, 2, kPut, {{Kind::Number, 2}}, true)},
        {"DeleteOnDestroy put \"True\"", Shape(false, 2, kPut, {{Kind::NumericText, 14}}, true)},
        {"DeleteOnDestroy put \"false\"", Shape(false, 2, kPut, {{Kind::NumericText, 15}}, true)},
        {"DeleteOnDestroy put \"#TRUE#\"", Shape(false, 2, kPut, {{Kind::NumericText, 16}}, true)},
        {"DeleteOnDestroy put \"yes\"", Shape(false, 2, kPut, {{Kind::NumericText, 17}}, true)},
        {"DeleteOnDestroy put \"on\"", Shape(false, 2, kPut, {{Kind::NumericText, 31}}, true)},
        {"DeleteOnDestroy put \"5\"", Shape(false, 2, kPut, {{Kind::NumericText, 0}}, true)},
        {"DeleteOnDestroy put a text by reference", Shape(false, 2, kPut, {{Kind::NumericTextRef, 14}}, true)},
        {"DeleteOnDestroy put a date", Shape(false, 2, kPut, {{Kind::Date, 0}}, true)},
        {"DeleteOnDestroy put a currency", Shape(false, 2, kPut, {{Kind::Currency, 1}}, true)},
        {"DeleteOnDestroy put a decimal", Shape(false, 2, kPut, {{Kind::Decimal, 4}}, true)},
        {"DeleteOnDestroy put empty", Shape(false, 2, kPut, {{Kind::Empty, 0}}, true)},
        {"DeleteOnDestroy put null", Shape(false, 2, kPut, {{Kind::Null, 0}}, true)},
        {"DeleteOnDestroy put a byte", Shape(false, 2, kPut, {{Kind::Byte, 1}}, true)},
        {"FileMode put \"0\"", Shape(false, 3, kPut, {{Kind::NumericText, 28}}, true)},
        {"FileMode put 1.5", Shape(false, 3, kPut, {{Kind::Number, 3}}, true)},
        {"FileMode put a decimal", Shape(false, 3, kPut, {{Kind::Decimal, 4}}, true)},
        {"FileMode put True", Shape(false, 3, kPut, {{Kind::Bool, 1}}, true)},
        {"FileMode put \"x\"", Shape(false, 3, kPut, {{Kind::NumericText, 17}}, true)},
        {"FileName put empty", Shape(false, 1, kPut, {{Kind::Empty, 0}}, true)},
        {"FileName put null", Shape(false, 1, kPut, {{Kind::Null, 0}}, true)},
        {"FileName put an error", Shape(false, 1, kPut, {{Kind::OtherError, 0}}, true)},
        // The object parameter of Add: queried for the stream interface.
        {"Add the shared stream by reference", Shape(true, 2, kCall, {{Kind::SharedRef, 2}})},
        {"Add the shared stream as IUnknown", Shape(true, 2, kCall, {{Kind::SharedUnknown, 0}})},
        {"Add a collection", Shape(true, 2, kCall, {{Kind::Foreign, 0}})},
        {"Add a referenced stream", Shape(true, 2, kCall, {{Kind::VariantRef, 30}})},
        {"Add a referenced collection", Shape(true, 2, kCall, {{Kind::VariantRef, 34}})},
        {"Add a reference to Nothing", Shape(true, 2, kCall, {{Kind::SharedRef, 0}})},
        {"Add the shared stream by reference, again", Shape(true, 2, kCall, {{Kind::SharedRef, 1}})},
        {"Add a long", Shape(true, 2, kCall, {{Kind::Long, 1}})},
        {"Add a text", Shape(true, 2, kCall, {{Kind::Text, 1}})},
        {"Add empty", Shape(true, 2, kCall, {{Kind::Empty, 0}})},
        {"Add null", Shape(true, 2, kCall, {{Kind::Null, 0}})},
        {"Add missing", Shape(true, 2, kCall, {{Kind::Missing, 0}})},
        {"Add two streams", Shape(true, 2, kCall, {{Kind::Shared, 0}, {Kind::Shared, 0}})},
        // A reference to a reference to a VARIANT (which holds a boolean by reference).
        {"ReadString(a chain of references)", Shape(false, 11, kCall, {{Kind::VariantRef, 29}})},
        {"Position put a chain of references", Shape(false, 5, kPut, {{Kind::VariantRef, 29}}, true)},
        {"Add a chain of references", Shape(true, 2, kCall, {{Kind::VariantRef, 29}})},
        // (Against the type description's Invoke alone, Wine's leaks its copy of the text.)
        {"Write text, Count a chain of references", Shape(false, 9, kCall, {{Kind::Text, 1}, {Kind::VariantRef, 29}})},
    };
    // One instance serves the whole table, so each row starts from the state that the rows before
    // it produced, and adding or moving one changes what later rows see.
    Differential differential;
    for (const auto& c : cases) {
        // Each case with and without the caller's result, EXCEPINFO and puArgErr, and once with
        // an error object left on the thread from before.
        for (int variant = 0; variant < 3; ++variant) {
            // A copy, because the table is const and the three runs differ in what the caller asks
            // for.
            CallShape shape = c.shape;
            // Run 0 asks for everything, run 1 passes null for all three, and run 2 asks for
            // everything again with the old error object in place.
            shape.fResult = shape.fExcepInfo = shape.fArgErr = variant != 1;
            shape.fStaleError = variant == 2;
            differential.Compare(shape, std::string(c.pszName) + " #" + std::to_string(variant));
        }
    }
    // Three runs for each row; a lower number would mean that part of the table was skipped.
    EXPECT_EQ(3 * (sizeof cases / sizeof cases[0]), differential.Compared());
}

// Works on a copy and names the caller's last argument with an ordinary parameter id in place of
// the put marker. Named with id 1, the single long given to Read becomes its Count, and the first
// parameter is left without a value.
CallShape Named(CallShape shape, DISPID dispidNamed)
{
    shape.fPutNamed = true;
    shape.dispidNamed = dispidNamed;
    return shape;
}

// The object's Invoke against the type description's Invoke alone, where the dispatch layer
// means to answer as it does: the inherited members, invocation kinds, conversions, references
// and named arguments that the type description decides for itself.
TEST_F(DispatchDirectTest, TableOfCallsGivesWhatTheTypeInfoGives)
{
    // The ids of the members that come from IUnknown and IDispatch. The low digits count the
    // methods of each interface from 0, so Release, the third of IUnknown, ends in 2 and Invoke,
    // the fourth of IDispatch, ends in 3.
    const DISPID kQueryInterface = 0x60000000, kAddRef = 0x60000001, kRelease = 0x60000002,
                 kGetTypeInfoCount = 0x60010000, kInvoke = 0x60010003;
    // No expected answers are listed: the type description's Invoke provides them when the test
    // runs.
    const struct {
        const char* pszName;
        CallShape shape;
    } cases[] = {
        // A parameter not found: puArgErr as the type description leaves it.
        {"Position put nothing", Shape(false, 5, kPut, {})},
        {"Position put named 0", Named(Shape(false, 5, kPut, {{Kind::Long, 3}}), 0)},
        // The inherited members, with and without arguments.
        {"AddRef", Shape(false, kAddRef, kCall, {})},
        {"AddRef 1", Shape(false, kAddRef, kCall, {{Kind::Long, 1}})},
        {"AddRef a text", Shape(false, kAddRef, kCall, {{Kind::Text, 1}})},
        {"AddRef missing", Shape(false, kAddRef, kCall, {{Kind::Missing, 0}})},
        {"Release 1", Shape(false, kRelease, kCall, {{Kind::Long, 1}})},
        {"Release as a get", Shape(false, kRelease, kGet, {})},
        {"QueryInterface 1, 2", Shape(false, kQueryInterface, kCall, {{Kind::Long, 1}, {Kind::Long, 2}})},
        {"QueryInterface missing, missing", Shape(false, kQueryInterface, kCall, {{Kind::Missing, 0}, {Kind::Missing, 0}})},
        {"GetTypeInfoCount 1", Shape(true, kGetTypeInfoCount, kCall, {{Kind::Long, 1}})},
        {"Invoke 1", Shape(true, kInvoke, kCall, {{Kind::Long, 1}})},
        // A method or put: the put.
        {"Position method or put 3", Shape(false, 5, kCall | kPut, {{Kind::Long, 3}}, true)},
        {"Position method or put, nothing", Shape(false, 5, kCall | kPut, {})},
        {"Count method or put", Shape(true, 1, kCall | kPut, {{Kind::Long, 3}}, true)},
        // A byte array for a string: made a string.
        {"FileName put no bytes", Shape(false, 1, kPut, {{Kind::NoBytes, 0}}, true)},
        {"FileName put no bytes by reference", Shape(false, 1, kPut, {{Kind::VariantRef, 36}}, true)},
        {"Position put no bytes", Shape(false, 5, kPut, {{Kind::NoBytes, 0}}, true)},
        // Chains of references to VARIANTs, for a parameter that is not a VARIANT.
        {"ReadString(a chain of references)", Shape(false, 11, kCall, {{Kind::VariantRef, 29}})},
        {"Position put a chain of references", Shape(false, 5, kPut, {{Kind::VariantRef, 29}}, true)},
        {"DeleteOnDestroy put a chain of references", Shape(false, 2, kPut, {{Kind::VariantRef, 29}}, true)},
        {"Item(a chain of references)", Shape(true, 0, kCall, {{Kind::VariantRef, 29}})},
        {"Add a chain of references", Shape(true, 2, kCall, {{Kind::VariantRef, 29}})},
        {"Ref put a chain of references", Shape(false, 4, kPut, {{Kind::VariantRef, 29}}, true)},
        // Only Count named.
        {"Read, Count named", Named(Shape(false, 8, kCall, {{Kind::Long, 2}}), 1)},
        {"Write, Count named", Named(Shape(false, 9, kCall, {{Kind::Long, 2}}), 1)},
        {"Write, Count named missing", Named(Shape(false, 9, kCall, {{Kind::Missing, 0}}), 1)},
        // A put's value not named as one.
        {"Position put bytes unnamed", Shape(false, 5, kPut, {{Kind::Bytes, 3}})},
        {"Position put a null reference unnamed", Shape(false, 5, kPut, {{Kind::NullRef, 0}})},
        {"Position put a null reference", Shape(false, 5, kPut, {{Kind::NullRef, 0}}, true)},
        {"FileMode put bytes unnamed", Shape(false, 3, kPut, {{Kind::Bytes, 2}})},
        {"Position put 3 unnamed", Shape(false, 5, kPut, {{Kind::Long, 3}})},
        {"Ref put bytes unnamed", Shape(false, 4, kPut, {{Kind::Bytes, 3}})},
    };
    size_t cCompared = 0;
    for (const auto& c : cases) {
        // Objects of their own for each case: a call that the type description misplaces must
        // not change what the next case starts from.
        Differential differential(Path::TypeInfo);
        for (int variant = 0; variant < 3; ++variant) {
            CallShape shape = c.shape;
            // The same three forms of call as in the table before: with the caller's three
            // outputs, without them, and with an old error object on the thread.
            shape.fResult = shape.fExcepInfo = shape.fArgErr = variant != 1;
            shape.fStaleError = variant == 2;
            differential.Compare(shape, std::string(c.pszName) + " #" + std::to_string(variant));
        }
        // Each row has its own counter, which ends at 3, so the total has to be gathered here.
        cCompared += differential.Compared();
    }
    EXPECT_EQ(3 * (sizeof cases / sizeof cases[0]), cCompared);
}

// Where the dispatch layer answers otherwise than the type description's Invoke, on purpose:
// each case is the dispatch layer's own answer (what the calls through the description give),
// and differs from the type description's.
TEST_F(DispatchDirectTest, AcceptedDifferencesFromTheTypeInfo)
{
    const struct {
        const char* pszName;
        CallShape shape;
        // Shown as the trace when a row fails, so the reason for the difference appears beside the
        // mismatch.
        const char* pszWhy;
    } accepted[] = {
        {"Clear with a named argument", Named(Shape(false, 10, kCall, {{Kind::Long, 1}}), 0),
         "a named argument that names no parameter is DISP_E_PARAMNOTFOUND; Wine's Invoke drops it and calls"},
        {"ReadString with a named argument of no parameter", Named(Shape(false, 11, kCall, {{Kind::Long, 3}}), 7),
         "the same; Wine's Invoke passes it in another parameter's place"},
        {"Position method, get or put 3", Shape(false, 5, kCall | kGet | kPut, {{Kind::Long, 3}}, true),
         "a get with arguments it does not take is DISP_E_BADPARAMCOUNT, not a collection's index"},
        {"Position method or put-by-reference 3", Shape(false, 5, kCall | DISPATCH_PROPERTYPUTREF, {{Kind::Long, 3}}, true),
         "a put by reference of a property that has only a put runs the put (VBScript's Set)"},
        {"Position put-by-reference 3", Shape(false, 5, DISPATCH_PROPERTYPUTREF, {{Kind::Long, 3}}, true),
         "the same"},
        {"ReadString()", Shape(false, 11, kCall, {}), "an optional long left out gets 0 (everything)"},
        {"Position as a method", Shape(false, 5, kCall, {}), "a property get may be called as a method"},
        {"Size get 1", Shape(false, 6, kGet, {{Kind::Long, 1}}), "too many arguments: DISP_E_BADPARAMCOUNT"},
        // Also accepted, but not run against Wine's Invoke, which leaks what it copied before it
        // fails: a reference that points nowhere, or an array other than a byte array for a
        // string, for a parameter that is not a VARIANT, refused with DISP_E_TYPEMISMATCH before
        // anything is copied; a reference to a VARIANT given for such a parameter, passed as its
        // value. The type mismatch's puArgErr is the other accepted difference (see Compare).
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.pszWhy);
        // Two separate pairs, so the calls made for the first check do not change what the second
        // starts from.
        Differential ours(Path::Described), reference(Path::TypeInfo);
        // First half of the check: the object's own Invoke must still match the dispatch layer's
        // path through the description.
        ours.Compare(c.shape, c.pszName);
        EXPECT_EQ(1u, ours.Compared());
        // Second half: the type description alone must answer differently. A row on which the two
        // come to agree fails here, because it is then no longer a difference.
        EXPECT_FALSE(reference.Agrees(c.shape)) << c.pszName;
    }
}

// A member a random call is made to, with the arguments it takes.
struct Member {
    // The same id means different members on the two objects, 1 being FileName on the stream and
    // Count on the collection, so this flag is needed along with the id.
    bool fCollection;
    DISPID dispid;
    WORD wFlags;
    // The number of arguments in a complete call, optional ones included; the random tests
    // sometimes move away from it on purpose.
    UINT cArgs;
    bool fOptionalLast = false;  // the last parameter is an optional long
};

TEST_F(DispatchDirectTest, RandomCallsGiveWhatTheDescriptionGives)
{
    // Round r runs with seed + r and prints that sum, so a failing round can be repeated alone by
    // starting from the printed number.
    const unsigned seed = FuzzSeed(4242);
    const int cRounds = FuzzIterations(40);
    const Member members[] = {
        {false, 1, kGet, 0}, {false, 1, kPut, 1}, {false, 2, kGet, 0}, {false, 2, kPut, 1},
        {false, 3, kGet, 0}, {false, 3, kPut, 1}, {false, 4, kGet, 0}, {false, 4, kPut, 1},
        {false, 4, DISPATCH_PROPERTYPUTREF, 1}, {false, 5, kGet, 0}, {false, 5, kPut, 1},
        {false, 6, kGet, 0}, {false, 7, kGet, 0}, {false, 8, kCall, 2}, {false, 9, kCall, 2},
        {false, 10, kCall, 0}, {false, 11, kCall, 1}, {false, 12, kCall, 1},
        {false, 14, kGet, 0}, {false, 14, kPut, 1}, {false, 15, kGet, 0}, {false, 15, kPut, 1},
        {false, 16, kGet, 0}, {false, 13, kGet, 0}, {false, 17, kCall, 1}, {false, 19, kCall, 0},
        {false, 20, kCall, 0}, {false, 21, kCall, 1},
        {false, 22, kCall, 0}, {false, 23, kCall, 2}, {false, 26, kCall, 1}, {false, 27, kCall, 1},
        {false, 28, kCall, 1}, {false, 29, kCall, 1},
        // Not WriteText nor the Charset put: their refusals make Wine's Invoke (the reference
        // side) leak its copy of a converted string.
        {true, 0, kCall, 1}, {true, 2, kCall, 1}, {true, 3, kCall, 1}, {true, 4, kCall, 0},
        {true, 1, kGet, 0}, {true, DISPID_NEWENUM, kGet, 0},
        // Inherited from IUnknown and IDispatch.
        {false, 0x60000001, kCall, 0}, {true, 0x60010000, kCall, 1},
    };
    // Replacements for a member's proper flags, combinations included, so that members are also
    // called in ways they do not support and both paths must refuse or reroute them alike.
    const WORD flags[] = {kCall, kGet, kCall | kGet, kPut, DISPATCH_PROPERTYPUTREF, kPut | DISPATCH_PROPERTYPUTREF,
                          kCall | kPut};
    // Stops at the first failure, since after one the two sides may no longer be in the same state
    // and further mismatches would say little.
    for (int round = 0; round < cRounds && !HasFailure(); ++round) {
        // The generator's sequence is fixed by the C++ standard, and plain remainders are used in
        // place of library distributions, whose results may vary. A seed therefore gives the same
        // calls with any standard library.
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE(testing::Message() << "seed " << seed + round);
        // Kept for the whole round, so the fifty calls build on each other and reach states that a
        // single call from a fresh object would not.
        Differential differential;
        for (int call = 0; call < 50 && !HasFailure(); ++call) {
            const Member m = members[random() % (sizeof members / sizeof members[0])];
            CallShape shape = Shape(m.fCollection, m.dispid, m.wFlags, {});
            // About one call in six gets flags drawn from the list, which may happen to be the
            // right ones.
            if (random() % 6 == 0) shape.wFlags = flags[random() % (sizeof flags / sizeof flags[0])];
            UINT cArgs = m.cArgs;
            // One draw decides the argument count: 0 drops one, 1 adds one, and the other eight
            // leave it alone. Write, with two parameters, is thus called with one, two or three
            // arguments. A member without parameters cannot go below zero.
            const unsigned roll = random() % 10;
            if (roll == 0 && cArgs > 0) --cArgs;
            if (roll == 1) ++cArgs;
            for (UINT i = 0; i < cArgs; ++i) {
                // Elements of a braced list are evaluated from left to right, so the kind is drawn
                // before the value and the sequence does not depend on the compiler. Values up to
                // 999 reach each entry of the tables in Side::Make.
                shape.args.push_back({static_cast<Kind>(random() % static_cast<unsigned>(Kind::kCount)),
                                      static_cast<int>(random() % 1000)});
            }
            // A file name would bind both sides to one file: names stay empty.
            // Only values that convert to no text or fail to convert are kept (a put by reference
            // is routed to the put).
            if (m.dispid == 1 && !m.fCollection && (shape.wFlags & (kPut | DISPATCH_PROPERTYPUTREF)) != 0) {
                static const Kind kNoName[] = {Kind::Text, Kind::Empty, Kind::Null, Kind::NullText,
                                               Kind::Missing, Kind::OtherError, Kind::Bytes,
                                               Kind::NoObject};
                // The value 0 matters as much as the kind: it selects the empty text and the array
                // without elements. The divisor 8 is the number of kinds listed above.
                for (auto& arg : shape.args) arg = {kNoName[random() % 8], 0};
            }
            // About one put in six is sent without the marker that names its value, and both paths
            // must treat that alike too.
            shape.fPutNamed = (shape.wFlags & (kPut | DISPATCH_PROPERTYPUTREF)) != 0 && random() % 6 != 0;
            // Now and then the last argument named as a parameter (Count, or one of none).
            if (!shape.fPutNamed && !shape.args.empty() && random() % 8 == 0) {
                // The id is 0, 1 or 2, so some of the names fit a parameter of the member and some
                // fit none. Named turns fPutNamed on, which is why this runs after that flag has
                // been drawn.
                shape = Named(shape, static_cast<DISPID>(random() % 3));
            }
            // The caller's outputs are left out now and then, each drawn separately, so mixed
            // cases also occur, such as a result without an EXCEPINFO.
            shape.fResult = random() % 5 != 0;
            shape.fExcepInfo = random() % 5 != 0;
            shape.fArgErr = random() % 3 != 0;
            shape.fStaleError = random() % 8 == 0;
            differential.Compare(shape, "call " + std::to_string(call));
        }
        // Holds only if the loop ran to its end; a round cut short by a mismatch fails here as
        // well.
        EXPECT_EQ(50u, differential.Compared());
    }
}

// Random calls against the type description's Invoke alone, of the shapes where the dispatch
// layer means to answer as it does (AcceptedDifferencesFromTheTypeInfo lists the others): every
// argument a member takes, none left out or "missing", no put by reference, gets not called as
// methods, values that Wine's Invoke converts or refuses without leaking its copies, and the
// inherited members, method-or-put calls, chains of references, byte arrays, unnamed put values
// and named Counts among them.
TEST_F(DispatchDirectTest, RandomCallsGiveWhatTheTypeInfoGives)
{
    // A different starting number from the other random test; the rounds are derived from it in
    // the same way.
    const unsigned seed = FuzzSeed(2424);
    const int cRounds = FuzzIterations(20);
    const Member members[] = {
        {false, 1, kGet, 0, false}, {false, 1, kPut, 1, false}, {false, 2, kGet, 0, false},
        {false, 2, kPut, 1, false}, {false, 3, kGet, 0, false}, {false, 3, kPut, 1, false},
        {false, 4, kGet, 0, false}, {false, 4, kPut, 1, false}, {false, 5, kGet, 0, false},
        {false, 5, kPut, 1, false}, {false, 6, kGet, 0, false}, {false, 7, kGet, 0, false},
        {false, 9, kCall, 2, true}, {false, 10, kCall, 0, false}, {false, 11, kCall, 1, true},
        {false, 12, kCall, 1, true}, {false, 22, kCall, 0, false}, {false, 26, kCall, 1, true},
        {false, 27, kCall, 1, false}, {false, 28, kCall, 1, true}, {false, 29, kCall, 1, false},
        {true, 0, kCall, 1, false}, {true, 2, kCall, 1, false},
        {true, 3, kCall, 1, false}, {true, 4, kCall, 0, false}, {true, 1, kGet, 0, false},
        {false, 0x60000000, kCall, 2, false}, {false, 0x60000001, kCall, 0, false},
        {false, 0x60000002, kCall, 0, false}, {true, 0x60010000, kCall, 1, false},
        {true, 0x60010003, kCall, 8, false}, {false, 13, kGet, 0, false}, {false, 17, kCall, 1, true},
        {false, 19, kCall, 0, false}, {false, 20, kCall, 0, false}, {false, 21, kCall, 1, false},
        // Not WriteText nor the Charset put: their refusals make Wine's Invoke leak its copy of
        // a converted string.
    };
    // By value only, and no "missing" marker; the shared stream only where an object or a
    // VARIANT is taken (Wine's Invoke keeps a reference to an object that fails to convert).
    const Kind values[] = {Kind::Long, Kind::Short, Kind::Byte, Kind::Double, Kind::Bool, Kind::Text,
                           Kind::NumericText, Kind::Empty, Kind::Null, Kind::OtherError, Kind::Number,
                           Kind::Date, Kind::Currency, Kind::Decimal, Kind::Long64,
                           Kind::NoObject, Kind::NoBytes};
    // Computed from the array, so a kind may be added or removed above without another change.
    const size_t cValues = sizeof values / sizeof values[0];
    for (int round = 0; round < cRounds && !HasFailure(); ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE(testing::Message() << "seed " << seed + round);
        size_t cCompared = 0;
        for (int call = 0; call < 30 && !HasFailure(); ++call) {
            const Member m = members[random() % (sizeof members / sizeof members[0])];
            CallShape shape = Shape(m.fCollection, m.dispid, m.wFlags, {});
            // Taken from the table's flags and not from those changed in the next line, so a get
            // or method that receives the put flag is still handled as what it was.
            const bool fPut = m.wFlags == kPut;
            // One call in four carries an extra flag: a put is also marked as a method, and a get
            // or method also as a put. Both paths must then choose the same member function.
            if (random() % 4 == 0) shape.wFlags = fPut ? kCall | kPut : m.wFlags | kPut;
            UINT cArgs = m.cArgs;
            // Fewer arguments only where none is optional.
            if (!m.fOptionalLast && cArgs > 0 && random() % 8 == 0) --cArgs;
            // Drawn once, so at most one of the special forms below applies to a call. Values 5 to
            // 9 select none and leave the ordinary random arguments, about half of the calls.
            const unsigned special = random() % 10;
            for (UINT i = 0; i < cArgs; ++i) {
                shape.args.push_back({values[random() % cValues], static_cast<int>(random() % 1000)});
            }
            // A Count that converts: when it does not, Wine's Invoke leaks its copy of Buffer.
            if (m.dispid == 9 && cArgs == 2) {
                // The three integer kinds all fit into a long, even the byte 255, so the
                // conversion of Count succeeds.
                static const Kind kCounts[] = {Kind::Long, Kind::Short, Kind::Byte};
                shape.args[1] = {kCounts[random() % 3], static_cast<int>(random() % 1000)};
            }
            if (cArgs == 1 && special == 0) shape.args[0] = {Kind::VariantRef, 29};  // a chain
            // FileName is left out here and in the next line, because its put accepts only the
            // kinds listed further down.
            if (cArgs == 1 && special == 1 && m.dispid != 1) shape.args[0] = {Kind::NullRef, 0};
            if (cArgs == 1 && special == 2 && m.dispid != 1) shape.args[0] = {Kind::Bytes, 3};
            // Id 2 with the method flag is the collection's Add, while the stream's property with
            // the same id has get or put flags and is passed over. Id 9 is Write, whose first
            // argument may be any VARIANT.
            if (cArgs >= 1 && special == 4 && (m.dispid == 2 || m.dispid == 9) && m.wFlags == kCall) {
                shape.args[0] = {Kind::Shared, 0};
            }
            // Names stay empty (a file name would bind both sides to one file).
            if (m.dispid == 1 && !m.fCollection && fPut && !shape.args.empty()) {
                static const Kind kNoName[] = {Kind::Text, Kind::Empty, Kind::Null, Kind::NullText,
                                               Kind::OtherError, Kind::NoBytes, Kind::NoObject};
                shape.args[0] = {kNoName[random() % 7], 0};
            }
            // Leaves the put marker out of about one put in four. Calls that are not puts in the
            // table keep fPutNamed false, even with the put flag added.
            if (fPut) shape.fPutNamed = random() % 4 != 0;
            // Write with only its Count, named.
            if (m.dispid == 9 && special == 3) {
                shape.args = {{Kind::Long, static_cast<int>(random() % 9)}};
                shape = Named(shape, 1);
            }
            shape.fResult = true;  // without one, Wine's Invoke leaks a string result
            shape.fExcepInfo = random() % 5 != 0;
            shape.fArgErr = random() % 3 != 0;
            shape.fStaleError = random() % 8 == 0;
            // Objects of their own for each call, as in the table.
            Differential differential(Path::TypeInfo);
            differential.Compare(shape, "call " + std::to_string(call));
            // The instance ends with this pass of the loop, so its count of one is added to the
            // round's total here.
            cCompared += differential.Compared();
        }
        // Thirty calls with one comparison in each; a round that stopped at a mismatch falls short
        // and is reported here too.
        EXPECT_EQ(30u, cCompared);
    }
}

}  // namespace
}  // namespace quon::test
