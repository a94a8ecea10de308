#include "automation/dispatch_description.h"

#include "com/hresult.h"
#include "memory/module_heap.h"
#include "automation/type_description.h"

namespace quon {
namespace {

constexpr USHORT kNotPassedByCaller = PARAMFLAG_FRETVAL | PARAMFLAG_FLCID;

void DescribeParameters(const FUNCDESC& funcDesc, DispatchMember& member) noexcept
{
    member.cCallerParams = 0;
    member.fOptionalLongs = 0;
    member.fDefaultLongs = 0;
    member.fVariants = 0;
    member.fStrings = 0;
    for (SHORT i = 0; i < funcDesc.cParams; ++i) {
        const ELEMDESC& param = funcDesc.lprgelemdescParam[i];
        const USHORT flags = param.paramdesc.wParamFlags;
        if ((flags & kNotPassedByCaller) != 0) continue;
        const UINT iCaller = member.cCallerParams++;
        const bool fOptionalLong = (flags & PARAMFLAG_FOPT) != 0 &&
                                   (flags & PARAMFLAG_FHASDEFAULT) == 0 &&
                                   param.tdesc.vt == VT_I4;
        if (fOptionalLong && iCaller < 32) member.fOptionalLongs |= 1UL << iCaller;
        const bool fDefaultLong = (flags & PARAMFLAG_FHASDEFAULT) != 0 && param.tdesc.vt == VT_I4;
        if (fDefaultLong && iCaller < 32) member.fDefaultLongs |= 1UL << iCaller;
        const bool fVariant = param.tdesc.vt == VT_VARIANT ||
                              (param.tdesc.vt == VT_PTR && param.tdesc.lptdesc != nullptr &&
                               param.tdesc.lptdesc->vt == VT_VARIANT);
        if (fVariant && iCaller < 32) member.fVariants |= 1UL << iCaller;
        if (param.tdesc.vt == VT_BSTR && iCaller < 32) member.fStrings |= 1UL << iCaller;
    }
}

}  // namespace

HRESULT DispatchDescription::Build(ITypeInfo* pTypeInfo) noexcept
{
    Reset();
    m_pTypeInfo = pTypeInfo;
    const HRESULT hr = BuildMembers();
    if (FAILED(hr)) Reset();
    return hr;
}

HRESULT DispatchDescription::BuildMembers() noexcept
{
    UINT cFuncs = 0;
    {
        TypeAttr typeAttr;
        RETURN_IF_FAILED(m_pTypeInfo->GetTypeAttr(typeAttr.Put(m_pTypeInfo)));
        cFuncs = typeAttr->cFuncs;
    }
    m_pMembers = static_cast<DispatchMember*>(
        ModuleHeap::Allocate(sizeof(DispatchMember) * (cFuncs != 0 ? cFuncs : 1)));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, m_pMembers);
    for (UINT i = 0; i < cFuncs; ++i) {
        DispatchMember& member = m_pMembers[i];
        {
            FuncDesc funcDesc;
            RETURN_IF_FAILED(m_pTypeInfo->GetFuncDesc(i, funcDesc.Put(m_pTypeInfo)));
            member.memid = funcDesc->memid;
            member.invkind = funcDesc->invkind;
            member.bstrName = nullptr;
            member.fInherited = false;
            DescribeParameters(*funcDesc.Get(), member);
        }
        member.direct = DirectCall();
        ++m_cMembers;
        RETURN_IF_FAILED(m_pTypeInfo->GetDocumentation(member.memid, &member.bstrName, nullptr,
                                                       nullptr, nullptr));
    }
    for (UINT i = m_cMembers; i-- > 0;) {
        const ULONG iIndex = IndexOf(m_pMembers[i].memid);
        if (iIndex < kIndexed && i < kNone) {
            m_iFirstOf[iIndex] = static_cast<BYTE>(i);
        }
    }
    return DescribeDirectCalls();
}

HRESULT DispatchDescription::DescribeDirectCalls() noexcept
{
    HREFTYPE hHalf = 0;
    Microsoft::WRL::ComPtr<ITypeInfo> pHalf;
    // A description that is not a dual interface's dispatch view has no members to call directly.
    if (FAILED(m_pTypeInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &hHalf)) ||
        FAILED(m_pTypeInfo->GetRefTypeInfo(hHalf, &pHalf))) {
        return S_OK;
    }
    // Each interface half lists its own functions only: those of the dual interfaces it derives
    // from are in theirs, with their slots in the same vtable, and a member of the dispatch view
    // that none of them lists comes from IUnknown or IDispatch.
    for (UINT j = 0; j < m_cMembers; ++j) m_pMembers[j].fInherited = true;
    while (pHalf != nullptr) {
        RETURN_IF_FAILED(DescribeDirectCallsOf(pHalf.Get()));
        Microsoft::WRL::ComPtr<ITypeInfo> pBase;
        HREFTYPE hBase = 0;
        TypeAttr baseAttr;
        if (FAILED(pHalf->GetRefTypeOfImplType(0, &hBase)) ||
            FAILED(pHalf->GetRefTypeInfo(hBase, &pBase)) ||
            FAILED(pBase->GetTypeAttr(baseAttr.Put(pBase.Get()))) ||
            (baseAttr->wTypeFlags & TYPEFLAG_FDUAL) == 0) {
            break;  // IDispatch, whose members are the dispatch layer's own
        }
        pHalf = pBase;
    }
    return S_OK;
}

HRESULT DispatchDescription::DescribeDirectCallsOf(ITypeInfo* pHalf) noexcept
{
    UINT cFuncs = 0;
    {
        TypeAttr typeAttr;
        RETURN_IF_FAILED(pHalf->GetTypeAttr(typeAttr.Put(pHalf)));
        cFuncs = typeAttr->cFuncs;
    }
    for (UINT i = 0; i < cFuncs; ++i) {
        FuncDesc funcDesc;
        RETURN_IF_FAILED(pHalf->GetFuncDesc(i, funcDesc.Put(pHalf)));
        for (UINT j = 0; j < m_cMembers; ++j) {
            DispatchMember& member = m_pMembers[j];
            if (member.memid != funcDesc->memid || member.invkind != funcDesc->invkind) continue;
            member.fInherited = false;
            DescribeDirectCall(pHalf, *funcDesc.Get(), &member.direct);
            // Restricted members are left to the description, as are any whose shape disagrees
            // with what the dispatch view says a caller passes.
            if ((funcDesc->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0 ||
                member.direct.cParams != member.cCallerParams) {
                member.direct.fCallable = false;
            }
        }
    }
    return S_OK;
}

void DispatchDescription::Reset() noexcept
{
    for (UINT i = 0; i < m_cMembers; ++i) SysFreeString(m_pMembers[i].bstrName);
    ModuleHeap::Free(m_pMembers);
    m_pMembers = nullptr;
    m_cMembers = 0;
    for (BYTE& iFirst : m_iFirstOf) iFirst = kNone;
    if (m_pTypeInfo != nullptr) m_pTypeInfo->Release();
    m_pTypeInfo = nullptr;
}

namespace {

wchar_t FoldAscii(wchar_t ch) noexcept
{
    return ch >= L'A' && ch <= L'Z' ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

// Equal but for the case of ASCII letters; false when either holds a character beyond ASCII.
bool EqualAsciiCaseBlind(const wchar_t* pwszA, const wchar_t* pwszB) noexcept
{
    for (;; ++pwszA, ++pwszB) {
        if (*pwszA >= 0x80 || *pwszB >= 0x80) return false;
        if (FoldAscii(*pwszA) != FoldAscii(*pwszB)) return false;
        if (*pwszA == L'\0') return true;
    }
}

}  // namespace

bool DispatchDescription::FindName(const wchar_t* pwszName, MEMBERID* pmemid) const noexcept
{
    for (UINT i = 0; i < m_cMembers; ++i) {
        const BSTR bstrName = m_pMembers[i].bstrName;
        if (bstrName != nullptr && EqualAsciiCaseBlind(bstrName, pwszName)) {
            *pmemid = m_pMembers[i].memid;
            return true;
        }
    }
    return false;
}

const DispatchMember* DispatchDescription::FindMember(MEMBERID memid, WORD wFlags) const noexcept
{
    UINT iFirst = 0;
    const ULONG iIndex = IndexOf(memid);
    if (iIndex < kIndexed) {
        iFirst = m_iFirstOf[iIndex];
        if (iFirst == kNone) return nullptr;
    }
    for (UINT i = iFirst; i < m_cMembers; ++i) {
        const DispatchMember& member = m_pMembers[i];
        if (member.memid == memid && (member.invkind & wFlags) != 0) return &member;
    }
    return nullptr;
}

}  // namespace quon
