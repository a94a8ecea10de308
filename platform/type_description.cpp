/*
 * Caches the functions of an ITypeInfo in a flat table, so that later lookups need not ask the
 * type info again. Build fills the table, and FindName and FindMember scan it in order. Reset
 * frees the names, the table and the held type info; Build begins with it and returns to it on
 * failure, so a partly filled table is never left behind.
 */
#include "type_description.h"

#include <cwchar>

#include "hresult.h"
#include "module_heap.h"

namespace quon {
namespace {

constexpr USHORT kNotPassedByCaller = PARAMFLAG_FRETVAL | PARAMFLAG_FLCID;

// Bits follow the caller's positions: for a BSTR, an optional long without a default and a retval,
// the count is 2 and the mask 0x2.
void DescribeParameters(const FUNCDESC& funcDesc, DispatchMember& member) noexcept
{
    member.cCallerParams = 0;
    member.fOptionalLongs = 0;
    for (SHORT i = 0; i < funcDesc.cParams; ++i) {
        const ELEMDESC& param = funcDesc.lprgelemdescParam[i];
        const USHORT flags = param.paramdesc.wParamFlags;
        if ((flags & kNotPassedByCaller) != 0) continue;
        const UINT iCaller = member.cCallerParams++;
        const bool fOptionalLong = (flags & PARAMFLAG_FOPT) != 0 &&
                                   (flags & PARAMFLAG_FHASDEFAULT) == 0 &&
                                   param.tdesc.vt == VT_I4;
        // A parameter at position 32 or later is still counted but gets no bit, since 1UL has 32
        // bits on Windows.
        if (fOptionalLong && iCaller < 32) member.fOptionalLongs |= 1UL << iCaller;
    }
}

}  // namespace

HRESULT TypeDescription::Build(ITypeInfo* pTypeInfo) noexcept
{
    Reset();
    m_pTypeInfo = pTypeInfo;
    TYPEATTR* pTypeAttr = nullptr;
    HRESULT hr = pTypeInfo->GetTypeAttr(&pTypeAttr);
    if (FAILED(hr)) {
        Reset();
        return hr;
    }
    const UINT cFuncs = pTypeAttr->cFuncs;
    pTypeInfo->ReleaseTypeAttr(pTypeAttr);

    // Room for at least one entry, so a type without functions never asks for zero bytes.
    m_pMembers = static_cast<DispatchMember*>(
        ModuleHeap::Allocate(sizeof(DispatchMember) * (cFuncs != 0 ? cFuncs : 1)));
    if (m_pMembers == nullptr) {
        Reset();
        return E_OUTOFMEMORY;
    }
    for (UINT i = 0; i < cFuncs && SUCCEEDED(hr); ++i) {
        FUNCDESC* pFuncDesc = nullptr;
        hr = pTypeInfo->GetFuncDesc(i, &pFuncDesc);
        if (FAILED(hr)) break;
        DispatchMember& member = m_pMembers[m_cMembers];
        member.memid = pFuncDesc->memid;
        member.invkind = pFuncDesc->invkind;
        member.bstrName = nullptr;
        DescribeParameters(*pFuncDesc, member);
        pTypeInfo->ReleaseFuncDesc(pFuncDesc);
        hr = pTypeInfo->GetDocumentation(member.memid, &member.bstrName, nullptr, nullptr,
                                         nullptr);
        // An entry counts only once its name is held, so Reset and the lookups never touch an
        // unfinished one.
        if (SUCCEEDED(hr)) ++m_cMembers;
    }
    if (FAILED(hr)) Reset();
    return hr;
}

void TypeDescription::Reset() noexcept
{
    for (UINT i = 0; i < m_cMembers; ++i) SysFreeString(m_pMembers[i].bstrName);
    ModuleHeap::Free(m_pMembers);
    m_pMembers = nullptr;
    m_cMembers = 0;
    if (m_pTypeInfo != nullptr) m_pTypeInfo->Release();
    m_pTypeInfo = nullptr;
}

bool TypeDescription::FindName(const wchar_t* pwszName, MEMBERID* pmemid) const noexcept
{
    for (UINT i = 0; i < m_cMembers; ++i) {
        const BSTR bstrName = m_pMembers[i].bstrName;
        if (bstrName != nullptr && std::wcscmp(bstrName, pwszName) == 0) {
            *pmemid = m_pMembers[i].memid;
            return true;
        }
    }
    return false;
}

const DispatchMember* TypeDescription::FindMember(MEMBERID memid, WORD wFlags) const noexcept
{
    for (UINT i = 0; i < m_cMembers; ++i) {
        const DispatchMember& member = m_pMembers[i];
        // INVOKEKIND values match the DISPATCH_* bits, which tells accessors sharing a memid
        // apart: wFlags 3 accepts a getter (2) but not a putter (4).
        if (member.memid == memid && (member.invkind & wFlags) != 0) return &member;
    }
    return nullptr;
}

}  // namespace quon
