// Stream text conversions against the system's own: every result must equal one
// WideCharToMultiByte or MultiByteToWideChar call over the whole text with the flags the objects
// use, in a single-byte code page (1252), a double-byte one (932) and UTF-8, for every UTF-16
// unit, surrogate pairs, every byte and byte pair, invalid sequences, mixed runs of ASCII and
// other text with the boundary at every position, and every prefix of mixed texts.
#include <cstdio>
#include <string>
#include <vector>

#include "text/ansi_text.h"
#include "test_support.h"

namespace quon::test {
namespace {

class AnsiTextTest : public QuonTest {};

const UINT kCodePages[] = {1252, 932, CP_UTF8};

// Today's conversions, one call over the whole text.
std::string SystemAnsi(UINT cp, const std::wstring& text)
{
    const char* const pszDefault = cp == CP_UTF8 ? nullptr : "?";
    const int cch = static_cast<int>(text.size());
    const int cb = cch == 0 ? 0 : WideCharToMultiByte(cp, 0, text.data(), cch, nullptr, 0, pszDefault, nullptr);
    std::string bytes(static_cast<size_t>(cb), '\0');
    if (cb > 0) WideCharToMultiByte(cp, 0, text.data(), cch, &bytes[0], cb, pszDefault, nullptr);
    return bytes;
}

std::wstring SystemWide(UINT cp, const std::string& bytes)
{
    const int cb = static_cast<int>(bytes.size());
    const int cch = cb == 0 ? 0 : MultiByteToWideChar(cp, 0, bytes.data(), cb, nullptr, 0);
    std::wstring text(static_cast<size_t>(cch), L'\0');
    if (cch > 0) MultiByteToWideChar(cp, 0, bytes.data(), cb, &text[0], cch);
    return text;
}

// The conversions under test, into room with guard bytes past its end that must stay as they are.
constexpr size_t kGuard = 32;

std::string ProductAnsi(UINT cp, const std::wstring& text, bool* pfGuardKept)
{
    const int cb = AnsiLength(cp, text.data(), static_cast<int>(text.size()));
    std::string room(static_cast<size_t>(cb) + kGuard, '\xA5');
    WideToAnsi(cp, text.data(), static_cast<int>(text.size()), &room[0], cb);
    *pfGuardKept = room.compare(static_cast<size_t>(cb), kGuard, std::string(kGuard, '\xA5')) == 0;
    room.resize(static_cast<size_t>(cb));
    return room;
}

std::wstring ProductWide(UINT cp, const std::string& bytes, bool* pfGuardKept)
{
    const int cch = WideLengthOfAnsi(cp, bytes.data(), static_cast<int>(bytes.size()));
    std::wstring room(static_cast<size_t>(cch) + kGuard, L'\xA5A5');
    AnsiToWide(cp, bytes.data(), static_cast<int>(bytes.size()), &room[0], cch);
    *pfGuardKept = room.compare(static_cast<size_t>(cch), kGuard, std::wstring(kGuard, L'\xA5A5')) == 0;
    room.resize(static_cast<size_t>(cch));
    return room;
}

// Up to 24 units or bytes from iFrom, in hex.
std::string Hex(const std::wstring& text, size_t iFrom = 0)
{
    std::string out = iFrom ? "@" + std::to_string(iFrom) + ": " : "";
    char sz[8];
    for (size_t i = iFrom; i < text.size() && i < iFrom + 24; ++i) {
        std::snprintf(sz, sizeof sz, "%04X ", static_cast<unsigned>(text[i]));
        out += sz;
    }
    return out;
}

std::string Hex(const std::string& bytes, size_t iFrom = 0)
{
    std::string out = iFrom ? "@" + std::to_string(iFrom) + ": " : "";
    char sz[8];
    for (size_t i = iFrom; i < bytes.size() && i < iFrom + 24; ++i) {
        std::snprintf(sz, sizeof sz, "%02X ", static_cast<unsigned char>(bytes[i]));
        out += sz;
    }
    return out;
}

// Where two results first differ, a few places before.
template <typename S>
size_t NearFirstDifference(const S& a, const S& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i > 4 ? i - 4 : 0;
}

// Compares the results for one input, in either direction; reports a difference once and returns
// false. Counts every comparison made, so that a test can show it ran its cases.
class Differential {
public:
    bool Text(UINT cp, const std::wstring& text) { return Compare(cp, text, "text", SystemAnsi, ProductAnsi); }
    bool Bytes(UINT cp, const std::string& bytes) { return Compare(cp, bytes, "bytes", SystemWide, ProductWide); }
    long Checked() const { return m_cChecked; }

private:
    template <typename In, typename Out>
    bool Compare(UINT cp, const In& input, const char* pszKind, Out (*system)(UINT, const In&),
                 Out (*product)(UINT, const In&, bool*))
    {
        ++m_cChecked;
        bool fGuardKept = false;
        const Out expected = system(cp, input);
        const Out actual = product(cp, input, &fGuardKept);
        if (expected == actual && fGuardKept) return true;
        const size_t iNear = NearFirstDifference(expected, actual);
        ADD_FAILURE() << "code page " << cp << ", " << pszKind << " " << Hex(input) << "\n expected "
                      << Hex(expected, iNear) << "\n actual   " << Hex(actual, iNear)
                      << (fGuardKept ? "" : "\n wrote past its room");
        return false;
    }

    long m_cChecked = 0;
};

const std::wstring kAsciiRun = L"The quick brown fox jumps over!";  // 31 units, a direct run
const std::string kAsciiBytes = "The quick brown fox jumps over!";

TEST_F(AnsiTextTest, TheCodePagesAreThere)
{
    for (UINT cp : kCodePages) EXPECT_TRUE(IsValidCodePage(cp)) << cp;
}

TEST_F(AnsiTextTest, EveryUtf16UnitAloneAndBetweenAsciiRuns)
{
    Differential check;
    for (UINT cp : kCodePages) {
        int cFailures = 0;
        std::wstring all;
        for (unsigned u = 0; u <= 0xFFFF && cFailures < 5; ++u) {
            const std::wstring unit(1, static_cast<wchar_t>(u));
            if (!check.Text(cp, unit)) ++cFailures;
            if (!check.Text(cp, kAsciiRun + unit + kAsciiRun)) ++cFailures;
            all += unit;
            all += kAsciiRun.substr(0, u % 20);  // runs short and long enough to go direct
        }
        EXPECT_TRUE(check.Text(cp, all)) << "every unit in one text, code page " << cp;
    }
    EXPECT_GE(check.Checked(), 3L * 2 * 0x10000);
}

TEST_F(AnsiTextTest, SurrogatePairsAndUnpairedSurrogates)
{
    Differential check;
    std::vector<std::wstring> texts;
    // Every high surrogate with some low ones and every low one after some high ones.
    for (unsigned hi = 0xD800; hi <= 0xDBFF; ++hi) {
        for (unsigned lo : {0xDC00u, 0xDC01u + (hi & 0x3FF), 0xDFFFu}) {
            texts.push_back({static_cast<wchar_t>(hi), static_cast<wchar_t>(lo)});
        }
    }
    for (unsigned lo = 0xDC00; lo <= 0xDFFF; ++lo) {
        for (unsigned hi : {0xD800u, 0xD800u + (lo & 0x3FF), 0xDBFFu}) {
            texts.push_back({static_cast<wchar_t>(hi), static_cast<wchar_t>(lo)});
        }
    }
    // Reversed, doubled, alone, and next to ASCII and other text on either side.
    const std::wstring odd[] = {
        L"\xDC00\xD800", L"\xD800\xD800\xDC00", L"\xD800\xDC00\xDC00", L"\xD800", L"\xDFFF",
        L"\xD83D\xDE00\xD83D\xDE01", L"\xD800" L"a", L"a\xDC00", L"\xD800\xE9\xDC00",
        L"\x4E2D\xD840\xDC0B\x6587", L"\xD83D", L"\xDE00"};
    for (const std::wstring& t : odd) texts.push_back(t);
    for (UINT cp : kCodePages) {
        int cFailures = 0;
        for (const std::wstring& t : texts) {
            if (cFailures >= 5) break;
            if (!check.Text(cp, t)) ++cFailures;
            if (!check.Text(cp, kAsciiRun + t)) ++cFailures;
            if (!check.Text(cp, t + kAsciiRun)) ++cFailures;
            if (!check.Text(cp, kAsciiRun + t + kAsciiRun + t)) ++cFailures;
        }
    }
    EXPECT_GE(check.Checked(), 3L * 4 * 6144);
}

// Texts of ASCII runs of many lengths (across the 16-unit step and the shortest direct run)
// around other characters: every prefix of each is converted, and each special character is
// put at every position of a long ASCII text.
TEST_F(AnsiTextTest, MixedRunsWithTheBoundaryAtEveryPosition)
{
    Differential check;
    const std::wstring specials[] = {L"\xE9", L"\x20AC", L"\x4E2D", L"\xFF61", L"\x0100", L"\x0080",
                                     L"\x00A5", L"\xD83D\xDE00", L"\xD800", L"\xDC00", L"\xFFFD",
                                     L"\xFEFF", L"\x7F", std::wstring(1, L'\0')};
    std::wstring ascii;
    for (int i = 0; i < 70; ++i) ascii += static_cast<wchar_t>(L' ' + (i * 7) % 95);
    std::vector<std::wstring> mixed;
    for (size_t s = 0; s < sizeof specials / sizeof specials[0]; ++s) {
        std::wstring text;
        for (size_t run : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 5u}) {
            text += ascii.substr(0, run);
            text += specials[s];
            text += specials[(s + run) % (sizeof specials / sizeof specials[0])];
        }
        mixed.push_back(text);
    }
    for (UINT cp : kCodePages) {
        int cFailures = 0;
        for (const std::wstring& text : mixed) {
            for (size_t n = 0; n <= text.size() && cFailures < 5; ++n) {
                if (!check.Text(cp, text.substr(0, n))) ++cFailures;
                if (!check.Text(cp, text.substr(n))) ++cFailures;
            }
        }
        for (const std::wstring& special : specials) {
            for (size_t at = 0; at <= ascii.size() && cFailures < 5; ++at) {
                std::wstring text = ascii;
                text.insert(at, special);
                if (!check.Text(cp, text)) ++cFailures;
            }
        }
    }
    EXPECT_GE(check.Checked(), 3L * 14 * 71);
}

TEST_F(AnsiTextTest, EveryByteAndEveryBytePairAloneAndBetweenAsciiRuns)
{
    Differential check;
    for (UINT cp : kCodePages) {
        int cFailures = 0;
        for (unsigned b = 0; b <= 0xFF; ++b) {
            const std::string one(1, static_cast<char>(b));
            check.Bytes(cp, one);
            check.Bytes(cp, kAsciiBytes + one + kAsciiBytes);
            // The byte at every position of an ASCII run: a lead byte then claims the ASCII
            // byte after it, wherever the run's steps fall.
            for (size_t at = 0; at <= kAsciiBytes.size(); ++at) {
                std::string text = kAsciiBytes + kAsciiBytes;
                text.insert(at, one);
                if (!check.Bytes(cp, text) && ++cFailures >= 5) break;
            }
        }
        for (unsigned pair = 0; pair <= 0xFFFF && cFailures < 5; ++pair) {
            const std::string two = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
            if (!check.Bytes(cp, two)) ++cFailures;
            if (!check.Bytes(cp, kAsciiBytes + two + kAsciiBytes)) ++cFailures;
        }
    }
    EXPECT_GE(check.Checked(), 3L * (256 * 34 + 2 * 0x10000));
}

TEST_F(AnsiTextTest, MultiByteSequencesValidAndNotWithEveryPrefix)
{
    Differential check;
    std::vector<std::string> texts;
    // Whole characters of each code page: the forms of every BMP unit and of some pairs.
    for (UINT cp : kCodePages) {
        std::string all;
        for (unsigned u = 0x80; u <= 0xFFFF; u += 7) {
            if (u >= 0xD800 && u <= 0xDFFF) continue;
            all += SystemAnsi(cp, std::wstring(1, static_cast<wchar_t>(u)));
            all += kAsciiBytes.substr(0, u % 19);
        }
        texts.push_back(all);
    }
    texts.push_back(SystemAnsi(CP_UTF8, L"\xD83D\xDE00 \xD840\xDC0B\xDBFF\xDFFF"));
    // Broken UTF-8: lone and surplus continuation bytes, truncated sequences before ASCII,
    // overlong forms, encoded surrogates, values past U+10FFFF, bytes never used.
    const char* const broken[] = {"\x80", "\xBF\xBF", "\xC3", "\xC3" "A", "\xE2\x82" "A", "\xE2\x82",
                                  "\xF0\x9F\x98" "A", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                  "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFE\xFF",
                                  "\xF8\x88\x80\x80\x80", "\xC3\xA9\xA9", "\xE2" "AB\x82\xAC"};
    // Broken double-byte text: lead bytes before bytes that cannot follow them, and at the end.
    const char* const brokenDouble[] = {"\x81", "\x81\x7F", "\x81\x20", "\x81\x81\x41", "\x81\xFD",
                                        "\xA0\x41", "\xFD\xFE\xFF", "\x82\xA0\x82", "\xE0\x40\xE0"};
    for (const char* psz : broken) texts.push_back(psz);
    for (const char* psz : brokenDouble) texts.push_back(psz);
    for (UINT cp : kCodePages) {
        int cFailures = 0;
        for (const std::string& text : texts) {
            const std::string around = kAsciiBytes + text + kAsciiBytes + text;
            const std::string& whole = text.size() > 200 ? text : around;
            if (!check.Bytes(cp, whole)) ++cFailures;
            // Every prefix, and every suffix, of the shorter ones; of the long one every prefix
            // up to 600 bytes (every split point within a character and between runs).
            const size_t cEnds = whole.size() < 600 ? whole.size() : 600;
            for (size_t n = 0; n <= cEnds && cFailures < 5; ++n) {
                if (!check.Bytes(cp, whole.substr(0, n))) ++cFailures;
                if (!check.Bytes(cp, whole.substr(n))) ++cFailures;
            }
        }
    }
    EXPECT_GE(check.Checked(), 3L * 600);
}

// Seeded random texts of ASCII runs of random length between random other units and bytes
// (lead bytes, continuation bytes, cut sequences, surrogates), both ways.
TEST_F(AnsiTextTest, RandomMixturesBothWays)
{
    Differential check;
    unsigned seed = 20261224;
    auto next = [&seed](unsigned n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (UINT cp : kCodePages) {
        int cFailures = 0;
        for (int t = 0; t < 3000 && cFailures < 5; ++t) {
            std::wstring text;
            std::string bytes;
            while (text.size() < 120) {
                const unsigned cRun = next(4) == 0 ? 16 + next(24) : next(6);
                for (unsigned i = 0; i < cRun; ++i) {
                    text += static_cast<wchar_t>(next(0x80));
                    bytes += static_cast<char>(next(0x80));
                }
                const unsigned cOther = 1 + next(4);
                for (unsigned i = 0; i < cOther; ++i) {
                    static const unsigned kUnitRanges[][2] = {{0x80, 0x800}, {0x800, 0xD800}, {0xD800, 0xE000}, {0xE000, 0x10000}};
                    const unsigned* const range = kUnitRanges[next(4)];
                    text += static_cast<wchar_t>(range[0] + next(range[1] - range[0]));
                    bytes += static_cast<char>(next(3) == 0 ? 0xC0 + next(0x40) : 0x80 + next(0x80));
                }
            }
            if (!check.Text(cp, text)) ++cFailures;
            if (!check.Bytes(cp, bytes)) ++cFailures;
        }
    }
    EXPECT_EQ(3L * 3000 * 2, check.Checked());
}

// Long runs in large texts, as stream calls carry them, with other characters far apart.
TEST_F(AnsiTextTest, LargeTextsBothWays)
{
    Differential check;
    std::wstring text;
    for (int i = 0; i < 300000; ++i) {
        text += static_cast<wchar_t>(L'a' + i % 26);
        if (i % 4099 == 0) text += L"\xE9\x4E2D\xD83D\xDE00";
    }
    for (UINT cp : kCodePages) {
        check.Text(cp, text);
        check.Bytes(cp, SystemAnsi(cp, text));
    }
    EXPECT_EQ(6, check.Checked());
}

// The system code page is what the objects use (in the test prefix, 1252).
TEST_F(AnsiTextTest, SystemCodePageConvertsAsTheSystemDoes)
{
    Differential check;
    const std::wstring text = kAsciiRun + L"\xE9\x20AC\x4E2D" + kAsciiRun;
    EXPECT_TRUE(check.Text(CP_ACP, text));
    EXPECT_EQ(SystemAnsi(GetACP(), text), SystemAnsi(CP_ACP, text));
    const std::string bytes = kAsciiBytes + "\xE9\x80\x81\xFF" + kAsciiBytes;
    EXPECT_TRUE(check.Bytes(CP_ACP, bytes));
    EXPECT_EQ(0, AnsiLength(CP_ACP, L"", 0));
    EXPECT_EQ(0, WideLengthOfAnsi(CP_ACP, "", 0));
}

}  // namespace
}  // namespace quon::test
