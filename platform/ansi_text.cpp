#include "ansi_text.h"

#include "automation_alloc.h"
#include "module_heap.h"

namespace quon {

bool AnsiString::AssignWide(const wchar_t* pwsz) noexcept
{
    Clear();
    if (pwsz == nullptr || *pwsz == L'\0') return true;
    const int cch = WideCharToMultiByte(CP_ACP, 0, pwsz, -1, nullptr, 0, nullptr, nullptr);
    if (cch <= 1) return true;
    auto* psz = static_cast<char*>(ModuleHeap::Allocate(static_cast<size_t>(cch)));
    if (psz == nullptr) return false;
    WideCharToMultiByte(CP_ACP, 0, pwsz, -1, psz, cch, nullptr, nullptr);
    psz[cch - 1] = '\0';
    m_psz = psz;
    m_cch = lstrlenA(psz);
    return true;
}

bool AnsiString::Assign(const char* psz) noexcept
{
    Clear();
    const int cch = psz != nullptr ? lstrlenA(psz) : 0;
    if (cch == 0) return true;
    auto* pszCopy = static_cast<char*>(ModuleHeap::Allocate(static_cast<size_t>(cch) + 1));
    if (pszCopy == nullptr) return false;
    CopyMemory(pszCopy, psz, static_cast<size_t>(cch) + 1);
    m_psz = pszCopy;
    m_cch = cch;
    return true;
}

void AnsiString::Clear() noexcept
{
    ModuleHeap::Free(m_psz);
    m_psz = nullptr;
    m_cch = 0;
}

void AnsiString::Swap(AnsiString& other) noexcept
{
    char* psz = m_psz;
    const int cch = m_cch;
    m_psz = other.m_psz;
    m_cch = other.m_cch;
    other.m_psz = psz;
    other.m_cch = cch;
}

BSTR AnsiToBstr(const char* pch, int cch) noexcept
{
    if (pch == nullptr || cch <= 0) return AllocStringLen(nullptr, 0);
    const int cwch = MultiByteToWideChar(CP_ACP, 0, pch, cch, nullptr, 0);
    BSTR bstr = AllocStringLen(nullptr, static_cast<UINT>(cwch > 0 ? cwch : 0));
    if (bstr != nullptr && cwch > 0) MultiByteToWideChar(CP_ACP, 0, pch, cch, bstr, cwch);
    return bstr;
}

}  // namespace quon
