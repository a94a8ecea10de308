#pragma once
// An owned, null-terminated UTF-16 string on the module heap.
#include <windows.h>
#include <cstddef>

namespace quon {

class WideString {
public:
    WideString() noexcept = default;
    WideString(const WideString&) = delete;
    WideString& operator=(const WideString&) = delete;
    ~WideString() { Clear(); }

    // A copy of cch units (which the string then holds, nulls included) followed by a null.
    // False when memory runs out, the string then being empty.
    bool Assign(const wchar_t* pwch, size_t cch) noexcept;
    // Takes over a block of the module heap holding cch units and a null after them.
    void Adopt(wchar_t* pwsz, size_t cch) noexcept;
    void Clear() noexcept;
    // Hands ownership of the other string's text to this one.
    void Swap(WideString& other) noexcept;

    const wchar_t* Get() const noexcept { return m_pwsz != nullptr ? m_pwsz : L""; }
    size_t Length() const noexcept { return m_cch; }
    // The same units in the same order: ordinal, letter case told apart.
    bool IsIdenticalTo(const WideString& other) const noexcept;

private:
    wchar_t* m_pwsz = nullptr;
    size_t m_cch = 0;
};

}  // namespace quon
