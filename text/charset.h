#pragma once
// Charsets that stream text can be held in: a name resolved, case-blind, through the platform's
// charset database (MLang) or a built-in table, to a code page, the kind of bytes it makes and
// the name it reads back under.
#include <windows.h>

namespace quon {

enum class CharsetKind : unsigned char {
    CodePage,  // a single- or double-byte code page (CP_ACP for the system's), through ansi_text
    Utf8,
    Utf16Le,
    Utf16Be,
};

// The longest name a charset reads back under (the database's own limit), its null included.
constexpr int kCharsetNameRoom = 50;

struct Charset {
    UINT cp = CP_ACP;
    CharsetKind kind = CharsetKind::CodePage;
    wchar_t wszName[kCharsetNameRoom] = {};

    bool IsUnicode() const noexcept { return kind != CharsetKind::CodePage; }
    // Bytes of one UTF-16 unit in the data: 2 for UTF-16, 1 otherwise.
    int UnitBytes() const noexcept { return kind == CharsetKind::Utf16Le || kind == CharsetKind::Utf16Be ? 2 : 1; }
};

// The system ANSI code page (CP_ACP, or UTF-8 where that is the system's), read back under its
// charset name (e.g. "windows-1252").
Charset DefaultCharset() noexcept;

// The charset named by cch units at pwch, case-blind: first the database, then the built-in
// table (utf-8, utf-16, utf-16le, unicode, utf-16be, unicodefffe, us-ascii, ansi). False, with
// *pCharset unchanged, for a name that neither knows, for a code page the system cannot convert,
// and for one whose characters are not delimited by their bytes alone: stateful code pages
// (iso-2022-*, utf-7) and any other with characters of more than two bytes apart from UTF-8.
// The database is asked through an object made in the caller's apartment for this call only;
// without COM on the thread only the table answers.
bool ResolveCharset(const wchar_t* pwch, int cch, Charset* pCharset) noexcept;

}  // namespace quon
