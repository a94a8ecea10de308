// Line ends in each charset's own units: LF, CR LF and a lone CR; a CR at the end of the bytes
// searched left undecided until the next bytes tell; no unit or trail byte mistaken for a line
// end; and a search in chunks of every size finding the lines a search of the whole finds.
#include "charset_support.h"
#include "test_support.h"
#include "text/line_ends.h"

namespace quon::test {
namespace {

class LineEndsTest : public QuonTest {};

const wchar_t* const kKinds[] = {L"utf-8", L"utf-16", L"utf-16be", L"windows-1252", L"shift_jis"};

TEST_F(LineEndsTest, EachKindOfLineEndInEachCharset)
{
    struct Case {
        const wchar_t* pwszText;
        bool fEnd;
        int cchText, cchEnd;
        bool fUndecided;
    };
    const Case cases[] = {
        {L"ab\ncd", true, 2, 1, false},   {L"ab\r\ncd", true, 2, 2, false}, {L"ab\rcd", true, 2, 1, false},
        {L"ab\r\rcd", true, 2, 1, false}, {L"ab\n\r", true, 2, 1, false},  {L"abcd", true, 4, 0, false},
        {L"abcd", false, 4, 0, false},    {L"ab\r", false, 2, 0, true},    {L"ab\r", true, 2, 1, false},
        {L"\n", false, 0, 1, false},      {L"\x4E2D\r\n", false, 1, 2, false}, {L"", true, 0, 0, false},
    };
    for (const wchar_t* pwszName : kKinds) {
        const Charset charset = CharsetNamed(pwszName);
        for (const Case& c : cases) {
            const std::string bytes = SystemEncode(charset, c.pwszText);
            const LineEnd end = FindLineEnd(charset, bytes.data(), static_cast<int>(bytes.size()), c.fEnd);
            const int cbPrefix = static_cast<int>(SystemEncode(charset, std::wstring(c.pwszText, static_cast<size_t>(c.cchText))).size());
            EXPECT_EQ(cbPrefix, end.cbText) << NameOf(charset) << " " << HexOf(bytes);
            EXPECT_EQ(c.cchEnd * charset.UnitBytes(), end.cbEnd) << NameOf(charset) << " " << HexOf(bytes);
            EXPECT_EQ(c.fUndecided, end.fUndecided) << NameOf(charset) << " " << HexOf(bytes);
        }
    }
    EXPECT_EQ(0, FindLineEnd(CharsetNamed(L"utf-8"), nullptr, 4, true).cbEnd);
}

TEST_F(LineEndsTest, OnlyWholeUnitsAreLineEnds)
{
    const Charset le = CharsetNamed(L"unicode"), be = CharsetNamed(L"unicodeFFFE");
    // U+0D0A, U+0A0D and U+0A00 hold the bytes of CR and LF but are no line ends.
    const std::string units("\x0A\x0D\x0D\x0A\x00\x0A", 6);
    EXPECT_EQ(0, FindLineEnd(le, units.data(), 6, true).cbEnd);
    EXPECT_EQ(6, FindLineEnd(le, units.data(), 6, true).cbText);
    EXPECT_EQ(0, FindLineEnd(be, units.data(), 4, true).cbEnd);  // U+0A0D, U+0D0A
    EXPECT_EQ(4, FindLineEnd(be, units.data(), 6, true).cbText);  // then U+000A
    const std::string tail("a\0\n", 3);  // half an LF at the end
    EXPECT_EQ(0, FindLineEnd(le, tail.data(), 3, true).cbEnd);
    EXPECT_EQ(2, FindLineEnd(le, tail.data(), 3, true).cbText);
    // In UTF-8 no continuation byte is CR or LF; in the double-byte code pages no trail byte is.
    for (const wchar_t* pwszName : {L"shift_jis", L"gb2312", L"ks_c_5601-1987", L"big5"}) {
        const Charset charset = CharsetNamed(pwszName);
        int cDoubleByte = 0;
        for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF) continue;
            const std::string bytes = SystemEncode(charset, std::wstring(1, static_cast<wchar_t>(u)));
            if (bytes.size() != 2) continue;
            ++cDoubleByte;
            ASSERT_TRUE(bytes[1] != '\n' && bytes[1] != '\r') << NameOf(charset) << " U+" << HexOf(std::wstring(1, static_cast<wchar_t>(u)));
        }
        EXPECT_GT(cDoubleByte, 5000) << NameOf(charset);
        // A lead byte before an LF ends its line there (the system's conversion swallows that LF
        // into the bad character; the line does not).
        const LineEnd end = FindLineEnd(charset, "a\x81\nb", 4, true);
        EXPECT_EQ(2, end.cbText) << NameOf(charset);
        EXPECT_EQ(1, end.cbEnd) << NameOf(charset);
    }
}

// The lines a search finds, given the bytes in windows that grow by cbChunk until a search
// decides.
std::vector<std::string> LinesInChunks(const Charset& charset, const std::string& bytes, size_t cbChunk)
{
    std::vector<std::string> lines;
    size_t i = 0, cbWindow = cbChunk;
    while (i < bytes.size()) {
        const size_t cb = std::min(cbWindow, bytes.size() - i);
        const bool fEnd = i + cb == bytes.size();
        std::vector<char> window(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + cb));
        const LineEnd end = FindLineEnd(charset, window.data(), static_cast<int>(cb), fEnd);
        if (end.cbEnd > 0 || fEnd) {
            lines.push_back(bytes.substr(i, static_cast<size_t>(end.cbText)));
            i += static_cast<size_t>(end.cbText + end.cbEnd);
            if (end.cbEnd == 0) break;
            cbWindow = cbChunk;
        } else {
            cbWindow += cbChunk;
        }
    }
    return lines;
}

TEST_F(LineEndsTest, SearchingInChunksOfAnySizeFindsTheSameLines)
{
    const std::wstring text = L"first\r\nsecond \x4E2D\x6587\n\r\rthird \xD83D\xDE00\r\n\r\nlast\r";
    for (const wchar_t* pwszName : kKinds) {
        const Charset charset = CharsetNamed(pwszName);
        const std::string bytes = SystemEncode(charset, text);
        const std::vector<std::string> whole = LinesInChunks(charset, bytes, bytes.size());
        ASSERT_EQ(7u, whole.size()) << NameOf(charset);
        EXPECT_EQ(SystemEncode(charset, L"last"), whole.back());
        for (size_t cbChunk = 1; cbChunk <= bytes.size(); ++cbChunk) {
            EXPECT_EQ(whole, LinesInChunks(charset, bytes, cbChunk)) << NameOf(charset) << " chunks of " << cbChunk;
        }
    }
}

}  // namespace
}  // namespace quon::test
