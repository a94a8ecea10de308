/*
 * Builds the expected side of text conversion tests: sample texts, malformed byte runs, and
 * reference encodings and decodings to compare with. A charset is resolved by name first, and its
 * UnitBytes then picks the path: two-byte charsets are split or joined here in the byte order of
 * their kind, others go to the Windows conversion calls. The sample tables are built once and
 * handed out by reference. The hex and name helpers turn inputs into readable failure messages.
 */
#include "charset_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quon::test {

// The check is non-fatal: a name that does not resolve is recorded as a failure, and the caller
// still gets a Charset back and runs on.
Charset CharsetNamed(const wchar_t* pwszName)
{
    Charset charset;
    const bool fResolved = ResolveCharset(pwszName, lstrlenW(pwszName), &charset);
    EXPECT_TRUE(fResolved) << NameOf(charset);
    return charset;
}

const std::vector<std::wstring>& TestedCharsetNames()
{
    static const std::vector<std::wstring> names = {
        L"utf-8", L"utf-16", L"utf-16le", L"unicode", L"utf-16be", L"unicodeFFFE", L"us-ascii", L"ansi",
        L"windows-1252", L"windows-1251", L"shift_jis", L"gb2312", L"ks_c_5601-1987", L"big5", L"koi8-r",
        L"iso-8859-1"};
    return names;
}

std::string SystemEncode(const Charset& charset, const std::wstring& text)
{
    std::string bytes;
    // Units are copied one by one without looking at surrogate pairs, so a lone surrogate passes
    // through unchanged. U+20AC becomes 20 AC for Utf16Be and AC 20 otherwise.
    if (charset.UnitBytes() == 2) {
        for (wchar_t wch : text) {
            const char lo = static_cast<char>(wch & 0xFF), hi = static_cast<char>(wch >> 8);
            bytes += charset.kind == CharsetKind::Utf16Be ? std::string{hi, lo} : std::string{lo, hi};
        }
        return bytes;
    }
    const UINT cp = charset.cp;
    // WideCharToMultiByte rejects a default character for CP_UTF8, so null is passed there; other
    // code pages get "?" for what they cannot represent.
    const char* const pszDefault = charset.kind == CharsetKind::Utf8 ? nullptr : "?";
    const int cch = static_cast<int>(text.size());
    // The first call only measures, the second fills. The explicit length carries embedded nulls
    // through and adds no terminator; empty text skips both calls, because a length of 0 makes
    // them fail.
    const int cb = cch == 0 ? 0 : WideCharToMultiByte(cp, 0, text.data(), cch, nullptr, 0, pszDefault, nullptr);
    bytes.assign(static_cast<size_t>(cb), '\0');
    if (cb > 0) WideCharToMultiByte(cp, 0, text.data(), cch, &bytes[0], cb, pszDefault, nullptr);
    return bytes;
}

std::wstring SystemDecode(const Charset& charset, const std::string& bytes)
{
    std::wstring text;
    if (charset.UnitBytes() == 2) {
        const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
        // Stopping at i + 1 keeps the read inside the buffer when the size is odd. The left-over
        // byte then becomes one U+FFFD: 41 00 42 in little-endian order gives "A" and U+FFFD.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            text += static_cast<wchar_t>(charset.kind == CharsetKind::Utf16Be ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8));
        }
        if (bytes.size() % 2 != 0) text += L'\xFFFD';
        return text;
    }
    const int cb = static_cast<int>(bytes.size());
    const int cch = cb == 0 ? 0 : MultiByteToWideChar(charset.cp, 0, bytes.data(), cb, nullptr, 0);
    text.assign(static_cast<size_t>(cch), L'\0');
    if (cch > 0) MultiByteToWideChar(charset.cp, 0, bytes.data(), cb, &text[0], cch);
    return text;
}

const std::vector<std::wstring>& SampleTexts()
{
    static const std::vector<std::wstring> texts = [] {
        // The text with embedded nulls needs its length spelled out, 8 + 1 + 5 + 1 = 15; built
        // from the bare literal it would end at the first null.
        std::vector<std::wstring> t = {
            L"",
            L"Plain ASCII text, long enough for a run of its own.",
            L"caf\xE9 na\xEFve \xC5ngstr\xF6m \x20AC 5",
            L"\x041F\x0440\x0438\x0432\x0435\x0442, \x043C\x0438\x0440",
            L"\x65E5\x672C\x8A9E\x306E\x30C6\x30AD\x30B9\x30C8 \x4E2D\x6587 \xD55C\xAD6D\xC5B4",
            L"\xD83D\xDE00 smile \xD840\xDC0B\xD83D\xDE01",
            L"lone \xD800 high, lone \xDC00 low, reversed \xDC00\xD800, at the end \xD83D",
            std::wstring(L"embedded\0nulls\0", 15),
            L"\xFEFF\xFFFD\xFFFF\x7F\x80\x9F\xA0",
            L"lines\r\nof\ntext\rend\r\n",
        };
        std::wstring mixed;
        // Every third unit is a CJK character, the rest are ASCII letters: U+4E00, b, c, U+4E03,
        // e, f. One- and three-byte UTF-8 sequences thus alternate, 500 bytes for the 300 units.
        for (int i = 0; i < 300; ++i) mixed += (i % 3 == 0) ? static_cast<wchar_t>(0x4E00 + i) : static_cast<wchar_t>(L'a' + i % 26);
        t.push_back(mixed);
        return t;
    }();
    return texts;
}

const std::vector<std::string>& BadByteRuns()
{
    static const std::vector<std::string> runs = {
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xF0\x80\x80\x80",       // overlong
        "\xE2\x82", "ab\xE2", "\xE2\x41", "\xF0\x9F\x98", "\xF0\x9F\x98z",  // truncated
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0\x80\xED\xB0\x80",       // encoded surrogates
        "\x80", "\xBF\x80\x41", "\xFE\xFF", "\xF5\x80\x80\x80", "\xF4\x90\x80\x80",
        "A\x00" "B", "odd tail\x41",                                             // odd UTF-16 tails
        "\x41\x81", "\x81", "\x81\x0A", "\x81\x0D\x0A", "\x81\x81\x81",          // lead bytes
        "\xE2\x82\xAC\xE2\x0A", "x\xE2\x82\n\xC3\xA9",
        "\xE2\x41\xE2\x41\xE2\x41", "\xF0\x41\xE2\x41\xC3",                         // bad leads in a row
    };
    return runs;
}

std::string HexOf(const std::string& bytes)
{
    std::string out;
    char sz[8];
    for (size_t i = 0; i < bytes.size() && i < 48; ++i) {
        // Without the unsigned cast a byte such as E2 would be sign-extended and print as
        // FFFFFFE2, which no longer fits the buffer.
        std::snprintf(sz, sizeof sz, "%02X ", static_cast<unsigned char>(bytes[i]));
        out += sz;
    }
    return out;
}

std::string HexOf(const std::wstring& text)
{
    std::string out;
    char sz[8];
    for (size_t i = 0; i < text.size() && i < 48; ++i) {
        std::snprintf(sz, sizeof sz, "%04X ", static_cast<unsigned>(text[i]));
        out += sz;
    }
    return out;
}

std::string NameOf(const Charset& charset)
{
    std::string name;
    // Each unit is narrowed by a plain cast, which keeps ASCII names intact; the loop relies on
    // the terminating null.
    for (const wchar_t* p = charset.wszName; *p != L'\0'; ++p) name += static_cast<char>(*p);
    return name + " (cp " + std::to_string(charset.cp) + ")";
}

}  // namespace quon::test
