#include "typelib_support.h"

#include <oleauto.h>

#include <gtest/gtest.h>

#include <sstream>

#include "automation/dispatch.h"
#include "memory/raii.h"
#include "automation/type_description.h"
#include "test_support.h"

namespace quon::test {
namespace {

// A null BSTR is a valid empty string and gives empty text. The stored length is used, so embedded
// nulls survive.
std::wstring TextOf(const UniqueBstr& bstr)
{
    return bstr ? std::wstring(bstr.Get(), SysStringLen(bstr.Get())) : std::wstring();
}

std::wstring Hex(unsigned long value)
{
    std::wostringstream text;
    text << L"0x" << std::hex << value;
    return text.str();
}

std::wstring GuidText(REFGUID guid)
{
    wchar_t sz[40] = {};
    StringFromGUID2(guid, sz, ARRAYSIZE(sz));
    return sz;
}

// VT_I4 and VT_INT get different words although they are the same size, so a change from one to
// the other shows in the text. Null means there is no word for the type, and TypeText then prints
// its number.
const wchar_t* BaseTypeName(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: return L"char";
    case VT_I2: return L"short";
    case VT_I4: return L"long";
    case VT_I8: return L"hyper";
    case VT_UI1: return L"BYTE";
    case VT_UI2: return L"USHORT";
    case VT_UI4: return L"ULONG";
    case VT_UI8: return L"UINT64";
    case VT_INT: return L"int";
    case VT_UINT: return L"UINT";
    case VT_R4: return L"float";
    case VT_R8: return L"double";
    case VT_CY: return L"CURRENCY";
    case VT_DATE: return L"DATE";
    case VT_BSTR: return L"BSTR";
    case VT_DISPATCH: return L"IDispatch*";
    case VT_UNKNOWN: return L"IUnknown*";
    case VT_ERROR: return L"SCODE";
    case VT_BOOL: return L"VARIANT_BOOL";
    case VT_VARIANT: return L"VARIANT";
    case VT_DECIMAL: return L"DECIMAL";
    case VT_VOID: return L"void";
    case VT_HRESULT: return L"HRESULT";
    case VT_LPSTR: return L"LPSTR";
    case VT_LPWSTR: return L"LPWSTR";
    default: return nullptr;
    }
}

// Each word brings its own leading space, so the result can be appended straight to a type.
// PARAMFLAG_FOUT with PARAMFLAG_FRETVAL gives " out retval"; no flags give an empty text.
std::wstring ParamFlagsText(USHORT wFlags)
{
    static const struct {
        USHORT wFlag;
        const wchar_t* pszWord;
    } kWords[] = {{PARAMFLAG_FIN, L"in"},         {PARAMFLAG_FOUT, L"out"},
                  {PARAMFLAG_FLCID, L"lcid"},     {PARAMFLAG_FRETVAL, L"retval"},
                  {PARAMFLAG_FOPT, L"optional"},  {PARAMFLAG_FHASDEFAULT, L"default"}};
    std::wstring text;
    for (const auto& word : kWords) {
        if (wFlags & word.wFlag) text += std::wstring(L" ") + word.pszWord;
    }
    // Bits with no word above are printed in hex: 0x41 gives " in flags 0x40". A flag added to
    // kWords must be added to this mask too, or it is printed twice.
    const USHORT wOther = wFlags & ~(PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FLCID |
                                     PARAMFLAG_FRETVAL | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
    if (wOther != 0) text += L" flags " + Hex(wOther);
    return text;
}

// The type number goes first because the text alone is ambiguous: a short 5 reads "vt2 5" and a
// long 5 reads "vt3 5". A value that cannot be converted to a string gives the number alone.
std::wstring VariantText(const VARIANT& value)
{
    UniqueVariant text;
    if (FAILED(VariantChangeType(text.Put(), const_cast<VARIANT*>(&value), 0, VT_BSTR))) {
        return L"vt" + std::to_wstring(V_VT(&value));
    }
    return L"vt" + std::to_wstring(V_VT(&value)) + L" " +
           std::wstring(V_BSTR(text.Get()), SysStringLen(V_BSTR(text.Get())));
}

std::wstring Joined(const std::vector<std::wstring>& parts, const wchar_t* pszSeparator)
{
    std::wstring text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? L"" : pszSeparator) + parts[i];
    return text;
}

// ITypeLib and ITypeInfo lend their documentation through methods of the same shape.
template <typename Owner>
Documentation DocumentationFrom(Owner* pOwner, MEMBERID memid)
{
    UniqueBstr name, doc, helpFile;
    Documentation result;
    pOwner->GetDocumentation(memid, name.Put(), doc.Put(), &result.dwHelpContext, helpFile.Put());
    result.name = TextOf(name);
    result.doc = TextOf(doc);
    result.helpFile = TextOf(helpFile);
    return result;
}

// The memid is printed signed, so the standard negative ids stay readable, such as -4 for
// _NewEnum. A FUNCDESC must go back to the ITypeInfo that lent it, so Put is given pInfo. A failed
// call still yields a line, which keeps later lines in their places.
std::wstring FunctionLine(ITypeInfo* pInfo, UINT index)
{
    FuncDesc func;
    if (FAILED(pInfo->GetFuncDesc(index, func.Put(pInfo)))) return L"GetFuncDesc failed";
    const Documentation doc = DocumentationOf(pInfo, func->memid);
    return L"function " + std::to_wstring(index) + L": " +
           Joined(NamesOf(pInfo, func->memid), L",") + L" memid " + std::to_wstring(func->memid) +
           L" invkind " + std::to_wstring(func->invkind) + L" funckind " +
           std::to_wstring(func->funckind) + L" callconv " + std::to_wstring(func->callconv) +
           L" vtable offset " + std::to_wstring(func->oVft) + L" params " +
           std::to_wstring(func->cParams) + L" optional " + std::to_wstring(func->cParamsOpt) +
           L" flags " + Hex(func->wFuncFlags) + L" returns " +
           TypeText(pInfo, func->elemdescFunc.tdesc) + ParamFlagsText(func->elemdescFunc.paramdesc.wParamFlags) +
           L" (" + SignatureText(pInfo, *func.Get()) + L") doc '" + doc.doc + L"' help context " +
           std::to_wstring(doc.dwHelpContext);
}

std::wstring VariableLine(ITypeInfo* pInfo, UINT index)
{
    VarDesc var;
    if (FAILED(pInfo->GetVarDesc(index, var.Put(pInfo)))) return L"GetVarDesc failed";
    const Documentation doc = DocumentationOf(pInfo, var->memid);
    std::wstring line = L"variable " + std::to_wstring(index) + L": " +
                        Joined(NamesOf(pInfo, var->memid), L",") + L" memid " +
                        Hex(static_cast<unsigned long>(var->memid)) + L" varkind " +
                        std::to_wstring(var->varkind) + L" flags " + Hex(var->wVarFlags) +
                        L" type " + TypeText(pInfo, var->elemdescVar.tdesc) + L" help context " +
                        std::to_wstring(doc.dwHelpContext);
    // lpvarValue and oInst share a union: the pointer is valid only for VAR_CONST, and for another
    // kind it would be an offset followed as an address.
    if (var->varkind == VAR_CONST) return line + L" value " + VariantText(*var->lpvarValue);
    return line + L" offset " + std::to_wstring(var->oInst);
}

}  // namespace

Microsoft::WRL::ComPtr<ITypeLib> LoadBuiltTypeLib(const char* pszUnixPath)
{
    const std::string path = WindowsPathOf(pszUnixPath);
    // Widens byte by byte, which holds for ASCII paths only.
    const std::wstring widePath(path.begin(), path.end());
    Microsoft::WRL::ComPtr<ITypeLib> pLib;
    // REGKIND_NONE loads the file without registering it. After a failure the expectation is
    // recorded and null is returned, so callers must be ready for null.
    EXPECT_EQ(S_OK, LoadTypeLibEx(widePath.c_str(), REGKIND_NONE, &pLib)) << path;
    return pLib;
}

// A dual interface has two descriptions, a dispinterface and a vtable interface; index -1 asks for
// the partner of the one given. The result is null for anything but a dual dispinterface, or when
// a lookup fails.
Microsoft::WRL::ComPtr<ITypeInfo> InterfaceHalf(ITypeInfo* pDispatchView)
{
    Microsoft::WRL::ComPtr<ITypeInfo> pInterface;
    TypeAttr attr;
    if (FAILED(pDispatchView->GetTypeAttr(attr.Put(pDispatchView)))) return pInterface;
    if (attr->typekind != TKIND_DISPATCH || (attr->wTypeFlags & TYPEFLAG_FDUAL) == 0) return pInterface;
    HREFTYPE href = 0;
    if (SUCCEEDED(pDispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &href))) {
        pDispatchView->GetRefTypeInfo(href, &pInterface);
    }
    return pInterface;
}

Documentation DocumentationOf(ITypeLib* pLib)
{
    // MEMBERID_NIL is -1, which ITypeLib takes to mean the library itself and not the index of one
    // of its types.
    return DocumentationFrom(pLib, MEMBERID_NIL);
}

Documentation DocumentationOf(ITypeInfo* pInfo, MEMBERID memid)
{
    return DocumentationFrom(pInfo, memid);
}

// The member's own name comes first, then those of its parameters; with room for 32, names past
// the 31st parameter are left out. The BSTRs belong to the caller, so the loop hands each one to a
// UniqueBstr.
std::vector<std::wstring> NamesOf(ITypeInfo* pInfo, MEMBERID memid)
{
    constexpr UINT kMaxNames = 32;
    BSTR rgNames[kMaxNames] = {};
    UINT cNames = 0;
    std::vector<std::wstring> names;
    if (FAILED(pInfo->GetNames(memid, rgNames, kMaxNames, &cNames))) return names;
    for (UINT i = 0; i < cNames; ++i) {
        UniqueBstr name(rgNames[i]);
        names.push_back(TextOf(name));
    }
    return names;
}

// Works from the outside in: a VT_PTR to a VT_PTR to a user type IFoo recurses twice and gives
// "IFoo**". A C array loses its bounds, so arrays of different lengths look alike. A hreftype has
// meaning only to the type info that holds it, so pInfo must be that one.
std::wstring TypeText(ITypeInfo* pInfo, const TYPEDESC& type)
{
    switch (type.vt) {
    case VT_PTR: return TypeText(pInfo, *type.lptdesc) + L"*";
    case VT_SAFEARRAY: return L"SAFEARRAY(" + TypeText(pInfo, *type.lptdesc) + L")";
    case VT_CARRAY: return TypeText(pInfo, type.lpadesc->tdescElem) + L"[]";
    case VT_USERDEFINED: {
        Microsoft::WRL::ComPtr<ITypeInfo> pReferenced;
        if (FAILED(pInfo->GetRefTypeInfo(type.hreftype, &pReferenced))) return L"<unresolved>";
        return DocumentationOf(pReferenced.Get()).name;
    }
    default: {
        const wchar_t* pszName = BaseTypeName(type.vt);
        return pszName != nullptr ? pszName : L"vt" + std::to_wstring(type.vt);
    }
    }
}

std::wstring SignatureText(ITypeInfo* pInfo, const FUNCDESC& func)
{
    std::vector<std::wstring> params;
    for (SHORT i = 0; i < func.cParams; ++i) {
        const ELEMDESC& param = func.lprgelemdescParam[i];
        std::wstring text = TypeText(pInfo, param.tdesc) + ParamFlagsText(param.paramdesc.wParamFlags);
        if ((param.paramdesc.wParamFlags & PARAMFLAG_FHASDEFAULT) != 0) {
            text += param.paramdesc.pparamdescex != nullptr
                        ? L" = " + VariantText(param.paramdesc.pparamdescex->varDefaultValue)
                        : std::wstring(L" = (none)");
        }
        params.push_back(text);
    }
    return Joined(params, L", ");
}

std::vector<std::wstring> DescribeLibrary(ITypeLib* pLib)
{
    LibAttr attr;
    if (FAILED(pLib->GetLibAttr(attr.Put(pLib)))) return {L"GetLibAttr failed"};
    const Documentation doc = DocumentationOf(pLib);
    return {L"guid " + GuidText(attr->guid),
            L"lcid " + Hex(attr->lcid),
            L"syskind " + std::to_wstring(attr->syskind),
            L"version " + std::to_wstring(attr->wMajorVerNum) + L"." + std::to_wstring(attr->wMinorVerNum),
            L"flags " + Hex(attr->wLibFlags),
            L"name " + doc.name,
            L"doc " + doc.doc,
            L"help context " + std::to_wstring(doc.dwHelpContext),
            L"help file " + doc.helpFile,
            L"descriptions " + std::to_wstring(pLib->GetTypeInfoCount())};
}

std::vector<std::wstring> DescribeTypeInfo(ITypeInfo* pInfo)
{
    TypeAttr attr;
    if (FAILED(pInfo->GetTypeAttr(attr.Put(pInfo)))) return {L"GetTypeAttr failed"};
    const Documentation doc = DocumentationOf(pInfo);
    std::vector<std::wstring> lines = {
        L"name " + doc.name,
        L"doc " + doc.doc,
        L"help context " + std::to_wstring(doc.dwHelpContext),
        L"help file " + doc.helpFile,
        L"guid " + GuidText(attr->guid),
        L"kind " + std::to_wstring(attr->typekind),
        L"flags " + Hex(attr->wTypeFlags),
        L"version " + std::to_wstring(attr->wMajorVerNum) + L"." + std::to_wstring(attr->wMinorVerNum),
        L"lcid " + Hex(attr->lcid),
        L"functions " + std::to_wstring(attr->cFuncs),
        L"variables " + std::to_wstring(attr->cVars),
        L"implemented types " + std::to_wstring(attr->cImplTypes),
        L"vtable size " + std::to_wstring(attr->cbSizeVft),
        L"alignment " + std::to_wstring(attr->cbAlignment),
    };
    // Wine's library writer sizes every enumeration as a pointer; widl sizes it as an int. The
    // two agree on 32-bit only. Automation passes enumeration values as VT_I4 either way.
    if (attr->typekind != TKIND_ENUM) {
        lines.push_back(L"instance size " + std::to_wstring(attr->cbSizeInstance));
    }
    if (attr->typekind == TKIND_ALIAS) lines.push_back(L"alias of " + TypeText(pInfo, attr->tdescAlias));
    // The vtable partner of a dual interface sits at index -1, outside this range, so it is not
    // listed here; InterfaceHalf finds it.
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
        HREFTYPE href = 0;
        INT implFlags = 0;
        Microsoft::WRL::ComPtr<ITypeInfo> pImplemented;
        pInfo->GetRefTypeOfImplType(i, &href);
        pInfo->GetImplTypeFlags(i, &implFlags);
        const bool fResolved = SUCCEEDED(pInfo->GetRefTypeInfo(href, &pImplemented));
        lines.push_back(L"implements " + std::to_wstring(i) + L": " +
                        (fResolved ? DocumentationOf(pImplemented.Get()).name : L"<unresolved>") +
                        L" flags " + Hex(static_cast<unsigned long>(implFlags)));
    }
    for (UINT i = 0; i < attr->cFuncs; ++i) lines.push_back(FunctionLine(pInfo, i));
    for (UINT i = 0; i < attr->cVars; ++i) lines.push_back(VariableLine(pInfo, i));
    return lines;
}

// The process id in the key name keeps parallel test processes apart. The override holds for the
// whole process, and reads of HKEY_CLASSES_ROOT see only this key too. Two of these objects must
// not live at once: the first to go would end the redirection for both.
ScratchTypeLibRegistration::ScratchTypeLibRegistration()
{
    m_keyName = "Software\\QuonUnitTests-" + std::to_string(GetCurrentProcessId());
    RegCreateKeyExA(HKEY_CURRENT_USER, m_keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &m_hKey, nullptr);
    RegOverridePredefKey(HKEY_CLASSES_ROOT, m_hKey);
}

// The order matters: the type info cache is emptied while the registration still exists, the
// override is lifted before the key behind it is closed, and the tree is deleted last, when this
// object no longer holds it open.
ScratchTypeLibRegistration::~ScratchTypeLibRegistration()
{
    TypeInfoCache::ReleaseAll();
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegCloseKey(m_hKey);
    RegDeleteTreeA(HKEY_CURRENT_USER, m_keyName.c_str());
}

// Loading and registering are separate steps, so the entries name exactly the path passed here.
// The result is that of the first step to fail. The path is not const because RegisterTypeLib
// takes a writable pointer.
HRESULT ScratchTypeLibRegistration::Register()
{
    const std::string path = WindowsPathOf(QUON_TYPELIB);
    std::wstring widePath(path.begin(), path.end());
    Microsoft::WRL::ComPtr<ITypeLib> pTypeLib;
    HRESULT hr = LoadTypeLibEx(widePath.c_str(), REGKIND_NONE, &pTypeLib);
    if (SUCCEEDED(hr)) hr = RegisterTypeLib(pTypeLib.Get(), &widePath[0], nullptr);
    return hr;
}

}  // namespace quon::test
