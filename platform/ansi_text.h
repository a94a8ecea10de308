#pragma once
// Text in the system ANSI code page: an owned, null-terminated string on the module heap, and
// the conversions to and from BSTR that the objects use for paths and messages.
#include <windows.h>
#include <oleauto.h>

namespace quon {

class AnsiString {
public:
    AnsiString() noexcept = default;
    AnsiString(const AnsiString&) = delete;
    AnsiString& operator=(const AnsiString&) = delete;
    ~AnsiString() { Clear(); }

    // The ANSI form (CP_ACP, the code page's default character for every character it lacks,
    // with no closest fit) of the UTF-16 text up to its first null character; a null text gives
    // the empty string. False when memory runs out, the string then being empty.
    bool AssignWide(const wchar_t* pwsz) noexcept;
    // A copy of an ANSI string. False when memory runs out, the string then being empty.
    bool Assign(const char* psz) noexcept;
    void Clear() noexcept;
    // Hands ownership of the other string's text to this one.
    void Swap(AnsiString& other) noexcept;

    const char* Get() const noexcept { return m_psz != nullptr ? m_psz : ""; }
    int Length() const noexcept { return m_cch; }
    bool IsEmpty() const noexcept { return m_cch == 0; }

private:
    char* m_psz = nullptr;
    int m_cch = 0;
};

// A new BSTR from cch ANSI bytes (MultiByteToWideChar, CP_ACP, no flags); null when memory runs
// out. Zero bytes give the empty string, not null.
BSTR AnsiToBstr(const char* pch, int cch) noexcept;
inline BSTR AnsiToBstr(const char* psz) noexcept { return AnsiToBstr(psz, lstrlenA(psz)); }

}  // namespace quon
