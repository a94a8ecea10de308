/*
 * Rebuilds a loaded type library as a new file by reading it through ITypeLib and ITypeInfo and
 * writing each piece through the matching ICreateTypeLib2 and ICreateTypeInfo calls. Run drives
 * the work in a fixed order: library attributes, empty descriptions, their contents, the help
 * string check, layout, saving. Source and target descriptions share their index, and MapReference
 * relies on that to turn a type reference of the old library into one of the new. At records the
 * current position and Check prints it when a step fails, so the position must be set before the
 * calls it describes.
 */
#include "tools/typelib_copier.h"

#include <wrl/client.h>

#include <cstdio>
#include <memory>
#include <new>

#include "com/hresult.h"
#include "memory/raii.h"
#include "automation/type_description.h"

namespace quon::tools {
namespace {

using Microsoft::WRL::ComPtr;

// The elements are value-initialised, so pointers start null, flags false and descriptors zeroed.
// A count of 0 still allocates one element, and a null result means that memory ran out; callers
// have to test for it because nothing is thrown.
template <typename T>
std::unique_ptr<T[]> NewArray(size_t c) noexcept
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[c == 0 ? 1 : c]());
}

// A TYPEDESC chain (pointer and safe-array levels down to a base or user-defined type) whose
// user-defined references name descriptions of the new library.
class TypeDescCopy {
public:
    // Counts the final type as well as the levels above it: seven pointer or safe-array levels and
    // one base or user-defined type fill the eight nodes.
    static constexpr int kMaxDepth = 8;

    TypeDescCopy() noexcept = default;
    // The nodes point at each other inside this object, so a member-wise copy would still point
    // into the nodes of the original.
    TypeDescCopy(const TypeDescCopy&) = delete;
    TypeDescCopy& operator=(const TypeDescCopy&) = delete;

    // The root node may be copied by value into an ELEMDESC, but its lptdesc still points into
    // this object, which therefore has to outlive the call that reads the descriptor.
    const TYPEDESC& Get() const noexcept { return m_nodes[0]; }
    TYPEDESC& Node(int i) noexcept { return m_nodes[i]; }

private:
    TYPEDESC m_nodes[kMaxDepth] = {};
};

// Holds the state of one copy run. The source library and the help string table are borrowed
// without a reference or a copy, so both must stay alive until Run returns.
class LibraryCopier {
public:
    LibraryCopier(ITypeLib* pSource, const ValueHelpString* rgValueHelp, size_t cValueHelp) noexcept
        : m_pSource(pSource), m_rgValueHelp(rgValueHelp), m_cValueHelp(cValueHelp)
    {
    }

    HRESULT Run(SYSKIND syskind, const wchar_t* pszTarget) noexcept;

private:
    HRESULT CopyLibraryAttributes(SYSKIND syskind, const wchar_t* pszTarget) noexcept;
    HRESULT SourceDescription(UINT index, ComPtr<ITypeInfo>& pInfo) noexcept;
    HRESULT CreateDescription(UINT index) noexcept;
    HRESULT FillDescription(UINT index) noexcept;
    HRESULT CopyImplementedTypes(ITypeInfo* pSource, const TYPEATTR& attr,
                                 ICreateTypeInfo* pTarget) noexcept;
    HRESULT CopyFunction(ITypeInfo* pSource, ICreateTypeInfo* pTarget, UINT index) noexcept;
    HRESULT CopyFunctionNames(ITypeInfo* pSource, ICreateTypeInfo* pTarget, UINT index,
                              const FUNCDESC& func) noexcept;
    HRESULT CopyVariable(ITypeInfo* pSource, ICreateTypeInfo* pTarget, UINT index) noexcept;
    HRESULT CopyType(ITypeInfo* pSource, const TYPEDESC& source, ICreateTypeInfo* pTarget,
                     TypeDescCopy& copy) noexcept;
    HRESULT MapReference(ITypeInfo* pSource, HREFTYPE hrefSource, ICreateTypeInfo* pTarget,
                         HREFTYPE* phrefTarget) noexcept;
    // Not const, because a match also marks the entry as used for CheckEveryValueHelpUsed.
    const wchar_t* ValueHelp(const wchar_t* pszValueName) noexcept;
    HRESULT CheckEveryValueHelpUsed() const noexcept;

    // Passes hr through; a failure is reported on stderr with the step and where it happened.
    HRESULT Check(HRESULT hr, const char* pszStep) const noexcept;
    // Names where the copy is, for the messages of failing steps.
    void At(const wchar_t* pszType, const char* pszMemberKind = nullptr, UINT iMember = 0) noexcept
    {
        // The name is copied because the BSTR it comes from is freed before later steps report;
        // names longer than 127 characters are cut. The member kind is kept as a bare pointer, so
        // pass a string literal.
        lstrcpynW(m_szType, pszType != nullptr ? pszType : L"", ARRAYSIZE(m_szType));
        m_pszMemberKind = pszMemberKind;
        m_iMember = iMember;
    }

    ITypeLib* m_pSource;
    const ValueHelpString* m_rgValueHelp;
    size_t m_cValueHelp;
    // Runs parallel to m_rgValueHelp: element i tells whether some variable has taken help string
    // i.
    std::unique_ptr<bool[]> m_rgValueHelpUsed;
    // Identifies references that stay inside the source library. CopyLibraryAttributes sets it,
    // which has to happen before MapReference first compares against it.
    GUID m_sourceGuid = GUID_NULL;
    ComPtr<ICreateTypeLib2> m_pTarget;
    // The new library's descriptions, by the index of their source.
    std::unique_ptr<ComPtr<ICreateTypeInfo>[]> m_rgTargets;
    // The length of m_rgTargets, and the bound for an index that a reference yields.
    UINT m_cTargets = 0;

    wchar_t m_szType[128] = {};
    const char* m_pszMemberKind = nullptr;
    UINT m_iMember = 0;
};

// Also takes conditions that the caller has turned into an HRESULT, such as a failed allocation,
// so these are reported like failing COM calls. With the position set to variable 2 of a type
// named T, a failure reads "typelib_finisher: SetVarName failed on T, variable 2: 0x8002802B".
HRESULT LibraryCopier::Check(HRESULT hr, const char* pszStep) const noexcept
{
    if (FAILED(hr)) {
        fprintf(stderr, "typelib_finisher: %s failed", pszStep);
        if (m_szType[0] != L'\0') fprintf(stderr, " on %ls", m_szType);
        if (m_pszMemberKind != nullptr) fprintf(stderr, ", %s %u", m_pszMemberKind, m_iMember);
        fprintf(stderr, ": 0x%08lX\n", static_cast<unsigned long>(hr));
    }
    return hr;
}

HRESULT LibraryCopier::Run(SYSKIND syskind, const wchar_t* pszTarget) noexcept
{
    m_rgValueHelpUsed = NewArray<bool>(m_cValueHelp);
    m_cTargets = m_pSource->GetTypeInfoCount();
    m_rgTargets = NewArray<ComPtr<ICreateTypeInfo>>(m_cTargets);
    // Both arrays are tested before use, since the later steps index them without checking for
    // null.
    RETURN_IF_FAILED(Check(m_rgValueHelpUsed && m_rgTargets ? S_OK : E_OUTOFMEMORY, "allocation"));

    RETURN_IF_FAILED(CopyLibraryAttributes(syskind, pszTarget));
    // Every description exists before any is filled, so that references may point forward.
    for (UINT i = 0; i < m_cTargets; ++i) RETURN_IF_FAILED(CreateDescription(i));
    for (UINT i = 0; i < m_cTargets; ++i) RETURN_IF_FAILED(FillDescription(i));
    // Has to follow the filling, where CopyVariable marks the entries, and comes before the save
    // so that a misspelled value name stops the run before SaveAllChanges.
    RETURN_IF_FAILED(CheckEveryValueHelpUsed());
    // Layout waits until all descriptions are filled, because a description can depend on others,
    // such as its base interface, that stand later in the library.
    for (UINT i = 0; i < m_cTargets; ++i) {
        At(nullptr, "type description", i);
        RETURN_IF_FAILED(Check(m_rgTargets[i]->LayOut(), "LayOut"));
    }
    // Clears the position, or a failed save would be blamed on the last description laid out.
    At(nullptr);
    return Check(m_pTarget->SaveAllChanges(), "SaveAllChanges");
}

HRESULT LibraryCopier::CopyLibraryAttributes(SYSKIND syskind, const wchar_t* pszTarget) noexcept
{
    LibAttr attr;
    RETURN_IF_FAILED(Check(m_pSource->GetLibAttr(attr.Put(m_pSource)), "GetLibAttr"));
    // Kept as a member because attr ends with this method, while references are mapped much later.
    m_sourceGuid = attr->guid;
    UniqueBstr name, doc, helpFile;
    DWORD dwHelpContext = 0;
    RETURN_IF_FAILED(Check(m_pSource->GetDocumentation(MEMBERID_NIL, name.Put(), doc.Put(),
                                                       &dwHelpContext, helpFile.Put()),
                           "GetDocumentation of the library"));

    RETURN_IF_FAILED(Check(CreateTypeLib2(syskind, pszTarget, &m_pTarget), "CreateTypeLib2"));
    RETURN_IF_FAILED(Check(m_pTarget->SetName(name.Get()), "SetName"));
    RETURN_IF_FAILED(Check(m_pTarget->SetGuid(attr->guid), "SetGuid"));
    RETURN_IF_FAILED(
        Check(m_pTarget->SetVersion(attr->wMajorVerNum, attr->wMinorVerNum), "SetVersion"));
    RETURN_IF_FAILED(Check(m_pTarget->SetLcid(attr->lcid), "SetLcid"));
    // The documentation string and the help file are optional in a library; when the source has
    // none, the target's setting is left untouched.
    if (doc) RETURN_IF_FAILED(Check(m_pTarget->SetDocString(doc.Get()), "SetDocString"));
    if (helpFile) {
        RETURN_IF_FAILED(Check(m_pTarget->SetHelpFileName(helpFile.Get()), "SetHelpFileName"));
    }
    RETURN_IF_FAILED(Check(m_pTarget->SetHelpContext(dwHelpContext), "SetHelpContext"));
    return Check(m_pTarget->SetLibFlags(attr->wLibFlags), "SetLibFlags");
}

// The description to copy at index: a dual interface is copied from its interface half, which
// holds the vtable functions (its dispatch view is derived from it when the library is loaded).
HRESULT LibraryCopier::SourceDescription(UINT index, ComPtr<ITypeInfo>& pInfo) noexcept
{
    // The name is not known yet, so messages give the index until FillDescription sets the name.
    At(nullptr, "type description", index);
    RETURN_IF_FAILED(Check(m_pSource->GetTypeInfo(index, &pInfo), "GetTypeInfo"));
    TypeAttr attr;
    RETURN_IF_FAILED(Check(pInfo->GetTypeAttr(attr.Put(pInfo.Get())), "GetTypeAttr"));
    // Plain interfaces, enumerations, coclasses and dispinterfaces without the dual flag are
    // returned as they are. For a dual one, the index -1 passed below asks for the other half
    // instead of a numbered implemented type.
    if (attr->typekind != TKIND_DISPATCH || (attr->wTypeFlags & TYPEFLAG_FDUAL) == 0) return S_OK;
    HREFTYPE hrefInterface = 0;
    RETURN_IF_FAILED(Check(pInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &hrefInterface),
                           "GetRefTypeOfImplType(-1)"));
    ComPtr<ITypeInfo> pInterface;
    RETURN_IF_FAILED(Check(pInfo->GetRefTypeInfo(hrefInterface, &pInterface),
                           "GetRefTypeInfo of the interface half"));
    pInfo = pInterface;
    return S_OK;
}

// Creates an empty description with just a name and a kind. The kind is read from what
// SourceDescription returned, so a dual interface is created as TKIND_INTERFACE, not
// TKIND_DISPATCH.
HRESULT LibraryCopier::CreateDescription(UINT index) noexcept
{
    ComPtr<ITypeInfo> pSource;
    RETURN_IF_FAILED(SourceDescription(index, pSource));
    TypeAttr attr;
    RETURN_IF_FAILED(Check(pSource->GetTypeAttr(attr.Put(pSource.Get())), "GetTypeAttr"));
    RETURN_IF_FAILED(Check(attr->typekind == TKIND_MODULE ? E_NOTIMPL : S_OK,
                           "copying a module description (not supported)"));
    UniqueBstr name;
    RETURN_IF_FAILED(Check(pSource->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr,
                                                     nullptr),
                           "GetDocumentation"));
    // Run calls this with rising indexes and stops at the first failure, so the new library
    // numbers its descriptions like the source. MapReference depends on it when it looks up
    // m_rgTargets by a source index.
    RETURN_IF_FAILED(Check(m_pTarget->CreateTypeInfo(name.Get(), attr->typekind, &m_rgTargets[index]),
                           "CreateTypeInfo"));
    return S_OK;
}

// Resolves the source through SourceDescription again, so that the contents come from the same
// half of a dual interface that gave CreateDescription its kind.
HRESULT LibraryCopier::FillDescription(UINT index) noexcept
{
    ComPtr<ITypeInfo> pSource;
    RETURN_IF_FAILED(SourceDescription(index, pSource));
    // A borrowed pointer; m_rgTargets keeps the reference.
    ICreateTypeInfo* pTarget = m_rgTargets[index].Get();
    TypeAttr attr;
    RETURN_IF_FAILED(Check(pSource->GetTypeAttr(attr.Put(pSource.Get())), "GetTypeAttr"));
    UniqueBstr name, doc;
    DWORD dwHelpContext = 0;
    RETURN_IF_FAILED(Check(pSource->GetDocumentation(MEMBERID_NIL, name.Put(), doc.Put(),
                                                     &dwHelpContext, nullptr),
                           "GetDocumentation"));
    At(name.Get());

    RETURN_IF_FAILED(Check(pTarget->SetGuid(attr->guid), "SetGuid"));
    if (doc) RETURN_IF_FAILED(Check(pTarget->SetDocString(doc.Get()), "SetDocString"));
    RETURN_IF_FAILED(Check(pTarget->SetHelpContext(dwHelpContext), "SetHelpContext"));
    RETURN_IF_FAILED(
        Check(pTarget->SetVersion(attr->wMajorVerNum, attr->wMinorVerNum), "SetVersion"));
    RETURN_IF_FAILED(Check(pTarget->SetAlignment(attr->cbAlignment), "SetAlignment"));
    // An alias has its content in tdescAlias, which can refer to other descriptions and so needs
    // the same translation as a parameter type. The copy lives in this block until
    // SetTypeDescAlias has read it.
    if (attr->typekind == TKIND_ALIAS) {
        TypeDescCopy alias;
        RETURN_IF_FAILED(CopyType(pSource.Get(), attr->tdescAlias, pTarget, alias));
        RETURN_IF_FAILED(Check(pTarget->SetTypeDescAlias(const_cast<TYPEDESC*>(&alias.Get())),
                               "SetTypeDescAlias"));
    }
    RETURN_IF_FAILED(CopyImplementedTypes(pSource.Get(), *attr.Get(), pTarget));
    // After the implemented types: adding one can change the flags (Wine marks a coclass whose
    // interface is the library's first description as dispatchable).
    RETURN_IF_FAILED(Check(pTarget->SetTypeFlags(attr->wTypeFlags), "SetTypeFlags"));
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        At(name.Get(), "function", i);
        RETURN_IF_FAILED(CopyFunction(pSource.Get(), pTarget, i));
    }
    for (UINT i = 0; i < attr->cVars; ++i) {
        At(name.Get(), "variable", i);
        RETURN_IF_FAILED(CopyVariable(pSource.Get(), pTarget, i));
    }
    At(nullptr);
    return S_OK;
}

// For an interface this carries over the base interface, for a coclass the interfaces it offers. A
// reference handle has meaning just for the description that issued it, so each one is mapped
// before it is added at the same position.
HRESULT LibraryCopier::CopyImplementedTypes(ITypeInfo* pSource, const TYPEATTR& attr,
                                            ICreateTypeInfo* pTarget) noexcept
{
    for (UINT i = 0; i < attr.cImplTypes; ++i) {
        HREFTYPE hrefSource = 0, hrefTarget = 0;
        RETURN_IF_FAILED(Check(pSource->GetRefTypeOfImplType(i, &hrefSource), "GetRefTypeOfImplType"));
        RETURN_IF_FAILED(MapReference(pSource, hrefSource, pTarget, &hrefTarget));
        RETURN_IF_FAILED(Check(pTarget->AddImplType(i, hrefTarget), "AddImplType"));
        // The flags that mark an implemented interface as default or source belong to coclasses,
        // so other kinds are done once the reference is added.
        if (attr.typekind != TKIND_COCLASS) continue;
        INT implFlags = 0;
        RETURN_IF_FAILED(Check(pSource->GetImplTypeFlags(i, &implFlags), "GetImplTypeFlags"));
        RETURN_IF_FAILED(Check(pTarget->SetImplTypeFlags(i, implFlags), "SetImplTypeFlags"));
    }
    return S_OK;
}

HRESULT LibraryCopier::CopyFunction(ITypeInfo* pSource, ICreateTypeInfo* pTarget, UINT index) noexcept
{
    FuncDesc func;
    RETURN_IF_FAILED(Check(pSource->GetFuncDesc(index, func.Put(pSource)), "GetFuncDesc"));
    const UINT cParams = static_cast<UINT>(func->cParams);
    // Holds the nodes that the descriptors in rgParams point into, so both arrays must live until
    // AddFuncDesc has returned.
    auto rgParamTypes = NewArray<TypeDescCopy>(cParams);
    auto rgParams = NewArray<ELEMDESC>(cParams);
    RETURN_IF_FAILED(Check(rgParamTypes && rgParams ? S_OK : E_OUTOFMEMORY, "allocation"));

    // Flags, defaults and everything else stay as they are; only the types are re-pointed.
    FUNCDESC copy = *func.Get();
    for (UINT i = 0; i < cParams; ++i) {
        rgParams[i] = func->lprgelemdescParam[i];
        RETURN_IF_FAILED(CopyType(pSource, func->lprgelemdescParam[i].tdesc, pTarget, rgParamTypes[i]));
        rgParams[i].tdesc = rgParamTypes[i].Get();
    }
    // The copied FUNCDESC still points at the source's parameter array here; without this line
    // AddFuncDesc would read types whose handles belong to the source description.
    copy.lprgelemdescParam = rgParams.get();
    TypeDescCopy resultType;
    RETURN_IF_FAILED(CopyType(pSource, func->elemdescFunc.tdesc, pTarget, resultType));
    copy.elemdescFunc.tdesc = resultType.Get();
    RETURN_IF_FAILED(Check(pTarget->AddFuncDesc(index, &copy), "AddFuncDesc"));

    // Names, documentation and help context are addressed by function index, so the function must
    // have been added first.
    RETURN_IF_FAILED(CopyFunctionNames(pSource, pTarget, index, *func.Get()));
    UniqueBstr doc;
    DWORD dwHelpContext = 0;
    RETURN_IF_FAILED(Check(pSource->GetDocumentation(func->memid, nullptr, doc.Put(),
                                                     &dwHelpContext, nullptr),
                           "GetDocumentation"));
    if (doc) RETURN_IF_FAILED(Check(pTarget->SetFuncDocString(index, doc.Get()), "SetFuncDocString"));
    return Check(pTarget->SetFuncHelpContext(index, dwHelpContext), "SetFuncHelpContext");
}

// GetNames answers by member id with the names of the first function that has it. The accessors
// of one property share their id, so a later accessor (a put after its get) gets only the
// property's name: its parameter names are out of reach of ITypeInfo, and its value parameter
// carries no name by convention anyway.
HRESULT LibraryCopier::CopyFunctionNames(ITypeInfo* pSource, ICreateTypeInfo* pTarget, UINT index,
                                         const FUNCDESC& func) noexcept
{
    // Looks for an earlier function with the same member id and stops at the first one found. The
    // cost grows with the square of the function count.
    bool fFirstWithId = true;
    for (UINT i = 0; i < index && fFirstWithId; ++i) {
        FuncDesc earlier;
        RETURN_IF_FAILED(Check(pSource->GetFuncDesc(i, earlier.Put(pSource)), "GetFuncDesc"));
        fFirstWithId = earlier->memid != func.memid;
    }
    // One slot for the function's name and one for each parameter: a first function with 3
    // parameters asks for 4 names, while a put that follows its get asks for 1.
    const UINT cMaxNames = fFirstWithId ? static_cast<UINT>(func.cParams) + 1 : 1;
    auto rgNames = NewArray<BSTR>(cMaxNames);
    // GetNames fills a plain BSTR array and leaves the strings to the caller. The owners are
    // allocated before the call, so no failed allocation can strand strings already received;
    // rgNames keeps pointing at them for SetFuncAndParamNames.
    auto rgOwners = NewArray<UniqueBstr>(cMaxNames);
    RETURN_IF_FAILED(Check(rgNames && rgOwners ? S_OK : E_OUTOFMEMORY, "allocation"));
    UINT cNames = 0;
    RETURN_IF_FAILED(Check(pSource->GetNames(func.memid, rgNames.get(), cMaxNames, &cNames),
                           "GetNames"));
    for (UINT i = 0; i < cNames; ++i) rgOwners[i].Reset(rgNames[i]);
    // A successful call that returns no names is turned into an error, because the function would
    // otherwise go into the new library unnamed.
    RETURN_IF_FAILED(Check(cNames == 0 ? TYPE_E_ELEMENTNOTFOUND : S_OK, "GetNames (no name)"));
    return Check(pTarget->SetFuncAndParamNames(index, rgNames.get(), cNames),
                 "SetFuncAndParamNames");
}

HRESULT LibraryCopier::CopyVariable(ITypeInfo* pSource, ICreateTypeInfo* pTarget, UINT index) noexcept
{
    VarDesc var;
    RETURN_IF_FAILED(Check(pSource->GetVarDesc(index, var.Put(pSource)), "GetVarDesc"));
    // A shallow copy: the value of an enumeration constant is still reached through the source's
    // pointer, so var has to stay alive until AddVarDesc returns.
    VARDESC copy = *var.Get();
    TypeDescCopy type;
    RETURN_IF_FAILED(CopyType(pSource, var->elemdescVar.tdesc, pTarget, type));
    copy.elemdescVar.tdesc = type.Get();
    RETURN_IF_FAILED(Check(pTarget->AddVarDesc(index, &copy), "AddVarDesc"));

    UniqueBstr name, doc;
    DWORD dwHelpContext = 0;
    RETURN_IF_FAILED(Check(pSource->GetDocumentation(var->memid, name.Put(), doc.Put(),
                                                     &dwHelpContext, nullptr),
                           "GetDocumentation"));
    RETURN_IF_FAILED(Check(name ? S_OK : TYPE_E_ELEMENTNOTFOUND, "GetDocumentation (no name)"));
    RETURN_IF_FAILED(Check(pTarget->SetVarName(index, name.Get()), "SetVarName"));
    // A string from the table takes precedence over the source's own documentation. The lookup
    // goes by name alone, so it applies to a variable of any description, not just to enumeration
    // values.
    const wchar_t* pszDoc = ValueHelp(name.Get());
    if (pszDoc == nullptr) pszDoc = doc.Get();
    if (pszDoc != nullptr) {
        RETURN_IF_FAILED(Check(pTarget->SetVarDocString(index, const_cast<LPOLESTR>(pszDoc)),
                               "SetVarDocString"));
    }
    return Check(pTarget->SetVarHelpContext(index, dwHelpContext), "SetVarHelpContext");
}

// Walks the chain and rebuilds it in copy, one node per level. A pointer to a pointer to a
// user-defined type uses nodes 0 to 2: node 0 points to node 1, node 1 to node 2, and node 2
// receives the handle that MapReference obtains for pTarget.
HRESULT LibraryCopier::CopyType(ITypeInfo* pSource, const TYPEDESC& source, ICreateTypeInfo* pTarget,
                                TypeDescCopy& copy) noexcept
{
    const TYPEDESC* pLevel = &source;
    // The step to lptdesc runs just after the continue of the pointer and safe-array cases, the
    // ones in which that union member is valid.
    for (int i = 0; i < TypeDescCopy::kMaxDepth; ++i, pLevel = pLevel->lptdesc) {
        TYPEDESC& node = copy.Node(i);
        node = *pLevel;
        switch (pLevel->vt) {
        case VT_PTR:
        case VT_SAFEARRAY:
            // Tested before the address of the next node is taken: at i = 7 a further level would
            // need node 8, past the end of the array.
            RETURN_IF_FAILED(Check(i + 1 < TypeDescCopy::kMaxDepth ? S_OK : E_NOTIMPL,
                                   "copying a type (too many levels)"));
            node.lptdesc = &copy.Node(i + 1);
            continue;
        case VT_USERDEFINED:
            return MapReference(pSource, pLevel->hreftype, pTarget, &node.hreftype);
        case VT_CARRAY:
            // Such a type refers to a separate array descriptor with its own element type, which
            // the chain of nodes cannot hold, so the copy stops with an error.
            return Check(E_NOTIMPL, "copying a fixed-size array type (not supported)");
        default:
            return S_OK;
        }
    }
    return Check(E_NOTIMPL, "copying a type (too many levels)");
}

// A reference into the source library becomes a reference to the new description at the same
// index; a reference into another library (stdole2's IDispatch) is imported from there.
HRESULT LibraryCopier::MapReference(ITypeInfo* pSource, HREFTYPE hrefSource, ICreateTypeInfo* pTarget,
                                    HREFTYPE* phrefTarget) noexcept
{
    ComPtr<ITypeInfo> pReferenced;
    RETURN_IF_FAILED(Check(pSource->GetRefTypeInfo(hrefSource, &pReferenced), "GetRefTypeInfo"));
    ComPtr<ITypeLib> pContainer;
    UINT index = 0;
    RETURN_IF_FAILED(Check(pReferenced->GetContainingTypeLib(&pContainer, &index),
                           "GetContainingTypeLib"));
    LibAttr containerAttr;
    RETURN_IF_FAILED(Check(pContainer->GetLibAttr(containerAttr.Put(pContainer.Get())),
                           "GetLibAttr of a referenced library"));
    // The libraries are compared by GUID, not by interface pointer. Without this redirection the
    // new library would refer back to descriptions of the source.
    if (containerAttr->guid == m_sourceGuid) {
        RETURN_IF_FAILED(Check(index < m_cTargets ? S_OK : TYPE_E_ELEMENTNOTFOUND,
                               "finding a referenced description"));
        // Replaces the source's description in pReferenced with the new one, so the call below
        // serves both cases. The new description may still be empty at this point, which is enough
        // for a reference.
        RETURN_IF_FAILED(Check(m_rgTargets[index].As(&pReferenced), "QueryInterface(ITypeInfo)"));
    }
    return Check(pTarget->AddRefTypeInfo(pReferenced.Get(), phrefTarget), "AddRefTypeInfo");
}

// The comparison is case-sensitive and the first match wins. A second entry with the same name is
// therefore never marked as used and makes CheckEveryValueHelpUsed fail. The returned string
// belongs to the caller's table.
const wchar_t* LibraryCopier::ValueHelp(const wchar_t* pszValueName) noexcept
{
    for (size_t i = 0; i < m_cValueHelp; ++i) {
        if (lstrcmpW(m_rgValueHelp[i].pszValueName, pszValueName) == 0) {
            m_rgValueHelpUsed[i] = true;
            return m_rgValueHelp[i].pszHelpString;
        }
    }
    return nullptr;
}

// Goes through the whole table instead of stopping at the first unused entry, so one run lists all
// the names that matched nothing.
HRESULT LibraryCopier::CheckEveryValueHelpUsed() const noexcept
{
    HRESULT hr = S_OK;
    for (size_t i = 0; i < m_cValueHelp; ++i) {
        if (m_rgValueHelpUsed[i]) continue;
        fprintf(stderr, "typelib_finisher: no value named %ls for its help string\n",
                m_rgValueHelp[i].pszValueName);
        hr = TYPE_E_ELEMENTNOTFOUND;
    }
    return hr;
}

}  // namespace

// pSource is used without a null test, so it must be a loaded library. The result is the HRESULT
// of the first step that failed, or that of the final save.
HRESULT CopyTypeLibrary(ITypeLib* pSource, SYSKIND syskind, const wchar_t* pszTarget,
                        const ValueHelpString* rgValueHelp, size_t cValueHelp) noexcept
{
    LibraryCopier copier(pSource, rgValueHelp, cValueHelp);
    return copier.Run(syskind, pszTarget);
}

}  // namespace quon::tools
