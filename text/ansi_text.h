#pragma once
// Text in a code page: the conversions of stream text, and the one to BSTR from the system ANSI
// code page that the objects use for messages.
#include <windows.h>
#include <oleauto.h>

namespace quon {

// Stream text between UTF-16 and a code page (the objects pass CP_ACP; tests name others). The
// results are exactly those of one WideCharToMultiByte call over the whole text with no flags
// and "?" for every character the code page lacks (none for UTF-8), or of one
// MultiByteToWideChar call with no flags: invalid sequences and unpaired surrogates get the same
// replacements. Only the text between runs of ASCII characters goes through those functions;
// the runs are copied directly, as 0x00-0x7F stand for themselves in every ANSI code page.
//
// Bytes in the code page form of cch UTF-16 units; 0 for no units and when the form would pass
// INT_MAX bytes.
int AnsiLength(UINT cp, const wchar_t* pwch, int cch) noexcept;
// Writes the code page form of cch units to pch, which holds cb = AnsiLength(...) bytes (or
// more); returns the bytes written, -1 when the room was too small (what it holds is then cut).
int WideToAnsi(UINT cp, const wchar_t* pwch, int cch, char* pch, int cb) noexcept;
// UTF-16 units that cb bytes in the code page become; 0 for no bytes and on failure.
int WideLengthOfAnsi(UINT cp, const char* pch, int cb) noexcept;
// Writes the UTF-16 form of cb bytes to pwch, which holds cch = WideLengthOfAnsi(...) units (or
// more: never more units than bytes); returns the units written, -1 when the room was too small.
int AnsiToWide(UINT cp, const char* pch, int cb, wchar_t* pwch, int cch) noexcept;

// A new BSTR from cch ANSI bytes (MultiByteToWideChar, CP_ACP, no flags); null when memory runs
// out. Zero bytes give the empty string, not null.
BSTR AnsiToBstr(const char* pch, int cch) noexcept;
inline BSTR AnsiToBstr(const char* psz) noexcept { return AnsiToBstr(psz, lstrlenA(psz)); }

}  // namespace quon
