// Decoding in pieces: bytes split anywhere (inside UTF-8 sequences, between a lead byte and its
// trail byte, inside UTF-16 units and surrogate pairs) decode as one system call over the whole
// gives them; counted decoding returns exactly the units asked for (never half a surrogate
// pair) and the bytes they took.
#include "charset_support.h"
#include "test_support.h"
#include "text/piece_decoder.h"
#include "text/text_codec.h"

namespace quon::test {
namespace {

class PieceDecoderTest : public QuonTest {};

// Each input alone and between ASCII, and one long sample of every text.
std::vector<std::string> InputsFor(const Charset& charset)
{
    std::vector<std::string> inputs;
    std::string all;
    for (const std::wstring& text : SampleTexts()) all += SystemEncode(charset, text);
    inputs.push_back(all);
    for (const std::string& run : BadByteRuns()) {
        inputs.push_back(run);
        inputs.push_back(SystemEncode(charset, L"ab") + run + SystemEncode(charset, L"cd"));
    }
    return inputs;
}

// The text of the bytes given to a decoder in pieces of the sizes in turn (the last one repeated).
std::wstring DecodeInPieces(const Charset& charset, const std::string& bytes, const std::vector<int>& sizes)
{
    PieceDecoder decoder(charset);
    std::wstring text;
    size_t i = 0;
    for (size_t k = 0; i < bytes.size(); k += k + 1 < sizes.size() ? 1 : 0) {
        const int cb = static_cast<int>(std::min(bytes.size() - i, static_cast<size_t>(sizes[k])));
        // Each piece is copied alone into a block of its own size, so that reading past it shows.
        std::vector<char> piece(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + cb);
        std::wstring room(static_cast<size_t>(decoder.RoomFor(cb)), L'\0');
        room.resize(static_cast<size_t>(decoder.Decode(piece.data(), cb, &room[0], static_cast<int>(room.size()))));
        text += room;
        i += static_cast<size_t>(cb);
    }
    std::wstring rest(static_cast<size_t>(decoder.RoomFor(0)), L'\0');
    rest.resize(static_cast<size_t>(decoder.Finish(&rest[0], static_cast<int>(rest.size()))));
    EXPECT_EQ(0, decoder.Held());
    return text + rest;
}

TEST_F(PieceDecoderTest, SplitsAnywhereDecodeAsTheWhole)
{
    long cChecked = 0;
    for (const std::wstring& name : TestedCharsetNames()) {
        const Charset charset = CharsetNamed(name.c_str());
        for (const std::string& bytes : InputsFor(charset)) {
            const std::wstring expected = SystemDecode(charset, bytes);
            int cFailures = 0;
            for (size_t split = 0; split <= bytes.size() && cFailures < 3; ++split) {
                const std::wstring actual = DecodeInPieces(charset, bytes, {static_cast<int>(split), static_cast<int>(bytes.size())});
                if (actual != expected) {
                    ++cFailures;
                    ADD_FAILURE() << NameOf(charset) << " split at " << split << " of " << HexOf(bytes) << "\n expected " << HexOf(expected) << "\n actual   " << HexOf(actual);
                }
                ++cChecked;
            }
            for (int cbPiece : {1, 2, 3, 5}) {
                EXPECT_EQ(expected, DecodeInPieces(charset, bytes, {cbPiece})) << NameOf(charset) << " pieces of " << cbPiece << ": " << HexOf(bytes);
            }
        }
    }
    EXPECT_GT(cChecked, 16 * 1000L);
}

TEST_F(PieceDecoderTest, AHeldCharacterFlushesAtTheEndAsTheSystemConvertsIt)
{
    struct Case {
        const wchar_t* pwszName;
        std::string bytes;
        std::wstring text;  // Wine's conversions
    };
    const Case cases[] = {
        {L"shift_jis", "A\x81", L"A\x30FB"}, {L"gb2312", "A\x81", L"A?"}, {L"ks_c_5601-1987", "A\x81", L"A?"},
        {L"big5", "A\x81", L"A?"},           {L"utf-8", "A\xE2\x82", L"A\xFFFD"}, {L"utf-16", std::string("A\0B", 3), L"A\xFFFD"},
        {L"utf-16be", std::string("\0A\0", 3), L"A\xFFFD"},
    };
    for (const Case& c : cases) {
        const Charset charset = CharsetNamed(c.pwszName);
        ASSERT_EQ(c.text, SystemDecode(charset, c.bytes)) << NameOf(charset);
        PieceDecoder decoder(charset);
        wchar_t rgwch[8];
        const int cch = decoder.Decode(c.bytes.data(), static_cast<int>(c.bytes.size()), rgwch, decoder.RoomFor(static_cast<int>(c.bytes.size())));
        EXPECT_EQ(1, cch) << NameOf(charset);
        EXPECT_GT(decoder.Held(), 0) << NameOf(charset);
        const int cchEnd = decoder.Finish(rgwch + cch, 8 - cch);
        EXPECT_EQ(c.text, std::wstring(rgwch, static_cast<size_t>(cch + cchEnd))) << NameOf(charset);
    }
}

// A line's UTF-8 text decodes as it does within the whole data, before its line end, however bad
// its last bytes (one call over the line alone would take a bad sequence to its end whole).
TEST_F(PieceDecoderTest, TextFollowedByMoreDecodesAsWithinTheWhole)
{
    const Charset utf8 = CharsetNamed(L"utf-8");
    std::vector<std::string> lines = BadByteRuns();
    std::string adversarial;
    for (int i = 0; i < 100; ++i) adversarial += "\xE2\x41";
    lines.push_back(adversarial);
    lines.push_back("text " + adversarial);
    int cChecked = 0;
    for (const std::string& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) continue;
        const std::wstring whole = SystemDecode(utf8, line + "\nxyz");
        ASSERT_EQ(L"\nxyz", whole.substr(whole.size() - 4)) << HexOf(line);
        std::vector<char> copy(line.begin(), line.end());
        std::wstring room(line.size(), L'\0');
        const int cch = DecodeFollowed(utf8, copy.data(), static_cast<int>(copy.size()), &room[0], static_cast<int>(room.size()));
        EXPECT_EQ(whole.substr(0, whole.size() - 4), room.substr(0, static_cast<size_t>(cch < 0 ? 0 : cch))) << HexOf(line);
        ++cChecked;
    }
    EXPECT_GT(cChecked, 20);
}

bool IsPairAt(const std::wstring& text, size_t i)
{
    return i > 0 && i < text.size() && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF && text[i] >= 0xDC00 && text[i] <= 0xDFFF;
}

TEST_F(PieceDecoderTest, CountedDecodingTakesTheUnitsAskedForAndTheirBytes)
{
    long cChecked = 0;
    for (const std::wstring& name : TestedCharsetNames()) {
        const Charset charset = CharsetNamed(name.c_str());
        const LeadBytes lead(charset);
        for (const std::string& bytes : InputsFor(charset)) {
            const std::wstring expected = SystemDecode(charset, bytes);
            int cFailures = 0;
            for (int cWanted = 1; cWanted <= static_cast<int>(expected.size()) + 1 && cFailures < 3; ++cWanted) {
                const int cb = static_cast<int>(bytes.size());
                const int cchRoom = std::min(CountWindow(charset, cWanted), MaxDecodedLength(charset, cb));
                std::vector<char> copy(bytes.begin(), bytes.end());  // a block of its own size
                std::wstring room(static_cast<size_t>(cchRoom), L'\0');
                int cch = -1;
                const int cbUsed = DecodeCount(charset, lead, copy.data(), cb, true, cWanted, &room[0], cchRoom, &cch);
                size_t cExpected = std::min(static_cast<size_t>(cWanted), expected.size());
                if (IsPairAt(expected, cExpected)) --cExpected;
                const bool fRight = cch == static_cast<int>(cExpected) && room.substr(0, cExpected) == expected.substr(0, cExpected) &&
                                    SystemDecode(charset, bytes.substr(static_cast<size_t>(cbUsed))) == expected.substr(cExpected);
                if (!fRight) {
                    ++cFailures;
                    ADD_FAILURE() << NameOf(charset) << " " << cWanted << " units of " << HexOf(bytes) << ": " << cch << " units, " << cbUsed << " bytes";
                }
                ++cChecked;
            }
        }
    }
    EXPECT_GT(cChecked, 16 * 500L);
}

TEST_F(PieceDecoderTest, CountedDecodingLeavesWhatMoreBytesCouldChange)
{
    // Half a surrogate pair at the end of UTF-16 bytes that more bytes follow: left for later.
    const Charset utf16 = CharsetNamed(L"utf-16");
    const LeadBytes none(utf16);
    const std::string pairStart("a\0\x3D\xD8", 4);
    wchar_t rgwch[8];
    int cch = 0;
    EXPECT_EQ(2, DecodeCount(utf16, none, pairStart.data(), 4, false, 5, rgwch, 8, &cch));
    EXPECT_EQ(1, cch);
    EXPECT_EQ(4, DecodeCount(utf16, none, pairStart.data(), 4, true, 5, rgwch, 8, &cch));
    EXPECT_EQ(2, cch);
    // An incomplete UTF-8 sequence and a lead byte likewise.
    const Charset utf8 = CharsetNamed(L"utf-8");
    EXPECT_EQ(1, DecodeCount(utf8, LeadBytes(utf8), "a\xE2\x82", 3, false, 5, rgwch, 8, &cch));
    EXPECT_EQ(1, cch);
    const Charset sjis = CharsetNamed(L"shift_jis");
    EXPECT_EQ(1, DecodeCount(sjis, LeadBytes(sjis), "a\x82", 2, false, 5, rgwch, 8, &cch));
    EXPECT_EQ(1, cch);
    EXPECT_EQ(2, DecodeCount(sjis, LeadBytes(sjis), "a\x82", 2, true, 5, rgwch, 8, &cch));
    EXPECT_EQ(2, cch);
    EXPECT_EQ(0, DecodeCount(utf8, LeadBytes(utf8), nullptr, 3, true, 5, rgwch, 8, &cch));
    EXPECT_EQ(0, cch);
}

}  // namespace
}  // namespace quon::test
