// Whole-text encoding and decoding in every charset against the system's conversions, on texts of
// every kind and on bad byte runs; round trips; BOMs and line separators in each charset.
#include "charset_support.h"
#include "test_support.h"
#include "text/text_codec.h"

namespace quon::test {
namespace {

// Compares the codec with the system's own conversion, which SystemEncode and SystemDecode supply
// as the expected result. The broad tests loop over the tested charsets and sample texts, convert
// into a room of known size and then look at the units behind it for writes past the end. Smaller
// tests fix single rules: lone surrogates, empty input, too little room, BOMs and line separators.
class TextCodecTest : public QuonTest {};

// Extra elements behind the room told to the codec. They are filled with a pattern that must still
// be there afterwards, and they keep &room[0] valid when the room itself is 0.
constexpr size_t kGuard = 16;

TEST_F(TextCodecTest, EncodingGivesTheSystemsBytesInEveryCharset)
{
    long cChecked = 0;
    for (const std::wstring& name : TestedCharsetNames()) {
        const Charset charset = CharsetNamed(name.c_str());
        for (const std::wstring& text : SampleTexts()) {
            const std::string expected = SystemEncode(charset, text);
            const int cch = static_cast<int>(text.size());
            // ASSERT, because the loop below takes this length as the exact room.
            ASSERT_EQ(static_cast<int>(expected.size()), EncodedLength(charset, text.data(), cch)) << NameOf(charset) << " " << HexOf(text);
            // Into the exact room and into the most it could take, in one pass each.
            for (const int cbRoom : {static_cast<int>(expected.size()), MaxEncodedLength(charset, cch)}) {
                ASSERT_GE(cbRoom, static_cast<int>(expected.size()));
                std::string room(static_cast<size_t>(cbRoom) + kGuard, '\xA5');
                const int cb = Encode(charset, text.data(), cch, &room[0], cbRoom);
                // cb is the count of bytes written. A failure result of -1 would become the
                // largest size_t, making substr return the whole room with its guard, which does
                // not match.
                EXPECT_EQ(expected, room.substr(0, static_cast<size_t>(cb))) << NameOf(charset) << " " << HexOf(text);
                EXPECT_EQ(std::string(kGuard, '\xA5'), room.substr(static_cast<size_t>(cbRoom)));
                ++cChecked;
            }
        }
    }
    // Two rooms for each pair of charset and text, so the total shows that no combination was
    // skipped.
    EXPECT_EQ(static_cast<long>(TestedCharsetNames().size() * SampleTexts().size() * 2), cChecked);
}

TEST_F(TextCodecTest, LoneSurrogatesBecomeTheReplacementInUtf8)
{
    const Charset utf8 = CharsetNamed(L"utf-8");
    // The b between them keeps the two halves from forming a pair. The literal is split because b
    // is a hex digit and would otherwise join the \xD800 escape.
    const std::wstring text = L"a\xD800" L"b\xDC00";
    std::string bytes(8, '\0');
    // Each lone half becomes EF BF BD, so the text takes 1 + 3 + 1 + 3 = 8 bytes and fills the
    // room exactly.
    bytes.resize(static_cast<size_t>(Encode(utf8, text.data(), 4, &bytes[0], 8)));
    EXPECT_EQ("a\xEF\xBF\xBD" "b\xEF\xBF\xBD", bytes);
}

TEST_F(TextCodecTest, DecodingGivesTheSystemsTextForTextsAndBadBytes)
{
    long cChecked = 0;
    for (const std::wstring& name : TestedCharsetNames()) {
        const Charset charset = CharsetNamed(name.c_str());
        std::vector<std::string> inputs = BadByteRuns();
        // Well-formed bytes come from encoding the samples; they join the bad runs, so both kinds
        // take the same path below.
        for (const std::wstring& text : SampleTexts()) inputs.push_back(SystemEncode(charset, text));
        for (const std::string& bytes : inputs) {
            const std::wstring expected = SystemDecode(charset, bytes);
            const int cb = static_cast<int>(bytes.size());
            const int cchRoom = MaxDecodedLength(charset, cb);
            ASSERT_GE(cchRoom, static_cast<int>(expected.size()));
            std::wstring room(static_cast<size_t>(cchRoom) + kGuard, L'\xA5A5');
            const int cch = Decode(charset, bytes.data(), cb, &room[0], cchRoom);
            EXPECT_EQ(expected, room.substr(0, static_cast<size_t>(cch))) << NameOf(charset) << " " << HexOf(bytes);
            EXPECT_EQ(std::wstring(kGuard, L'\xA5A5'), room.substr(static_cast<size_t>(cchRoom)));
            UniqueBstr bstr(DecodeToBstr(charset, bytes.data(), cb));
            ASSERT_TRUE(bstr);
            // The length comes from the BSTR itself, so a NUL inside the text would count as a
            // character and not end the comparison.
            EXPECT_EQ(expected, std::wstring(bstr.Get(), SysStringLen(bstr.Get()))) << NameOf(charset) << " " << HexOf(bytes);
            // The terminator must follow the last decoded unit, also when the string was first
            // allocated for more units than the bytes gave.
            EXPECT_EQ(L'\0', bstr.Get()[SysStringLen(bstr.Get())]);
            ++cChecked;
        }
    }
    EXPECT_EQ(static_cast<long>(TestedCharsetNames().size() * (SampleTexts().size() + BadByteRuns().size())), cChecked);
}

TEST_F(TextCodecTest, DecodingAMebibyteOfMixedTextCutsTheStringInPlace)
{
    const Charset utf8 = CharsetNamed(L"utf-8");
    std::wstring text;
    // 524288 units, which is one mebibyte as UTF-16. Every third unit takes three bytes in UTF-8
    // and the others one, so the byte count is well above the unit count and the string has to be
    // shortened.
    for (int i = 0; i < 1024 * 1024 / 2; ++i) text += i % 3 == 0 ? L'\x4E2D' : L'x';
    const std::string bytes = SystemEncode(utf8, text);
    UniqueBstr bstr(DecodeToBstr(utf8, bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(bstr);
    EXPECT_EQ(text.size(), SysStringLen(bstr.Get()));
    // This comparison stops at the first NUL. That is enough here, as the text holds none and the
    // length was checked just before.
    EXPECT_TRUE(text == bstr.Get());
    // Bad bytes that make more units than valid ones would: stray continuation bytes.
    std::string bad = bytes.substr(0, 3000);
    // The 3000 bytes kept above are 600 whole groups of 5 bytes (3 + 1 + 1), so the cut falls
    // between characters and the stray bytes are the only bad ones.
    for (int i = 0; i < 5000; ++i) bad += i % 2 ? "\x80" : "\xBF";
    bad += "end";
    UniqueBstr bstrBad(DecodeToBstr(utf8, bad.data(), static_cast<int>(bad.size())));
    ASSERT_TRUE(bstrBad);
    EXPECT_TRUE(SystemDecode(utf8, bad) == std::wstring(bstrBad.Get(), SysStringLen(bstrBad.Get())));
}

TEST_F(TextCodecTest, TextRoundTripsInEveryCharsetThatHoldsIt)
{
    // The NUL is added as a string of its own because a literal converted to wstring would end
    // there. The text after it shows that lengths, not terminators, decide where a text stops.
    const std::wstring unicodeText = L"caf\xE9 \x041C\x0438\x0440 \x65E5\x672C \xD83D\xDE00 \xD55C" + std::wstring(1, L'\0') + L"end";
    for (const std::wstring& name : TestedCharsetNames()) {
        const Charset charset = CharsetNamed(name.c_str());
        // Each charset's own characters: what the system gives back from the text is stable.
        const std::wstring text = charset.IsUnicode() ? unicodeText : SystemDecode(charset, SystemEncode(charset, unicodeText));
        std::string bytes(static_cast<size_t>(MaxEncodedLength(charset, static_cast<int>(text.size()))), '\0');
        // Encode gets the largest possible room and the string is then cut to the count it
        // returns. The old size is read before resize changes it.
        bytes.resize(static_cast<size_t>(Encode(charset, text.data(), static_cast<int>(text.size()), &bytes[0], static_cast<int>(bytes.size()))));
        UniqueBstr bstr(DecodeToBstr(charset, bytes.data(), static_cast<int>(bytes.size())));
        EXPECT_EQ(text, std::wstring(bstr.Get(), SysStringLen(bstr.Get()))) << NameOf(charset);
    }
}

TEST_F(TextCodecTest, RoomTooSmallIsToldInEveryCharset)
{
    const std::wstring text = L"abc\x4E2D";
    for (const std::wstring& name : TestedCharsetNames()) {
        const Charset charset = CharsetNamed(name.c_str());
        const std::string bytes = SystemEncode(charset, text);
        std::string room(bytes.size() + kGuard, '\xA5');
        EXPECT_EQ(-1, Encode(charset, text.data(), 4, &room[0], static_cast<int>(bytes.size()) - 1)) << NameOf(charset);
        // One byte less than needed was offered, so the check starts at that last byte: it and the
        // 16 guard bytes must be untouched, kGuard + 1 in all.
        EXPECT_EQ(std::string(kGuard + 1, '\xA5'), room.substr(bytes.size() - 1)) << NameOf(charset);
        // In a code page the added z is an ordinary last character; where a unit takes two bytes
        // it makes the byte count odd.
        const std::wstring decoded = SystemDecode(charset, bytes + "z");
        std::wstring units(decoded.size() + kGuard, L'\xA5A5');
        EXPECT_EQ(-1, Decode(charset, (bytes + "z").data(), static_cast<int>(bytes.size()) + 1, &units[0], static_cast<int>(decoded.size()) - 1)) << NameOf(charset);
        EXPECT_EQ(std::wstring(kGuard + 1, L'\xA5A5'), units.substr(decoded.size() - 1)) << NameOf(charset);
    }
}

TEST_F(TextCodecTest, NullAndEmptyAreTheEmptyText)
{
    const Charset utf8 = CharsetNamed(L"utf-8");
    char b = 'x';
    wchar_t w = L'x';
    // A null pointer means empty text even with a count of 5, so the count must not be trusted
    // before the pointer is looked at.
    EXPECT_EQ(0, EncodedLength(utf8, nullptr, 5));
    EXPECT_EQ(0, Encode(utf8, nullptr, 5, &b, 1));
    EXPECT_EQ(0, Encode(utf8, L"abc", 0, &b, 1));
    EXPECT_EQ(0, Decode(utf8, nullptr, 5, &w, 1));
    EXPECT_EQ(0, Decode(CharsetNamed(L"utf-16be"), "a", 0, &w, 1));
    EXPECT_EQ('x', b);
    EXPECT_EQ(L'x', w);
    // Empty input yields a real BSTR of length 0. A null result is thus left to mean failure.
    for (const char* pb : {static_cast<const char*>(nullptr), "abc"}) {
        UniqueBstr bstr(DecodeToBstr(utf8, pb, 0));
        ASSERT_TRUE(bstr);
        EXPECT_EQ(0u, SysStringLen(bstr.Get()));
    }
}

TEST_F(TextCodecTest, ByteOrderMarksAndLineSeparatorsInEachCharset)
{
    struct Case {
        const wchar_t* pwszName;
        std::string bom, crlf, lf, cr;
    };
    const Case cases[] = {
        {L"utf-8", "\xEF\xBB\xBF", "\r\n", "\n", "\r"},
        {L"unicode", "\xFF\xFE", std::string("\r\0\n\0", 4), std::string("\n\0", 2), std::string("\r\0", 2)},
        {L"utf-16be", "\xFE\xFF", std::string("\0\r\0\n", 4), std::string("\0\n", 2), std::string("\0\r", 2)},
        {L"windows-1252", "", "\r\n", "\n", "\r"},
        {L"shift_jis", "", "\r\n", "\n", "\r"},
    };
    for (const Case& c : cases) {
        const Charset charset = CharsetNamed(c.pwszName);
        const char* pbBom = nullptr;
        const int cbBom = ByteOrderMark(charset, &pbBom);
        EXPECT_EQ(c.bom, std::string(pbBom, static_cast<size_t>(cbBom))) << NameOf(charset);
        const std::string data = c.bom + "A";
        EXPECT_EQ(cbBom, LeadingByteOrderMark(charset, data.data(), static_cast<int>(data.size())));
        EXPECT_EQ(0, LeadingByteOrderMark(charset, data.data() + 1, static_cast<int>(data.size()) - 1));
        // A BOM cut short by one byte is not recognised. For a charset without one the count
        // passed is -1, which must also give 0.
        EXPECT_EQ(0, LeadingByteOrderMark(charset, data.data(), cbBom - 1));
        char rgb[4];
        // The numbers that select a separator: -1 for CR LF, 10 for LF and 13 for CR.
        const std::pair<long, std::string> separators[] = {{-1, c.crlf}, {10, c.lf}, {13, c.cr}};
        for (const auto& s : separators) {
            // The four bytes of rgb are just enough for the longest case, CR LF in UTF-16.
            const int cb = LineSeparatorBytes(charset, s.first, rgb);
            EXPECT_EQ(s.second, std::string(rgb, static_cast<size_t>(cb))) << NameOf(charset) << " " << s.first;
        }
        // Any other number gives 0 bytes, including 0x0A0D, which merely looks like the two
        // characters packed together.
        for (long lBad : {0L, 5L, -2L, 11L, 0x0A0DL}) EXPECT_EQ(0, LineSeparatorBytes(charset, lBad, rgb));
    }
    // Another charset's BOM is not this one's.
    EXPECT_EQ(0, LeadingByteOrderMark(CharsetNamed(L"utf-16be"), "\xFF\xFE", 2));
    EXPECT_EQ(0, LeadingByteOrderMark(CharsetNamed(L"utf-8"), "\xFF\xFE", 2));
}

}  // namespace
}  // namespace quon::test
