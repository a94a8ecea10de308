/*
 * Keeps one heap block and its length in step: Assign copies into a new block and passes it to
 * Adopt, and replaced text is released through Clear.
 */
#include "text/wide_string.h"

#include <cstring>

#include "memory/module_heap.h"

namespace quon {

bool WideString::Assign(const wchar_t* pwch, size_t cch) noexcept
{
    // The old text goes first, so pwch must not point into it.
    Clear();
    if (cch == 0) return true;
    auto* pwszCopy = static_cast<wchar_t*>(ModuleHeap::Allocate((cch + 1) * sizeof(wchar_t)));
    if (pwszCopy == nullptr) return false;
    CopyMemory(pwszCopy, pwch, cch * sizeof(wchar_t));
    pwszCopy[cch] = L'\0';
    Adopt(pwszCopy, cch);
    return true;
}

void WideString::Adopt(wchar_t* pwsz, size_t cch) noexcept
{
    // The block passed in must not be the one already held, which is freed here.
    Clear();
    m_pwsz = pwsz;
    m_cch = cch;
}

void WideString::Clear() noexcept
{
    ModuleHeap::Free(m_pwsz);
    m_pwsz = nullptr;
    m_cch = 0;
}

bool WideString::IsIdenticalTo(const WideString& other) const noexcept
{
    // Equal lengths keep memcmp inside both blocks.
    return m_cch == other.m_cch &&
           (m_cch == 0 || memcmp(m_pwsz, other.m_pwsz, m_cch * sizeof(wchar_t)) == 0);
}

void WideString::Swap(WideString& other) noexcept
{
    wchar_t* const pwsz = m_pwsz;
    const size_t cch = m_cch;
    m_pwsz = other.m_pwsz;
    m_cch = other.m_cch;
    other.m_pwsz = pwsz;
    other.m_cch = cch;
}

}  // namespace quon
