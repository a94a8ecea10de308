// The final type library, as the build writes it: it agrees with widl's library from the same
// IDL in every description, it carries the contract that clients see (library attributes, the
// seven descriptions, every member, the enumeration values with their help strings), and late
// binding works through it.
#include "test_support.h"
#include "typelib_support.h"

#include "memory/raii.h"
#include "automation/type_description.h"

namespace quon::test {
namespace {

// Vtable slots in the tables below are counted from zero, while a FUNCDESC gives its offset and a
// TYPEATTR its vtable size in bytes. Multiplying by this turns one into the other: slot 7 is byte
// 28 in a 32-bit build and byte 56 in a 64-bit one.
constexpr int kPointerSize = static_cast<int>(sizeof(void*));
#ifdef _WIN64
constexpr SYSKIND kTargetSystem = SYS_WIN64;
#else
constexpr SYSKIND kTargetSystem = SYS_WIN32;
#endif
// stdole2.tlb, the library that IUnknown and IDispatch are imported from.
constexpr GUID kLibIdStdole2 = {0x00020430, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Each test loads both libraries afresh. The comparison test reads the two side by side; the other
// tests look at m_pFinal alone and hold it against the tables in this file.
class TypeLibraryTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        m_pWidl = LoadBuiltTypeLib(QUON_WIDL_TYPELIB);
        m_pFinal = LoadBuiltTypeLib(QUON_TYPELIB);
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests built
        // directly on this fixture may use both pointers without checking them.
        ASSERT_TRUE(m_pWidl && m_pFinal);
    }

    // The libraries are released here, before the base class tears down. Left to the destructor,
    // they would outlive QuonTest::TearDown, because googletest destroys the fixture after
    // TearDown has returned.
    void TearDown() override
    {
        m_pWidl.Reset();
        m_pFinal.Reset();
        QuonTest::TearDown();
    }

    // The final library's description of guid (a dual interface's dispatch view).
    ComPtr<ITypeInfo> FinalDescription(REFGUID guid) const
    {
        ComPtr<ITypeInfo> pInfo;
        // The check is non-fatal because googletest's ASSERT macros need a function returning
        // void, and this one returns the pointer.
        EXPECT_EQ(S_OK, m_pFinal->GetTypeInfoOfGuid(guid, &pInfo));
        return pInfo;
    }

    ComPtr<ITypeLib> m_pWidl;
    ComPtr<ITypeLib> m_pFinal;
};

// A difference in length is reported first, then the lines that both lists have are compared by
// position. The shorter length bounds the loop, so a missing line cannot cause a read past the
// end; it does shift the lines after it, which then show up as differences too.
void ExpectSameLines(const std::vector<std::wstring>& expected,
                     const std::vector<std::wstring>& actual)
{
    EXPECT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        EXPECT_EQ(expected[i], actual[i]);
    }
}

TEST_F(TypeLibraryTest, AgreesWithWidlsLibraryInEveryDescription)
{
    {
        SCOPED_TRACE("library");
        ExpectSameLines(DescribeLibrary(m_pWidl.Get()), DescribeLibrary(m_pFinal.Get()));
    }
    const UINT cInfos = m_pWidl->GetTypeInfoCount();
    // The counts must agree before the loop, which uses one index for both libraries and so also
    // demands the same order of descriptions.
    ASSERT_EQ(cInfos, m_pFinal->GetTypeInfoCount());
    for (UINT i = 0; i < cInfos; ++i) {
        ComPtr<ITypeInfo> pWidl, pFinal;
        ASSERT_EQ(S_OK, m_pWidl->GetTypeInfo(i, &pWidl));
        ASSERT_EQ(S_OK, m_pFinal->GetTypeInfo(i, &pFinal));
        SCOPED_TRACE(testing::Message() << "description " << i);
        ExpectSameLines(DescribeTypeInfo(pWidl.Get()), DescribeTypeInfo(pFinal.Get()));

        // The library's own list holds a dual interface as its dispatch view, so the vtable side
        // has to be fetched from that view and compared separately.
        ComPtr<ITypeInfo> pWidlHalf = InterfaceHalf(pWidl.Get());
        ComPtr<ITypeInfo> pFinalHalf = InterfaceHalf(pFinal.Get());
        // Either both descriptions have an interface half or neither has. With that settled,
        // testing one pointer is enough to skip enumerations and coclasses.
        ASSERT_EQ(pWidlHalf == nullptr, pFinalHalf == nullptr);
        if (pWidlHalf == nullptr) continue;
        SCOPED_TRACE("interface half");
        ExpectSameLines(DescribeTypeInfo(pWidlHalf.Get()), DescribeTypeInfo(pFinalHalf.Get()));
    }
}

TEST_F(TypeLibraryTest, CarriesTheLibraryAttributes)
{
    LibAttr attr;
    ASSERT_EQ(S_OK, m_pFinal->GetLibAttr(attr.Put(m_pFinal.Get())));
    EXPECT_EQ(LIBID_QuonObjects, attr->guid);
    EXPECT_EQ(1, attr->wMajorVerNum);
    EXPECT_EQ(1, attr->wMinorVerNum);
    EXPECT_EQ(0u, attr->lcid);
    // The expected value follows the bitness of the test build, so the library under test has to
    // be built for the same target as the test program.
    EXPECT_EQ(kTargetSystem, attr->syskind);
    const Documentation doc = DocumentationOf(m_pFinal.Get());
    EXPECT_EQ(L"QuonObjects", doc.name);
    EXPECT_EQ(L"Quon Objects", doc.doc);
    EXPECT_EQ(L"Tessivox.chm", doc.helpFile);
    EXPECT_EQ(0u, doc.dwHelpContext);
}

// One row of expectations for the description at the same index in the library.
// ListsEveryDescriptionInOrder reads the fields against the type attributes, the documentation and
// the first implemented type.
struct DescriptionCase {
    const wchar_t* pszName;
    TYPEKIND kind;
    WORD wFlags;
    const wchar_t* pszDoc;
    DWORD dwHelpContext;
    const GUID* pGuid;                // null: a GUID of its own, checked for uniqueness only
    // Zero also states that there is no interface half: the test expects InterfaceHalf to give
    // null exactly when this is zero.
    WORD wInterfaceFlags;             // the interface half of a dual interface
    // Null means that the description implements nothing, as with the enumerations; the test then
    // expects cImplTypes to be 0 and skips the checks on the implemented type.
    const wchar_t* pszImplemented;    // what the description derives from or implements
    INT implFlags;
};

// The two views of one dual interface are expected to differ in their flags:
// TYPEFLAG_FOLEAUTOMATION belongs to the interface half and is absent from the dispatch view.
constexpr WORD kDualView = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
constexpr WORD kDualInterface = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// Row order is the library's order, since row i is checked against GetTypeInfo(i). The
// enumerations sit at indexes 1, 4 and 5, and the value tests further down use those numbers
// directly, so a row inserted before them means changing those tests as well.
const DescriptionCase kDescriptions[] = {
    {L"IQuonStream", TKIND_DISPATCH, kDualView, L"QuonStream Interface", 2149, &IID_IQuonStream,
     kDualInterface, L"IDispatch", 0},
    {L"FileModeConstants", TKIND_ENUM, 0, L"File Mode Constants", 192, nullptr, 0, nullptr, 0},
    {L"IQuonStreams", TKIND_DISPATCH, kDualView, L"QuonStreams Interface", 2149,
     &IID_IQuonStreams, kDualInterface, L"IDispatch", 0},
    {L"IQuonStream2", TKIND_DISPATCH, kDualView, L"QuonStream Interface with text", 2149,
     &IID_IQuonStream2, kDualInterface, L"IQuonStream", 0},
    {L"LineSeparatorConstants", TKIND_ENUM, 0, L"Line Separator Constants", 193, nullptr, 0,
     nullptr, 0},
    {L"SaveOptionsConstants", TKIND_ENUM, 0, L"Save Options Constants", 196, nullptr, 0, nullptr,
     0},
    {L"QuonStream", TKIND_COCLASS, TYPEFLAG_FCANCREATE, L"QuonStream Class", 2149,
     &CLSID_QuonStream, 0, L"IQuonStream2", IMPLTYPEFLAG_FDEFAULT},
    {L"QuonStreams", TKIND_COCLASS, TYPEFLAG_FCANCREATE, L"QuonStreams Class", 2150,
     &CLSID_QuonStreams, 0, L"IQuonStreams", IMPLTYPEFLAG_FDEFAULT},
};

// The description that pInfo derives from or implements first, with its implementation flags
// and the library it lives in.
struct Implemented {
    std::wstring name;
    // The initial values match no row: implementation flags there are 0 or IMPLTYPEFLAG_FDEFAULT,
    // and the expected library is one of two real GUIDs. A lookup that fails therefore surfaces as
    // failed expectations in the caller.
    INT implFlags = -1;
    GUID libId = GUID_NULL;
};

// The calls form a chain: the reference handle leads to the implemented type, that type to its
// containing library, and the library to its GUID. The || stops at the first failure, so no step
// runs on a pointer that an earlier one did not deliver. Name and library id are filled in after
// the whole chain has succeeded.
Implemented FirstImplemented(ITypeInfo* pInfo)
{
    Implemented result;
    HREFTYPE href = 0;
    ComPtr<ITypeInfo> pImplemented;
    ComPtr<ITypeLib> pContainer;
    UINT index = 0;
    LibAttr attr;
    if (FAILED(pInfo->GetRefTypeOfImplType(0, &href)) ||
        FAILED(pInfo->GetImplTypeFlags(0, &result.implFlags)) ||
        FAILED(pInfo->GetRefTypeInfo(href, &pImplemented)) ||
        FAILED(pImplemented->GetContainingTypeLib(&pContainer, &index)) ||
        FAILED(pContainer->GetLibAttr(attr.Put(pContainer.Get())))) {
        return result;
    }
    result.name = DocumentationOf(pImplemented.Get()).name;
    result.libId = attr->guid;
    return result;
}

TEST_F(TypeLibraryTest, ListsEveryDescriptionInOrder)
{
    ASSERT_EQ(ARRAYSIZE(kDescriptions), m_pFinal->GetTypeInfoCount());
    // The list starts with the library's own GUID so that the pairwise check at the end also
    // catches a description that reuses it.
    std::vector<GUID> guids = {LIBID_QuonObjects};
    for (UINT i = 0; i < ARRAYSIZE(kDescriptions); ++i) {
        const DescriptionCase& expected = kDescriptions[i];
        SCOPED_TRACE(testing::Message() << "description " << i);
        ComPtr<ITypeInfo> pInfo;
        ASSERT_EQ(S_OK, m_pFinal->GetTypeInfo(i, &pInfo));
        TypeAttr attr;
        ASSERT_EQ(S_OK, pInfo->GetTypeAttr(attr.Put(pInfo.Get())));
        const Documentation doc = DocumentationOf(pInfo.Get());
        EXPECT_EQ(expected.pszName, doc.name);
        EXPECT_EQ(expected.kind, attr->typekind);
        EXPECT_EQ(expected.wFlags, attr->wTypeFlags);
        EXPECT_EQ(expected.pszDoc, doc.doc);
        EXPECT_EQ(expected.dwHelpContext, doc.dwHelpContext);
        if (expected.pGuid != nullptr) {
            EXPECT_EQ(*expected.pGuid, attr->guid);
        }
        // Enumerations have no expected GUID in the table, but theirs are collected too, which is
        // how they get checked for being non-null and distinct.
        guids.push_back(attr->guid);

        ComPtr<ITypeInfo> pHalf = InterfaceHalf(pInfo.Get());
        EXPECT_EQ(expected.wInterfaceFlags != 0, pHalf != nullptr);
        // Inheritance is read from the interface half where there is one. For IQuonStream2 that
        // half names IQuonStream as its base; coclasses have no half and are asked directly.
        ITypeInfo* pDeriving = pInfo.Get();
        if (pHalf != nullptr) {
            TypeAttr halfAttr;
            ASSERT_EQ(S_OK, pHalf->GetTypeAttr(halfAttr.Put(pHalf.Get())));
            EXPECT_EQ(TKIND_INTERFACE, halfAttr->typekind);
            EXPECT_EQ(expected.wInterfaceFlags, halfAttr->wTypeFlags);
            EXPECT_EQ(1, halfAttr->cImplTypes);
            pDeriving = pHalf.Get();
        }
        if (expected.pszImplemented == nullptr) {
            EXPECT_EQ(0, attr->cImplTypes);
            continue;
        }
        // This counts the implemented types of the listed description itself; the count for a
        // dual's interface half was checked above.
        EXPECT_EQ(1, attr->cImplTypes);
        const Implemented implemented = FirstImplemented(pDeriving);
        EXPECT_EQ(expected.pszImplemented, implemented.name);
        EXPECT_EQ(expected.implFlags, implemented.implFlags);
        // Interfaces derive from stdole2's IDispatch or from one of this library.
        EXPECT_EQ(expected.kind == TKIND_COCLASS || implemented.name != L"IDispatch"
                      ? LIBID_QuonObjects
                      : kLibIdStdole2,
                  implemented.libId);
    }
    for (size_t i = 0; i < guids.size(); ++i) {
        EXPECT_NE(GUID_NULL, guids[i]) << i;
        // Starting k at i + 1 compares each pair once and keeps a GUID from being compared with
        // itself.
        for (size_t k = i + 1; k < guids.size(); ++k) EXPECT_NE(guids[i], guids[k]) << i << k;
    }
}

// One row stands for one vtable function, so a read-write property takes two rows that share name
// and memid and differ in invkind, slot and signature. FileName, for example, is memid 1 with its
// get in slot 7 and its put in slot 8.
struct MemberCase {
    const wchar_t* pszName;
    MEMBERID memid;
    INVOKEKIND invkind;
    // Counted from the start of the whole vtable, inherited slots included. The first function an
    // interface adds to IDispatch is therefore slot 7, not 0.
    int iSlot;
    WORD wFuncFlags;
    const wchar_t* pszSignature;  // of the vtable function
    DWORD dwHelpContext;
    const wchar_t* pszDoc;
};

const MemberCase kStreamMembers[] = {
    {L"FileName", 1, INVOKE_PROPERTYGET, 7, 0, L"BSTR* out retval", 187, L"Original file name specified."},
    {L"FileName", 1, INVOKE_PROPERTYPUT, 8, 0, L"BSTR in", 187, L"Original file name specified."},
    {L"DeleteOnDestroy", 2, INVOKE_PROPERTYGET, 9, 0, L"VARIANT_BOOL* out retval", 2157,
     L"Remove associated file when object is destroyed."},
    {L"DeleteOnDestroy", 2, INVOKE_PROPERTYPUT, 10, 0, L"VARIANT_BOOL in", 2157,
     L"Remove associated file when object is destroyed."},
    {L"FileMode", 3, INVOKE_PROPERTYGET, 11, 0, L"FileModeConstants* out retval", 191,
     L"Specify file creation options."},
    {L"FileMode", 3, INVOKE_PROPERTYPUT, 12, 0, L"FileModeConstants in", 191,
     L"Specify file creation options."},
    {L"Ref", 4, INVOKE_PROPERTYGET, 13, 0, L"VARIANT* out retval", 510, L"Storage for any Variant."},
    {L"Ref", 4, INVOKE_PROPERTYPUT, 14, 0, L"VARIANT in", 510, L"Storage for any Variant."},
    {L"Position", 5, INVOKE_PROPERTYGET, 15, 0, L"long* out retval", 2152,
     L"Current position in the buffer."},
    {L"Position", 5, INVOKE_PROPERTYPUT, 16, 0, L"long in", 2152, L"Current position in the buffer."},
    {L"Size", 6, INVOKE_PROPERTYGET, 17, 0, L"long* out retval", 2151, L"Size of the buffer."},
    {L"UniqueName", 7, INVOKE_PROPERTYGET, 18, 0, L"BSTR* out retval", 188, L"Filename of open file."},
    {L"Read", 8, INVOKE_FUNC, 19, 0, L"VARIANT* in out, long in optional, long* out retval", 2161,
     L"Read data from the current position."},
    {L"Write", 9, INVOKE_FUNC, 20, 0, L"VARIANT in, long in optional, long* out retval", 2160,
     L"Write data to the current position."},
    {L"Clear", 10, INVOKE_FUNC, 21, 0, L"", 2162, L"Clear the buffer of all data."},
    {L"ReadString", 11, INVOKE_FUNC, 22, 0, L"long in optional, BSTR* out retval", 195,
     L"Return data from the current position as a String."},
    {L"ReadBytes", 12, INVOKE_FUNC, 23, 0, L"long in optional, VARIANT* out retval", 194,
     L"Return data from the current position as a Byte Array."},
};

// After the seven slots of IDispatch and the seventeen of IQuonStream.
const MemberCase kStream2Members[] = {
    {L"Charset", 13, INVOKE_PROPERTYGET, 24, 0, L"BSTR* out retval", 2163,
     L"Character set in which text is read and written."},
    {L"Charset", 13, INVOKE_PROPERTYPUT, 25, 0, L"BSTR in", 2163,
     L"Character set in which text is read and written."},
    {L"ByteOrderMark", 14, INVOKE_PROPERTYGET, 26, 0, L"VARIANT_BOOL* out retval", 2164,
     L"Write a byte order mark before Unicode text at the start of the stream."},
    {L"ByteOrderMark", 14, INVOKE_PROPERTYPUT, 27, 0, L"VARIANT_BOOL in", 2164,
     L"Write a byte order mark before Unicode text at the start of the stream."},
    {L"LineSeparator", 15, INVOKE_PROPERTYGET, 28, 0, L"LineSeparatorConstants* out retval", 2165,
     L"Line separator that lines are written with."},
    {L"LineSeparator", 15, INVOKE_PROPERTYPUT, 29, 0, L"LineSeparatorConstants in", 2165,
     L"Line separator that lines are written with."},
    {L"EOS", 16, INVOKE_PROPERTYGET, 30, 0, L"VARIANT_BOOL* out retval", 2166,
     L"True when the current position is at the end of the stream."},
    {L"ReadText", 17, INVOKE_FUNC, 31, 0, L"long in optional default = vt3 -1, BSTR* out retval",
     2167, L"Return characters from the current position as text."},
    {L"WriteText", 18, INVOKE_FUNC, 32, 0,
     L"BSTR in, long in optional default = vt3 0, long* out retval", 2168,
     L"Write text to the current position."},
    {L"ReadLine", 19, INVOKE_FUNC, 33, 0, L"BSTR* out retval", 2169,
     L"Return the line at the current position as text."},
    {L"SkipLine", 20, INVOKE_FUNC, 34, 0, L"", 2170,
     L"Move the current position past the next line end."},
    {L"WriteLine", 21, INVOKE_FUNC, 35, 0, L"BSTR in optional default = vt8 , long* out retval",
     2171, L"Write text and a line separator to the current position."},
    {L"SetEOS", 22, INVOKE_FUNC, 36, 0, L"", 2172, L"Cut the stream at the current position."},
    {L"CopyTo", 23, INVOKE_FUNC, 37, 0,
     L"VARIANT in, long in optional default = vt3 -1, long* out retval", 2173,
     L"Copy bytes from the current position into another stream."},
    {L"SaveToFile", 24, INVOKE_FUNC, 38, 0, L"BSTR in, long in optional default = vt3 1", 2174,
     L"Save all of the stream's bytes to a file."},
    {L"LoadFromFile", 25, INVOKE_FUNC, 39, 0, L"BSTR in", 2175,
     L"Replace the stream's bytes with those of a file."},
    {L"ReadHex", 26, INVOKE_FUNC, 40, 0, L"long in optional default = vt3 -1, BSTR* out retval",
     2176, L"Return bytes from the current position as hexadecimal digits."},
    {L"WriteHex", 27, INVOKE_FUNC, 41, 0, L"BSTR in, long* out retval", 2177,
     L"Write the bytes that hexadecimal digits stand for to the current position."},
    {L"ReadBase64", 28, INVOKE_FUNC, 42, 0, L"long in optional default = vt3 -1, BSTR* out retval",
     2178, L"Return bytes from the current position as Base64 text."},
    {L"WriteBase64", 29, INVOKE_FUNC, 43, 0, L"BSTR in, long* out retval", 2179,
     L"Write the bytes that Base64 text stands for to the current position."},
    {L"KeepOpen", 30, INVOKE_PROPERTYGET, 44, 0, L"VARIANT_BOOL* out retval", 2180,
     L"Keep the bound file open between calls."},
    {L"KeepOpen", 30, INVOKE_PROPERTYPUT, 45, 0, L"VARIANT_BOOL in", 2180,
     L"Keep the bound file open between calls."},
};

// Rows follow the vtable, not the member ids: Count has id 1 but comes last, in slot 12. The index
// of Item and Remove and the argument of Add are expected without any direction word, unlike the
// parameters of the stream interfaces.
const MemberCase kCollectionMembers[] = {
    {L"_NewEnum", DISPID_NEWENUM, INVOKE_PROPERTYGET, 7, FUNCFLAG_FRESTRICTED,
     L"IUnknown** out retval", 0, L"property _NewEnum"},
    {L"Item", DISPID_VALUE, INVOKE_FUNC, 8, 0, L"long, IQuonStream** out retval", 177,
     L"Set or return a QuonStream Object based on an index."},
    {L"Add", 2, INVOKE_FUNC, 9, 0, L"IQuonStream*", 176, L"Add a QuonStream Object to the collection."},
    {L"Remove", 3, INVOKE_FUNC, 10, 0, L"long, IQuonStream** out retval", 178,
     L"Remove a QuonStream Object from the collection."},
    {L"Clear", 4, INVOKE_FUNC, 11, 0, L"", 591, L"Remove all objects from the collection."},
    {L"Count", 1, INVOKE_PROPERTYGET, 12, 0, L"long* out retval", 551,
     L"Number of QuonStream objects in the collection."},
};

// The index of the function with memid and invkind, scanning what GetFuncDesc lists (Wine's
// GetFuncIndexOfMemId does not count the inherited functions of a dual's dispatch view); -1 if
// there is none.
int FunctionIndex(ITypeInfo* pInfo, MEMBERID memid, INVOKEKIND invkind)
{
    TypeAttr attr;
    if (FAILED(pInfo->GetTypeAttr(attr.Put(pInfo)))) return -1;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FuncDesc func;
        if (FAILED(pInfo->GetFuncDesc(i, func.Put(pInfo)))) return -1;
        // The id alone is not enough, because the get and the put of a property share it. For
        // FileMode, id 3 with INVOKE_PROPERTYGET and id 3 with INVOKE_PROPERTYPUT are two
        // different functions.
        if (func->memid == memid && func->invkind == invkind) return static_cast<int>(i);
    }
    return -1;
}

// The vtable functions in slot order, and each member as late binding finds it: by name, and by
// member id and invocation kind in the dispatch view.
// cInherited: the slots before the interface's own (IDispatch's seven, and those of the
// interface it derives from).
template <size_t N>
void ExpectMembers(ITypeInfo* pDispatchView, const MemberCase (&members)[N], int cInherited = 7)
{
    // The caller passes the dispatch view, and the vtable facts are read from its interface half.
    // Both are needed: offsets, signatures and help come from the half, name lookup and
    // FUNC_DISPATCH entries from the view.
    ComPtr<ITypeInfo> pInterface = InterfaceHalf(pDispatchView);
    ASSERT_NE(nullptr, pInterface);
    TypeAttr attr;
    ASSERT_EQ(S_OK, pInterface->GetTypeAttr(attr.Put(pInterface.Get())));
    // The interface half lists the functions it declares itself, so the count is N without the
    // inherited ones. It must hold before the loop, which pairs row i with function i.
    ASSERT_EQ(N, attr->cFuncs);
    // The vtable size does include the inherited slots. For IQuonStream that is 7 + 17 = 24 slots,
    // or 192 bytes with 8-byte pointers and 96 with 4-byte ones.
    EXPECT_EQ((cInherited + static_cast<int>(N)) * kPointerSize, attr->cbSizeVft);
    for (UINT i = 0; i < N; ++i) {
        const MemberCase& expected = members[i];
        SCOPED_TRACE(testing::Message() << "slot " << expected.iSlot);
        FuncDesc func;
        ASSERT_EQ(S_OK, pInterface->GetFuncDesc(i, func.Put(pInterface.Get())));
        const Documentation doc = DocumentationOf(pInterface.Get(), func->memid);
        EXPECT_EQ(expected.pszName, doc.name);
        EXPECT_EQ(expected.memid, func->memid);
        EXPECT_EQ(expected.invkind, func->invkind);
        EXPECT_EQ(expected.iSlot * kPointerSize, func->oVft);
        EXPECT_EQ(expected.wFuncFlags, func->wFuncFlags);
        EXPECT_EQ(CC_STDCALL, func->callconv);
        // In the vtable form a member returns an HRESULT, and its real result is the last
        // parameter, shown as "out retval" in the signature column.
        EXPECT_EQ(VT_HRESULT, func->elemdescFunc.tdesc.vt);
        EXPECT_EQ(expected.pszSignature, SignatureText(pInterface.Get(), *func.Get()));
        EXPECT_EQ(expected.pszDoc, doc.doc);
        EXPECT_EQ(expected.dwHelpContext, doc.dwHelpContext);

        // MEMBERID_NIL matches no row, so a lookup that leaves the id untouched also fails the
        // comparison below.
        MEMBERID memid = MEMBERID_NIL;
        LPOLESTR pszName = const_cast<LPOLESTR>(expected.pszName);
        EXPECT_EQ(S_OK, pDispatchView->GetIDsOfNames(&pszName, 1, &memid));
        EXPECT_EQ(expected.memid, memid);
        // The dispatch view counts inherited functions as well, so row i is not function i there
        // and the entry has to be searched for.
        const int iDispatch = FunctionIndex(pDispatchView, expected.memid, expected.invkind);
        // This must stop the function before the cast below, which would turn -1 into a huge
        // unsigned index.
        ASSERT_LE(0, iDispatch);
        FuncDesc dispatchFunc;
        ASSERT_EQ(S_OK, pDispatchView->GetFuncDesc(static_cast<UINT>(iDispatch),
                                                   dispatchFunc.Put(pDispatchView)));
        EXPECT_EQ(FUNC_DISPATCH, dispatchFunc->funckind);
        EXPECT_EQ(expected.wFuncFlags, dispatchFunc->wFuncFlags);
    }
}

TEST_F(TypeLibraryTest, DescribesEveryStreamMember)
{
    ExpectMembers(FinalDescription(IID_IQuonStream).Get(), kStreamMembers);
}

TEST_F(TypeLibraryTest, DescribesEveryStream2MemberAfterTheInheritedOnes)
{
    ComPtr<ITypeInfo> pStream2 = FinalDescription(IID_IQuonStream2);
    // The inherited count is 7 + 17 = 24, which is the slot of the first row, the get of Charset.
    // Adding a member to kStreamMembers moves this by itself, but the slots written in
    // kStream2Members have to be changed by hand.
    ExpectMembers(pStream2.Get(), kStream2Members, 7 + static_cast<int>(ARRAYSIZE(kStreamMembers)));
    // Late binding through IQuonStream2 finds the members of IQuonStream too, by name and id.
    for (const MemberCase& inherited : kStreamMembers) {
        SCOPED_TRACE(testing::Message() << inherited.pszName);
        MEMBERID memid = MEMBERID_NIL;
        LPOLESTR pszName = const_cast<LPOLESTR>(inherited.pszName);
        EXPECT_EQ(S_OK, pStream2->GetIDsOfNames(&pszName, 1, &memid));
        EXPECT_EQ(inherited.memid, memid);
    }
}

TEST_F(TypeLibraryTest, DescribesEveryCollectionMember)
{
    ExpectMembers(FinalDescription(IID_IQuonStreams).Get(), kCollectionMembers);
}

TEST_F(TypeLibraryTest, SizeAndUniqueNameHaveNoPut)
{
    ComPtr<ITypeInfo> pStream = FinalDescription(IID_IQuonStream);
    ComPtr<ITypeInfo> pInterface = InterfaceHalf(pStream.Get());
    ASSERT_NE(nullptr, pInterface);
    for (MEMBERID memid : {6, 7}) {
        // Finding the get first shows that the id is right and the search works, so the -1
        // expected for both kinds of put means that they are absent.
        EXPECT_LE(0, FunctionIndex(pStream.Get(), memid, INVOKE_PROPERTYGET)) << memid;
        for (INVOKEKIND invkind : {INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF}) {
            EXPECT_EQ(-1, FunctionIndex(pStream.Get(), memid, invkind)) << memid << " " << invkind;
            EXPECT_EQ(-1, FunctionIndex(pInterface.Get(), memid, invkind)) << memid << " " << invkind;
        }
    }
}

// One named constant of an enumeration. Rows are matched by index, so they have to stand in the
// order in which the library lists the values.
struct ValueCase {
    const wchar_t* pszName;
    LONG lValue;
    const wchar_t* pszDoc;
};

const ValueCase kFileModes[] = {
    {L"createAlways", 0,
     L"If the file exists then replace the file, if it does not exist then create it."},
    {L"createExisting", 1,
     L"If the file exists then open it. If the file does not exist then throw an error."},
    {L"createUnique", 2,
     L"If the file exists then create a file with a unique name (a period and a number are "
     L"appended to the filename). If it does not exist then create it."},
    {L"createOpen", 3,
     L"If the file exists then open the file, if it does not exist then create it."},
};

// LF and CR have their own character codes as values, 10 and 13. The pair has no single code and
// is -1, so the values have to be compared as signed numbers.
const ValueCase kLineSeparators[] = {
    {L"separatorCrLf", -1, L"Lines end with a carriage return and a line feed (CR LF)."},
    {L"separatorLf", 10, L"Lines end with a line feed (LF)."},
    {L"separatorCr", 13, L"Lines end with a carriage return (CR)."},
};

const ValueCase kSaveOptions[] = {
    {L"saveCreateNotExist", 1, L"Create a new file; fail if the file exists."},
    {L"saveCreateOverWrite", 2, L"Replace the file if it exists, create it if it does not."},
};

// The values of the enumeration at index in the library, with their help strings.
template <size_t N>
void ExpectValues(ITypeLib* pLib, UINT index, const ValueCase (&values)[N])
{
    ComPtr<ITypeInfo> pEnum;
    ASSERT_EQ(S_OK, pLib->GetTypeInfo(index, &pEnum));
    TypeAttr attr;
    ASSERT_EQ(S_OK, pEnum->GetTypeAttr(attr.Put(pEnum.Get())));
    // The index is a fixed position in the library, so this stops the test if another kind of
    // description has moved there, before its variables are read as constants.
    ASSERT_EQ(TKIND_ENUM, attr->typekind);
    ASSERT_EQ(N, attr->cVars);
    for (UINT i = 0; i < N; ++i) {
        const ValueCase& expected = values[i];
        SCOPED_TRACE(testing::Message() << "value " << i);
        VarDesc var;
        ASSERT_EQ(S_OK, pEnum->GetVarDesc(i, var.Put(pEnum.Get())));
        EXPECT_EQ(VAR_CONST, var->varkind);
        EXPECT_EQ(VT_INT, var->elemdescVar.tdesc.vt);
        UniqueVariant value;
        // Converting to VT_I4 makes the V_I4 read below valid whichever integer type the library
        // stores the constant as. The source variant belongs to the VARDESC and is left unchanged;
        // the result goes into a variant of the test's own.
        ASSERT_EQ(S_OK, VariantChangeType(value.Put(), var->lpvarValue, 0, VT_I4));
        EXPECT_EQ(expected.lValue, V_I4(value.Get()));
        const Documentation doc = DocumentationOf(pEnum.Get(), var->memid);
        EXPECT_EQ(expected.pszName, doc.name);
        EXPECT_EQ(expected.pszDoc, doc.doc);
    }
}

TEST_F(TypeLibraryTest, FileModeValuesCarryTheirHelpStrings)
{
    // Index 1 is the row of FileModeConstants in kDescriptions.
    ExpectValues(m_pFinal.Get(), 1, kFileModes);
}

TEST_F(TypeLibraryTest, LineSeparatorValuesCarryTheirHelpStrings)
{
    ExpectValues(m_pFinal.Get(), 4, kLineSeparators);
}

TEST_F(TypeLibraryTest, SaveOptionValuesCarryTheirHelpStrings)
{
    ExpectValues(m_pFinal.Get(), 5, kSaveOptions);
}

// Clears what ITypeInfo::Invoke may leave in an EXCEPINFO.
struct ExceptionInfo : EXCEPINFO {
    // The base is value-initialized, so all its fields start as zero. If Invoke reports no
    // exception the destructor gets null strings, which SysFreeString accepts.
    ExceptionInfo() : EXCEPINFO() {}
    // A copy would hold the same three strings, and both destructors would free them.
    ExceptionInfo(const ExceptionInfo&) = delete;
    ExceptionInfo& operator=(const ExceptionInfo&) = delete;
    ~ExceptionInfo()
    {
        SysFreeString(bstrSource);
        SysFreeString(bstrDescription);
        SysFreeString(bstrHelpFile);
    }
};

// Calls a real stream through ITypeInfo::Invoke on the library's description rather than through
// the stream's own IDispatch. This exercises what the library says about ids, invocation kinds and
// argument types, with the object's vtable at the other end.
class LateBindingTest : public TypeLibraryTest {
protected:
    void SetUp() override
    {
        TypeLibraryTest::SetUp();
        // The base set-up has to come first because FinalDescription reads m_pFinal.
        m_pInfo = FinalDescription(IID_IQuonStream);
        m_pStream = NewStream();
        ASSERT_TRUE(m_pInfo && m_pStream);
    }

    void TearDown() override
    {
        // The stream and the description go before the base class releases the libraries, the
        // reverse of the order in which they were obtained.
        m_pStream.Reset();
        m_pInfo.Reset();
        TypeLibraryTest::TearDown();
    }

    MEMBERID IdOf(const wchar_t* pszName) const
    {
        MEMBERID memid = MEMBERID_NIL;
        LPOLESTR psz = const_cast<LPOLESTR>(pszName);
        // A failed lookup is recorded without ending the test, and MEMBERID_NIL is returned.
        EXPECT_EQ(S_OK, m_pInfo->GetIDsOfNames(&psz, 1, &memid)) << pszName;
        return memid;
    }

    HRESULT Get(const wchar_t* pszName, UniqueVariant& result) const
    {
        // A plain property get takes no arguments, so the zeroed structure, with both counts 0, is
        // all it needs.
        DISPPARAMS none = {};
        ExceptionInfo exception;
        UINT uArgErr = 0;
        return m_pInfo->Invoke(m_pStream.Get(), IdOf(pszName), DISPATCH_PROPERTYGET, &none,
                               result.Put(), &exception, &uArgErr);
    }

    HRESULT Put(const wchar_t* pszName, LONG lValue) const
    {
        VARIANT arg;
        VariantInit(&arg);
        V_VT(&arg) = VT_I4;
        V_I4(&arg) = lValue;
        // Automation expects the new value of a property put as a named argument with the id
        // DISPID_PROPERTYPUT. The two counts of 1 in params therefore describe the same single
        // argument: one in total, and that one named.
        DISPID namedPut = DISPID_PROPERTYPUT;
        DISPPARAMS params = {&arg, &namedPut, 1, 1};
        ExceptionInfo exception;
        UINT uArgErr = 0;
        // A put yields no value, hence the null result pointer. The argument is a plain VT_I4 that
        // owns nothing, so it needs no VariantClear afterwards.
        return m_pInfo->Invoke(m_pStream.Get(), IdOf(pszName), DISPATCH_PROPERTYPUT, &params,
                               nullptr, &exception, &uArgErr);
    }

    ComPtr<ITypeInfo> m_pInfo;
    ComPtr<IQuonStream> m_pStream;
};

TEST_F(LateBindingTest, GetsPositionThroughTheLibrary)
{
    UniqueVariant position;
    ASSERT_EQ(S_OK, Get(L"Position", position));
    // The getter's retval is declared as long in the library, and Invoke delivers it as VT_I4.
    EXPECT_EQ(VT_I4, V_VT(position.Get()));
    EXPECT_EQ(0, V_I4(position.Get()));
}

TEST_F(LateBindingTest, PutsAndGetsFileModeThroughTheLibrary)
{
    // Values outside the enumeration are stored as they come.
    for (LONG lMode : {LONG(createUnique), LONG(createAlways), 7L}) {
        SCOPED_TRACE(lMode);
        ASSERT_EQ(S_OK, Put(L"FileMode", lMode));
        // The starting value 3 is not among the modes tried (2, 0 and 7), so a getter that wrote
        // nothing would be noticed.
        FileModeConstants mode = createOpen;
        EXPECT_EQ(S_OK, m_pStream->get_FileMode(&mode));
        EXPECT_EQ(lMode, static_cast<LONG>(mode));
        // The direct getter has shown that the put reached the object. Reading again through the
        // library checks the way back, where the enumeration arrives as a VT_I4.
        UniqueVariant read;
        ASSERT_EQ(S_OK, Get(L"FileMode", read));
        EXPECT_EQ(VT_I4, V_VT(read.Get()));
        EXPECT_EQ(lMode, V_I4(read.Get()));
    }
}

TEST_F(LateBindingTest, PutOfAReadOnlyPropertyFails)
{
    for (const wchar_t* pszName : {L"Size", L"UniqueName"}) {
        SCOPED_TRACE(testing::Message() << pszName);
        // The name itself resolves, since IdOf expects S_OK; the failure comes from Invoke, which
        // finds no function with that id and the put kind.
        EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Put(pszName, 5));
    }
    // Starting from -1 makes the 0 below a value that get_Size really wrote, and it shows that the
    // refused put of 5 changed nothing.
    LONG cbSize = -1;
    EXPECT_EQ(S_OK, m_pStream->get_Size(&cbSize));
    EXPECT_EQ(0, cbSize);
}

}  // namespace
}  // namespace quon::test
