// The text members of IQuonStream2 (Charset, ReadText, WriteText, ReadLine, SkipLine, WriteLine)
// and the charset's part in Write, Read and ReadString: in memory and in a bound file, in UTF-8,
// UTF-16LE/BE and a double-byte code page, against the system's own conversions of the whole
// text; BOMs; line ends at every piece boundary; bad arguments that change nothing.
#include "test_support.h"

#include <algorithm>

#include "charset_support.h"
#include "errors/stream_error.h"
#include "stream/text_reading.h"
#include "shared/scratch_folder.h"
#include "stream_calls.h"
#include "text/text_codec.h"

namespace quon::test {
namespace {

// Runs the text members of a stream and compares the bytes stored, the text returned, the counts
// and Position with a single system conversion of the whole text. Most tests loop over the
// charsets, over memory and bound file, and over texts, with StreamIn and StreamOver building the
// stream. ReadFromStart and LinesOf work out the expected text and lines without using the stream.
// A write leaves Position behind what it wrote, so tests go back to 0 before they read. One test
// goes below the stream and reads lines straight from its storage, in order to choose the piece
// size.
const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);
const HRESULT kFileAccess = StreamErrorHResult(StreamErrFileAccess);

// The charsets every member is tried in.
const wchar_t* const kCharsets[] = {L"utf-8", L"unicode", L"utf-16be", L"shift_jis"};

ComPtr<IQuonStream2> NewStream2()
{
    return NewObject<QuonStream, IQuonStream2>();
}

// Returns the charset's BOM as a string, which is empty for a code page. Callers can therefore add
// it to expected bytes without asking which kind of charset they have.
std::string BomOf(const Charset& charset)
{
    const char* pb = nullptr;
    const int cb = ByteOrderMark(charset, &pb);
    return std::string(pb, static_cast<size_t>(cb));
}

// What a text read from the start gives of these bytes: the system's conversion of what follows
// a BOM of the charset.
std::wstring ReadFromStart(const Charset& charset, const std::string& bytes)
{
    const std::string bom = BomOf(charset);
    // An empty BOM would match any bytes, so it is ruled out first. Bytes shorter than the BOM do
    // not match: EF BB alone is handed to the system as text in UTF-8.
    const bool fBom = !bom.empty() && bytes.compare(0, bom.size(), bom) == 0;
    return SystemDecode(charset, fBom ? bytes.substr(bom.size()) : bytes);
}

// Count -1 reads to the end and -2 reads one line; a positive count is in characters. A failed
// call is recorded and the test goes on with whatever text there is.
std::wstring ReadTextOf(IQuonStream2* s, LONG Count = -1)
{
    Bstr text;
    EXPECT_EQ(S_OK, s->ReadText(Count, text.Put()));
    return text.Text();
}

std::wstring ReadLineOf(IQuonStream2* s)
{
    Bstr text;
    EXPECT_EQ(S_OK, s->ReadLine(text.Put()));
    return text.Text();
}

// The lines a text holds, split at LF, CR LF and a CR alone; the last one only when not empty.
std::vector<std::wstring> LinesOf(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' || text[i] == L'\r') {
            // CR LF is one line end, so its LF is stepped over here. The text CR LF, LF, CR, CR LF
            // thus gives four empty lines, not six.
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    // A line end closes a line and does not open a new one: "a\r" is one line, while "a\rb" is
    // two.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

class TextMembersTest : public QuonTest {
protected:
    // A stream in the charset, in memory or bound to a new file in the scratch folder.
    ComPtr<IQuonStream2> StreamIn(const wchar_t* pwszCharset, bool fFile, const char* pszName = "text.txt")
    {
        ComPtr<IQuonStream2> s = NewStream2();
        // The charset is set before anything is written, since text is converted at the moment of
        // the write and stored bytes carry no note of their charset.
        EXPECT_EQ(S_OK, s->put_Charset(Bstr(pwszCharset).Get()));
        if (fFile) {
            // The mode has to be in place before the name binds the file. The loops use the same
            // file name again and again, and bytes left by an earlier round would spoil the
            // comparison.
            EXPECT_EQ(S_OK, s->put_FileMode(createAlways));  // a new file for each stream
            EXPECT_EQ(S_OK, PutName(s.Get(), ScratchPath(pszName)));
        }
        return s;
    }
    // A stream in the charset over these bytes, at Position 0.
    ComPtr<IQuonStream2> StreamOver(const wchar_t* pwszCharset, bool fFile, const std::string& bytes)
    {
        ComPtr<IQuonStream2> s = StreamIn(pwszCharset, fFile);
        // The bytes go in as a byte array, not as text, so ill-formed runs and BOMs reach the
        // stream unchanged.
        WriteBytes(s.Get(), bytes);
        EXPECT_EQ(S_OK, s->put_Position(0));
        return s;
    }
};

TEST_F(TextMembersTest, CharsetReadsBackItsNameAndRefusesWhatItCannotResolve)
{
    ComPtr<IQuonStream2> s = NewStream2();
    Bstr name;
    ASSERT_EQ(S_OK, s->get_Charset(name.Put()));
    EXPECT_EQ(std::wstring(DefaultCharset().wszName), name.Text());
    EXPECT_EQ(L"windows-1252", name.Text()) << "a fresh prefix's ANSI code page";
    struct Case {
        const wchar_t* pwszGiven;
        const wchar_t* pwszRead;
    } const cases[] = {
        {L"UTF-8", L"utf-8"},           {L"Unicode", L"unicode"},     {L"utf-16BE", L"utf-16be"},
        {L"utf-16", L"utf-16"},         {L"Shift_JIS", L"shift_jis"}, {L"ansi", L"windows-1252"},
        {L"unicodeFFFE", L"unicodeFFFE"},
    };
    // Names are matched without regard to case and read back in the spelling of the table. "ansi"
    // comes back as the code page it stands for, whereas utf-16 and unicodeFFFE keep their own
    // names and do not turn into unicode or utf-16be.
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, s->put_Charset(Bstr(c.pwszGiven).Get())) << Utf8(c.pwszGiven);
        ASSERT_EQ(S_OK, s->get_Charset(name.Put()));
        EXPECT_EQ(std::wstring(c.pwszRead), name.Text()) << Utf8(c.pwszGiven);
    }
    // A known charset other than the default, so that a refused name which reset the property
    // would show up.
    ASSERT_EQ(S_OK, s->put_Charset(Bstr(L"utf-8").Get()));
    // The last name has a leading space: names are not trimmed. The empty string is refused as
    // well and does not select the default.
    for (const wchar_t* pwszBad : {L"no-such-charset", L"", L"euc-kr", L"iso-2022-jp", L"utf-7", L" utf-8"}) {
        EXPECT_EQ(kBadArgument, s->put_Charset(Bstr(pwszBad).Get())) << Utf8(pwszBad);
        ASSERT_EQ(S_OK, s->get_Charset(name.Put()));
        EXPECT_EQ(L"utf-8", name.Text()) << "unchanged after " << Utf8(pwszBad);
    }
    EXPECT_EQ(kBadArgument, s->put_Charset(nullptr));
    // Seven characters with a NUL after "utf-8". A comparison that stopped at the NUL would accept
    // it, so the BSTR's whole length has to be looked at.
    EXPECT_EQ(kBadArgument, s->put_Charset(Bstr(L"utf-8\0x", 7).Get()));
    EXPECT_EQ(E_POINTER, s->get_Charset(nullptr));
}

// WriteText and ReadText, Write and ReadString with a String value, in every charset, against one
// system conversion of the whole text.
TEST_F(TextMembersTest, WriteTextAndReadTextGiveTheSystemsConversions)
{
    for (const wchar_t* pwszCharset : kCharsets) {
        const Charset charset = CharsetNamed(pwszCharset);
        for (bool fFile : {false, true}) {
            for (const std::wstring& text : SampleTexts()) {
                SCOPED_TRACE(Utf8(pwszCharset) + (fFile ? " file " : " memory ") + HexOf(text));
                ComPtr<IQuonStream2> s = StreamIn(pwszCharset, fFile);
                // No BOM is expected, because ByteOrderMark has not been set on this stream.
                const std::string expected = SystemEncode(charset, text);
                LONG cb = -1;
                ASSERT_EQ(S_OK, s->WriteText(Bstr(text.data(), static_cast<UINT>(text.size())).Get(), 0, &cb));
                EXPECT_EQ(static_cast<LONG>(expected.size()), cb);
                EXPECT_EQ(HexOf(expected), HexOf(DataOf(s.Get())));
                // Position counts bytes and stands behind the text, which also shows that DataOf
                // just before did not move it.
                EXPECT_EQ(cb, PositionOf(s.Get()));
                ASSERT_EQ(S_OK, s->put_Position(0));
                // The expected text goes through ReadFromStart because a sample whose first bytes
                // equal the charset's BOM would lose them when read from Position 0.
                EXPECT_EQ(HexOf(ReadFromStart(charset, expected)), HexOf(ReadTextOf(s.Get())));
                EXPECT_EQ(cb, PositionOf(s.Get()));
                EXPECT_EQ(L"", ReadTextOf(s.Get())) << "at the end";

                // Write and ReadString with a String value work in the charset too; their counts
                // stay bytes (a count can cut a character, which then reads as the system
                // converts the cut bytes).
                ComPtr<IQuonStream2> t = StreamIn(pwszCharset, fFile, "t.txt");
                VARIANT var;
                V_VT(&var) = VT_BSTR;
                // Allocated with a length, so a sample containing a NUL is passed whole.
                V_BSTR(&var) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                cb = -1;
                ASSERT_EQ(S_OK, t->Write(var, 0, &cb));
                VariantClear(&var);
                EXPECT_EQ(static_cast<LONG>(expected.size()), cb);
                EXPECT_EQ(HexOf(expected), HexOf(DataOf(t.Get())));
                ASSERT_EQ(S_OK, t->put_Position(0));
                Bstr read;
                // A count of 0 reads everything up to the end.
                ASSERT_EQ(S_OK, t->ReadString(0, read.Put()));
                EXPECT_EQ(HexOf(ReadFromStart(charset, expected)), HexOf(read.Text()));
                EXPECT_EQ(cb, PositionOf(t.Get()));
                // A byte count that cuts the text.
                if (expected.size() > 4 && BomOf(charset) != expected.substr(0, BomOf(charset).size())) {
                    ASSERT_EQ(S_OK, t->put_Position(0));
                    // Three bytes are one and a half units in UTF-16, so the cut falls inside a
                    // character there. Position must still move by exactly the 3 bytes asked for.
                    ASSERT_EQ(S_OK, t->ReadString(3, read.Put()));
                    EXPECT_EQ(HexOf(SystemDecode(charset, expected.substr(0, 3))), HexOf(read.Text()));
                    EXPECT_EQ(3, PositionOf(t.Get()));
                }
            }
            for (const std::string& bad : BadByteRuns()) {
                SCOPED_TRACE(Utf8(pwszCharset) + (fFile ? " file " : " memory ") + HexOf(bad));
                ComPtr<IQuonStream2> s = StreamOver(pwszCharset, fFile, bad);
                EXPECT_EQ(HexOf(ReadFromStart(charset, bad)), HexOf(ReadTextOf(s.Get())));
                // Bytes that cannot be decoded are used up like any others, so Position reaches
                // the end and a loop over the stream will finish.
                EXPECT_EQ(static_cast<LONG>(bad.size()), PositionOf(s.Get()));
            }
        }
    }
}

// Large texts go into memory in place, into room for their largest form or measured first; the
// bytes are the same as a small text's.
TEST_F(TextMembersTest, LargeTextsInMemoryGiveTheSameBytes)
{
    std::wstring text;
    // Mixes a character that needs three bytes in UTF-8, one that needs two, and plain letters, so
    // the encoded size lies between the smallest and the largest form.
    for (int i = 0; i < 40000; ++i) text += i % 3 == 0 ? L'\x4E2D' : (i % 7 == 0 ? L'\xE9' : static_cast<wchar_t>('a' + i % 26));
    // A whole surrogate pair, then a lone first half as the very last unit, where the line
    // separator follows it directly.
    text += L"\xD83D\xDE00\xD800";
    for (const wchar_t* pwszCharset : kCharsets) {
        SCOPED_TRACE(Utf8(pwszCharset));
        const Charset charset = CharsetNamed(pwszCharset);
        // The BOM is encoded once at the front, and the separator together with the text, just as
        // WriteLine is expected to place them.
        const std::string expected = BomOf(charset) + SystemEncode(charset, text + L"\r\n");
        ComPtr<IQuonStream2> s = StreamIn(pwszCharset, false);
        ASSERT_EQ(S_OK, s->put_ByteOrderMark(VARIANT_TRUE));
        const Bstr bstr(text.data(), static_cast<UINT>(text.size()));
        for (int pass = 0; pass < 3; ++pass) {
            // Room for the largest form cannot be had at first: the text is measured, and the
            // room it takes made; then room for the largest form is made, and used again.
            AllocationFailure failure(pass == 0 ? 1 : 0);
            // Each pass writes over the same bytes from the start. Size therefore stays the length
            // of one line with its BOM, and anything written beyond it would show.
            ASSERT_EQ(S_OK, s->put_Position(0));
            LONG cb = 0;
            ASSERT_EQ(S_OK, s->WriteLine(bstr.Get(), &cb));
            EXPECT_EQ(static_cast<LONG>(expected.size()), cb);
            EXPECT_EQ(static_cast<LONG>(expected.size()), SizeOf(s.Get()));
            // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing two strings of many
            // thousands of digits.
            EXPECT_TRUE(HexOf(expected) == HexOf(DataOf(s.Get())));
        }
        ComPtr<IQuonStream2> t = StreamIn(pwszCharset, false, "t");
        // The text has 40003 units and UTF-8 needs at most three bytes for each, so these 120109
        // bytes hold the largest form with 100 to spare and the text can be encoded over them.
        WriteBytes(t.Get(), std::string(static_cast<size_t>(3 * text.size() + 100), 'x'));
        ASSERT_EQ(S_OK, t->put_Position(0));
        LONG cb = 0;
        ASSERT_EQ(S_OK, t->WriteText(bstr.Get(), 0, &cb));
        const std::string plain = SystemEncode(charset, text);
        EXPECT_EQ(static_cast<LONG>(plain.size()), cb);
        EXPECT_TRUE(plain == DataOf(t.Get()).substr(0, plain.size())) << "into room already there";
        // The first byte behind the text is still the old one: encoding in place must not spill
        // over data that lies after the text.
        EXPECT_EQ('x', DataOf(t.Get())[plain.size()]);
    }
}

TEST_F(TextMembersTest, ReadTextCountsCharactersAndNeverSplitsASurrogatePair)
{
    for (const wchar_t* pwszCharset : kCharsets) {
        const Charset charset = CharsetNamed(pwszCharset);
        for (bool fFile : {false, true}) {
            for (const std::wstring& text : SampleTexts()) {
                const std::string bytes = SystemEncode(charset, text);
                // Taken from the bytes and not from the sample, because a code page may lack some
                // characters and a leading BOM is passed over.
                const std::wstring whole = ReadFromStart(charset, bytes);
                for (LONG n : {1, 2, 3, 7, 100}) {
                    SCOPED_TRACE(Utf8(pwszCharset) + (fFile ? " file " : " memory ") + HexOf(text) + " by " +
                                 std::to_string(n));
                    ComPtr<IQuonStream2> s = StreamOver(pwszCharset, fFile, bytes);
                    std::wstring joined;
                    // A piece that is not empty holds at least one unit, so whole.size() + 1
                    // rounds are enough to meet the empty one. The limit also ends the test if
                    // Position should stop moving.
                    for (int i = 0; i <= static_cast<int>(whole.size()) + 1; ++i) {
                        const std::wstring piece = ReadTextOf(s.Get(), n);
                        if (piece.empty()) break;
                        // n units, one fewer where the last would be the first half of a pair; a
                        // pair whole where one fewer would be none.
                        EXPECT_LE(piece.size(), static_cast<size_t>(n == 1 ? 2 : n));
                        if (piece.size() == 2 && n == 1) {
                            EXPECT_TRUE(IS_SURROGATE_PAIR(piece[0], piece[1]));
                        }
                        // Index in the whole text of the first unit not yet read. By twos, a,
                        // pair, b comes as a, then the pair, then b: the first piece is short
                        // because its second unit would be half of the pair.
                        const size_t iNext = joined.size() + piece.size();
                        if (piece.size() < static_cast<size_t>(n) && iNext < whole.size()) {
                            EXPECT_TRUE(iNext + 1 < whole.size() && IS_SURROGATE_PAIR(whole[iNext], whole[iNext + 1]))
                                << "a short piece ends before a pair";
                        }
                        joined += piece;
                    }
                    EXPECT_EQ(HexOf(whole), HexOf(joined));
                    // The pieces together must use up all the bytes, a BOM at the start included,
                    // although the counts given were in characters.
                    EXPECT_EQ(static_cast<LONG>(bytes.size()), PositionOf(s.Get()));
                }
            }
        }
    }
}

TEST_F(TextMembersTest, ReadLineTakesEveryLineEndInEveryCharset)
{
    const std::wstring texts[] = {
        L"one\r\ntwo\nthree\rfour",
        L"\r\n\n\r\r\n",
        L"caf\xE9\n\x65E5\x672C\r\n\xD83D\xDE00\r\x041F\x0440\n",
        L"no line end at all",
        L"ends with a CR\r",
        L"",
    };
    for (const wchar_t* pwszCharset : kCharsets) {
        const Charset charset = CharsetNamed(pwszCharset);
        for (bool fFile : {false, true}) {
            for (const std::wstring& text : texts) {
                SCOPED_TRACE(Utf8(pwszCharset) + (fFile ? " file " : " memory ") + HexOf(text));
                const std::string bytes = SystemEncode(charset, text);
                // Split after a trip through the charset, so characters it cannot hold are already
                // replaced in the expected lines.
                const std::vector<std::wstring> lines = LinesOf(SystemDecode(charset, bytes));
                ComPtr<IQuonStream2> s = StreamOver(pwszCharset, fFile, bytes);
                // EOS must be False before each line, also before an empty one, and turn True only
                // after the last. The empty text has no lines, so there it is True at once.
                for (const std::wstring& line : lines) {
                    VARIANT_BOOL fEnd = VARIANT_TRUE;
                    ASSERT_EQ(S_OK, s->get_EOS(&fEnd));
                    EXPECT_EQ(VARIANT_FALSE, fEnd);
                    EXPECT_EQ(HexOf(line), HexOf(ReadLineOf(s.Get())));
                }
                VARIANT_BOOL fEnd = VARIANT_FALSE;
                ASSERT_EQ(S_OK, s->get_EOS(&fEnd));
                EXPECT_EQ(VARIANT_TRUE, fEnd);
                EXPECT_EQ(L"", ReadLineOf(s.Get())) << "at the end: empty, no failure";
                // Skipping at the end succeeds as well and leaves Position where it is.
                EXPECT_EQ(S_OK, s->SkipLine());
                EXPECT_EQ(static_cast<LONG>(bytes.size()), PositionOf(s.Get()));

                // SkipLine passes the same lines; ReadText(-2) reads them.
                ASSERT_EQ(S_OK, s->put_Position(0));
                // Skipped and read lines alternate, so both calls have to advance by the same
                // number of bytes. If SkipLine stopped between CR and LF, the line read next would
                // come out empty.
                for (size_t i = 0; i < lines.size(); ++i) {
                    if (i % 2 == 0) {
                        EXPECT_EQ(S_OK, s->SkipLine());
                    } else {
                        EXPECT_EQ(HexOf(lines[i]), HexOf(ReadTextOf(s.Get(), -2)));
                    }
                }
                EXPECT_EQ(static_cast<LONG>(bytes.size()), PositionOf(s.Get()));
            }
        }
    }
}

// A bound file is read in pieces: a CR at the end of one and its LF at the start of the next, a
// character across two, a line longer than many pieces.
TEST_F(TextMembersTest, LinesAcrossPieceBoundariesOfABoundFile)
{
    for (const wchar_t* pwszCharset : kCharsets) {
        const Charset charset = CharsetNamed(pwszCharset);
        // Ends with a CR, so each line here has a line end and EndCount() can be required to be
        // above 0. The run of 40 letters spans several pieces even at the largest size.
        const std::wstring text = L"ab\r\n\xE9\x65E5\r\rcd\n\xD83D\xDE00x\r\n\r\n" + std::wstring(40, L'z') + L"\r";
        const std::string bytes = SystemEncode(charset, text);
        const std::vector<std::wstring> lines = LinesOf(SystemDecode(charset, bytes));
        const std::string path = MakeFile("pieces.txt", bytes);
        // In UTF-8 a piece of 3 bytes holds "ab" and the CR, so the reader must fetch the next
        // piece to learn that an LF belongs to it. Sizes 1 and 2 also split the three bytes of
        // U+65E5.
        for (long cbPiece = 1; cbPiece <= 9; ++cbPiece) {
            SCOPED_TRACE(Utf8(pwszCharset) + " pieces of " + std::to_string(cbPiece));
            StreamStorage storage;
            WideString full;
            const std::wstring wide = WideFromAnsi(path);
            ASSERT_TRUE(full.Assign(wide.data(), wide.size()));
            // Binds the storage to the file made above. The storage is used directly because the
            // piece size is an argument of TextBytes::ReadLine and not of the stream's own
            // members.
            ASSERT_EQ(S_OK, storage.MoveIntoFile(full));
            long lAt = 0;
            for (const std::wstring& line : lines) {
                TextBytes found;
                ASSERT_EQ(S_OK, found.ReadLine(storage, charset, lAt, cbPiece));
                EXPECT_EQ(HexOf(line), HexOf(SystemDecode(charset, std::string(found.Data(), found.Count()))));
                EXPECT_GT(found.EndCount(), 0);
                // Count() is the line without its end and EndCount() the bytes of the end, so
                // their sum leads to the next line. Leaving out the second would find the same
                // line end again.
                lAt += found.Count() + found.EndCount();
            }
            EXPECT_EQ(static_cast<long>(bytes.size()), lAt);
            TextBytes last;
            // Reading at the very end succeeds with no bytes and AtEnd() true, which is how a
            // caller tells it from an empty line.
            ASSERT_EQ(S_OK, last.ReadLine(storage, charset, lAt, cbPiece));
            EXPECT_EQ(0, last.Count());
            EXPECT_TRUE(last.AtEnd());
        }
    }
}

// Through the stream, with files whose sizes put the CR of a CR LF, or a character, at the end of
// the first piece.
TEST_F(TextMembersTest, LineEndAndCharacterAtTheEndOfTheFirstPiece)
{
    for (const wchar_t* pwszCharset : kCharsets) {
        const Charset charset = CharsetNamed(pwszCharset);
        const long cbUnit = charset.UnitBytes();
        // The first size makes CR the last unit of the piece and LF the first of the next. The
        // second ends the piece right after the LF, so the character that follows opens a new one.
        for (long cbBefore : {kLinePieceBytes - cbUnit, kLinePieceBytes - 2 * cbUnit, kLinePieceBytes - 1}) {
            SCOPED_TRACE(Utf8(pwszCharset) + " " + std::to_string(cbBefore));
            // The division rounds down, so the text before the CR is made of whole units even
            // where cbBefore is not a multiple of the unit size.
            const std::wstring head(static_cast<size_t>(cbBefore / cbUnit), L'a');
            const std::wstring text = head + L"\r\n\xE9\x65E5 second\r\nthird";
            const std::string bytes = SystemEncode(charset, text);
            ComPtr<IQuonStream2> s = StreamOver(pwszCharset, true, bytes);
            const std::vector<std::wstring> lines = LinesOf(SystemDecode(charset, bytes));
            // The long head, the line with the two non-ASCII characters, and "third", which has no
            // line end. A CR LF taken as two line ends would add an empty line between them.
            ASSERT_EQ(3u, lines.size());
            for (const std::wstring& line : lines) EXPECT_EQ(HexOf(line), HexOf(ReadLineOf(s.Get())));
            VARIANT_BOOL fEnd = VARIANT_FALSE;
            ASSERT_EQ(S_OK, s->get_EOS(&fEnd));
            EXPECT_EQ(VARIANT_TRUE, fEnd);
        }
    }
}

TEST_F(TextMembersTest, WriteLineAndWriteTextOptionsUseTheSeparator)
{
    struct Case {
        LineSeparatorConstants separator;
        const wchar_t* pwszEnd;
    } const cases[] = {{separatorCrLf, L"\r\n"}, {separatorLf, L"\n"}, {separatorCr, L"\r"}};
    for (const wchar_t* pwszCharset : kCharsets) {
        const Charset charset = CharsetNamed(pwszCharset);
        for (bool fFile : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(Utf8(pwszCharset) + (fFile ? " file " : " memory ") + std::to_string(c.separator));
                ComPtr<IQuonStream2> s = StreamIn(pwszCharset, fFile);
                ASSERT_EQ(S_OK, s->put_LineSeparator(c.separator));
                LONG cb1 = 0, cb2 = 0, cb3 = 0, cb4 = 0;
                ASSERT_EQ(S_OK, s->WriteLine(Bstr(L"\xE9t\xE9").Get(), &cb1));
                ASSERT_EQ(S_OK, s->WriteText(Bstr(L"x").Get(), 1, &cb2));
                // A null text is an empty one: WriteLine then writes just the separator, and
                // WriteText without the option writes nothing and reports 0.
                ASSERT_EQ(S_OK, s->WriteLine(nullptr, &cb3));
                ASSERT_EQ(S_OK, s->WriteText(nullptr, 0, &cb4));
                const std::wstring end = c.pwszEnd;
                const std::string expected = SystemEncode(charset, L"\xE9t\xE9" + end + L"x" + end + end);
                EXPECT_EQ(HexOf(expected), HexOf(DataOf(s.Get())));
                // The counts include the separators. In UTF-8 with LF they are 6, 2 and 1, which
                // add up to the 9 bytes stored.
                EXPECT_EQ(static_cast<LONG>(expected.size()), cb1 + cb2 + cb3);
                EXPECT_EQ(0, cb4);
                EXPECT_EQ(static_cast<LONG>(expected.size()), PositionOf(s.Get()));
            }
        }
    }
}

TEST_F(TextMembersTest, WritesOverwriteAtPositionAndLengthenOnlyPastTheEnd)
{
    for (bool fFile : {false, true}) {
        ComPtr<IQuonStream2> s = StreamIn(L"utf-8", fFile);
        LONG cb = 0;
        ASSERT_EQ(S_OK, s->WriteText(Bstr(L"abcdef").Get(), 0, &cb));
        ASSERT_EQ(S_OK, s->put_Position(2));
        ASSERT_EQ(S_OK, s->WriteText(Bstr(L"\xE9").Get(), 0, &cb));
        // One character but two bytes, C3 A9. They replace "cd", so the size stays 6.
        EXPECT_EQ(2, cb);
        EXPECT_EQ("ab\xC3\xA9" "ef", DataOf(s.Get()));
        ASSERT_EQ(S_OK, s->put_Position(5));
        ASSERT_EQ(S_OK, s->WriteLine(Bstr(L"XY").Get(), &cb));
        // Written at 5 in a stream of 6 bytes: X replaces f, and the other three bytes lengthen
        // the stream to 9.
        EXPECT_EQ(4, cb);
        EXPECT_EQ("ab\xC3\xA9" "eXY\r\n", DataOf(s.Get()));
    }
}

TEST_F(TextMembersTest, ByteOrderMarkIsWrittenOnlyWhenAskedAtTheStartInUnicode)
{
    for (const wchar_t* pwszCharset : kCharsets) {
        const Charset charset = CharsetNamed(pwszCharset);
        const std::string bom = BomOf(charset);
        for (bool fFile : {false, true}) {
            SCOPED_TRACE(Utf8(pwszCharset) + (fFile ? " file" : " memory"));
            const std::string text = SystemEncode(charset, L"t\xE9");
            // Not asked: no BOM.
            ComPtr<IQuonStream2> s = StreamIn(pwszCharset, fFile);
            LONG cb = 0;
            ASSERT_EQ(S_OK, s->WriteText(Bstr(L"t\xE9").Get(), 0, &cb));
            EXPECT_EQ(HexOf(text), HexOf(DataOf(s.Get())));
            // Asked: the BOM first at Position 0, counted; not elsewhere.
            ASSERT_EQ(S_OK, s->put_ByteOrderMark(VARIANT_TRUE));
            // Position is still behind the first text, so the BOM is not written although it is
            // now asked for, and the two texts simply follow each other.
            ASSERT_EQ(S_OK, s->WriteText(Bstr(L"t\xE9").Get(), 0, &cb));
            EXPECT_EQ(HexOf(text + text), HexOf(DataOf(s.Get()))) << "not at Position 0";
            ASSERT_EQ(S_OK, s->put_Position(0));
            ASSERT_EQ(S_OK, s->WriteLine(Bstr(L"t\xE9").Get(), &cb));
            const std::string line = bom + SystemEncode(charset, L"t\xE9\r\n");
            // The BOM is part of the count. A caller that adds the counts up to find an offset
            // would otherwise be off by its size.
            EXPECT_EQ(static_cast<LONG>(line.size()), cb);
            EXPECT_EQ(cb, PositionOf(s.Get()));
            EXPECT_EQ(HexOf(line), HexOf(DataOf(s.Get()).substr(0, line.size())));
            // Write with a String value too, and only exactly True asks.
            ComPtr<IQuonStream2> t = StreamIn(pwszCharset, fFile, "t.txt");
            // VARIANT_TRUE is -1, so 1 does not ask for a BOM and the first Write below stores the
            // text alone.
            ASSERT_EQ(S_OK, t->put_ByteOrderMark(1));
            VARIANT var;
            V_VT(&var) = VT_BSTR;
            V_BSTR(&var) = SysAllocString(L"t\xE9");
            ASSERT_EQ(S_OK, t->Write(var, 0, &cb));
            EXPECT_EQ(HexOf(text), HexOf(DataOf(t.Get())));
            ASSERT_EQ(S_OK, t->put_Position(0));
            ASSERT_EQ(S_OK, t->put_ByteOrderMark(VARIANT_TRUE));
            ASSERT_EQ(S_OK, t->Write(var, 0, &cb));
            VariantClear(&var);
            EXPECT_EQ(static_cast<LONG>(bom.size() + text.size()), cb);
            EXPECT_EQ(HexOf(bom + text), HexOf(DataOf(t.Get()).substr(0, bom.size() + text.size())));
            // A byte array is no text: no BOM.
            ComPtr<IQuonStream2> u = StreamIn(pwszCharset, fFile, "u.txt");
            ASSERT_EQ(S_OK, u->put_ByteOrderMark(VARIANT_TRUE));
            WriteBytes(u.Get(), "xy");
            EXPECT_EQ("xy", DataOf(u.Get()));
        }
    }
}

TEST_F(TextMembersTest, EveryTextReadAtTheStartPassesOverTheCharsetsBom)
{
    for (const wchar_t* pwszCharset : kCharsets) {
        const Charset charset = CharsetNamed(pwszCharset);
        const std::string bom = BomOf(charset);
        for (bool fFile : {false, true}) {
            SCOPED_TRACE(Utf8(pwszCharset) + (fFile ? " file" : " memory"));
            const std::string bytes = bom + SystemEncode(charset, L"line\r\nrest");
            ComPtr<IQuonStream2> s = StreamOver(pwszCharset, fFile, bytes);
            EXPECT_EQ(L"line\r\nrest", ReadTextOf(s.Get()));
            ASSERT_EQ(S_OK, s->put_Position(0));
            EXPECT_EQ(L"l", ReadTextOf(s.Get(), 1));
            // The one character counted is the l; the BOM is passed over without being counted.
            // Position moves past both: 3 + 1 bytes in UTF-8, 2 + 2 in UTF-16, and 0 + 1 in
            // Shift_JIS.
            EXPECT_EQ(static_cast<LONG>(bom.size()) + charset.UnitBytes(), PositionOf(s.Get()));
            ASSERT_EQ(S_OK, s->put_Position(0));
            EXPECT_EQ(L"line", ReadLineOf(s.Get()));
            ASSERT_EQ(S_OK, s->put_Position(0));
            ASSERT_EQ(S_OK, s->SkipLine());
            EXPECT_EQ(L"rest", ReadLineOf(s.Get()));
            ASSERT_EQ(S_OK, s->put_Position(0));
            Bstr read;
            ASSERT_EQ(S_OK, s->ReadString(0, read.Put()));
            EXPECT_EQ(L"line\r\nrest", read.Text());
            ASSERT_EQ(S_OK, s->put_Position(0));
            VARIANT var;
            // The type given in the VARIANT tells Read to return a String. The null BSTR is a
            // valid empty value, so there is nothing to free before the result replaces it.
            V_VT(&var) = VT_BSTR;
            V_BSTR(&var) = nullptr;
            LONG cb = 0;
            ASSERT_EQ(S_OK, s->Read(&var, 0, &cb));
            EXPECT_EQ(std::wstring(L"line\r\nrest"), std::wstring(V_BSTR(&var), SysStringLen(V_BSTR(&var))));
            EXPECT_EQ(static_cast<LONG>(bytes.size()), cb) << "Result counts the BOM as Position moves past it";
            EXPECT_EQ(cb, PositionOf(s.Get()));
            VariantClear(&var);
            // Bytes are no text: ReadBytes keeps the BOM; and a BOM is not looked for elsewhere.
            ASSERT_EQ(S_OK, s->put_Position(0));
            VARIANT bytesRead;
            VariantInit(&bytesRead);
            ASSERT_EQ(S_OK, s->ReadBytes(0, &bytesRead));
            EXPECT_EQ(static_cast<LONG>(bytes.size()), static_cast<LONG>(bytesRead.parray->rgsabound[0].cElements));
            VariantClear(&bytesRead);
            if (!bom.empty()) {
                // Two letters in front put the BOM at byte 2, an even offset, so it is still a
                // whole unit in UTF-16. Read from there it must come back as text.
                ComPtr<IQuonStream2> t = StreamOver(pwszCharset, fFile, "\x41\x41" + bom);
                ASSERT_EQ(S_OK, t->put_Position(2));
                EXPECT_EQ(SystemDecode(charset, bom), ReadTextOf(t.Get()));
            }
        }
    }
    // A BOM of another charset is text.
    ComPtr<IQuonStream2> s = StreamOver(L"utf-8", false, "\xFF\xFEx");
    EXPECT_EQ(SystemDecode(CharsetNamed(L"utf-8"), "\xFF\xFEx"), ReadTextOf(s.Get()));
    ComPtr<IQuonStream2> t = StreamOver(L"shift_jis", false, "\xEF\xBB\xBFx");
    // The UTF-8 mark means nothing in a code page, so its three bytes are decoded like the rest.
    EXPECT_EQ(SystemDecode(CharsetNamed(L"shift_jis"), "\xEF\xBB\xBFx"), ReadTextOf(t.Get()));
}

TEST_F(TextMembersTest, BadArgumentsFailWith12001AndChangeNothing)
{
    for (bool fFile : {false, true}) {
        ComPtr<IQuonStream2> s = StreamOver(L"utf-8", fFile, "abc\r\ndef");
        // Neither the start nor the end, so a call that reset Position or moved it while failing
        // would be seen below.
        ASSERT_EQ(S_OK, s->put_Position(1));
        // -3 is the first value below the two special counts, -1 for all and -2 for a line.
        for (LONG count : {-3L, -4L, LONG_MIN}) {
            // A marker that is not a real string and is never followed. ReadText must set it to
            // null even when it fails, since COM callers may free an out string afterwards.
            BSTR text = reinterpret_cast<BSTR>(1);
            EXPECT_EQ(kBadArgument, s->ReadText(count, &text)) << count;
            EXPECT_EQ(nullptr, text);
        }
        for (LONG options : {2L, -1L, 3L, LONG_MAX}) {
            LONG cb = 42;
            EXPECT_EQ(kBadArgument, s->WriteText(Bstr(L"zz").Get(), options, &cb)) << options;
            // The count is set to 0 on failure and does not keep the caller's 42.
            EXPECT_EQ(0, cb);
        }
        EXPECT_EQ(kBadArgument, s->put_LineSeparator(static_cast<LineSeparatorConstants>(5)));
        EXPECT_EQ(kBadArgument, s->put_Charset(Bstr(L"nonsense").Get()));
        EXPECT_EQ(1, PositionOf(s.Get()));
        EXPECT_EQ("abc\r\ndef", DataOf(s.Get()));
        // Reading on from Position 1 gives "bc", which checks charset, Position and data in one
        // call after all the refusals.
        EXPECT_EQ(L"bc", ReadLineOf(s.Get())) << "still in UTF-8, still at 1";
        EXPECT_EQ(E_POINTER, s->ReadText(-1, nullptr));
        EXPECT_EQ(E_POINTER, s->ReadLine(nullptr));
        // The missing result pointer is what is refused here; a null text with a valid pointer is
        // accepted.
        EXPECT_EQ(E_POINTER, s->WriteText(nullptr, 0, nullptr));
        EXPECT_EQ(E_POINTER, s->WriteLine(nullptr, nullptr));
    }
}

TEST_F(TextMembersTest, ABoundFileThatCannotBeHadFailsEveryTextMemberAndKeepsPosition)
{
    const std::string path = ScratchPath("gone.txt");
    ComPtr<IQuonStream2> s = StreamIn(L"unicode", true, "gone.txt");
    // "a", LF and "b" in UTF-16LE. The length is given because the bytes contain NULs.
    WriteBytes(s.Get(), std::string("a\0\n\0b\0", 6));
    ASSERT_EQ(S_OK, s->put_Position(0));
    // The file disappears while the stream stays bound to its name. ASSERT, because the failures
    // expected below depend on the file being gone.
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    Bstr text;
    EXPECT_EQ(kFileAccess, s->ReadText(-1, text.Put()));
    EXPECT_EQ(kFileAccess, s->ReadText(2, text.Put()));
    EXPECT_EQ(kFileAccess, s->ReadLine(text.Put()));
    EXPECT_EQ(kFileAccess, s->SkipLine());
    LONG cb = 42;
    // Writing fails too: a deleted file is not made anew, even though the stream was bound with
    // createAlways.
    EXPECT_EQ(kFileAccess, s->WriteText(Bstr(L"x").Get(), 0, &cb));
    EXPECT_EQ(0, cb);
    EXPECT_EQ(kFileAccess, s->WriteLine(Bstr(L"x").Get(), &cb));
    EXPECT_EQ(0, PositionOf(s.Get()));
}

// With the default charset the members give the ANSI bytes the stream has always given.
TEST_F(TextMembersTest, TheDefaultCharsetIsTheAnsiCodePage)
{
    // In windows-1252 the accented letter and the euro sign have a byte each, while the Chinese
    // character has none and is replaced.
    const std::wstring text = L"caf\xE9 \x20AC \x4E2D";
    ComPtr<IQuonStream2> s = NewStream2();
    LONG cb = 0;
    ASSERT_EQ(S_OK, s->WriteText(Bstr(text.c_str()).Get(), 0, &cb));
    std::string ansi(16, '\0');
    // The expected bytes come straight from the system call. Eight units need at most 16 bytes in
    // a double-byte code page, so the room is enough.
    ansi.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &ansi[0], 16,
                                                        nullptr, nullptr)));
    EXPECT_EQ(HexOf(ansi), HexOf(DataOf(s.Get())));
    ASSERT_EQ(S_OK, s->put_Position(0));
    // Compared with the decoded bytes and not with the text, because the replaced character does
    // not come back.
    EXPECT_EQ(AnsiToWide(ansi), ReadTextOf(s.Get()));
    // "ansi" names it, and asking for a BOM changes nothing in a code page.
    ComPtr<IQuonStream2> t = NewStream2();
    ASSERT_EQ(S_OK, t->put_Charset(Bstr(L"ansi").Get()));
    ASSERT_EQ(S_OK, t->put_ByteOrderMark(VARIANT_TRUE));
    ASSERT_EQ(S_OK, t->WriteText(Bstr(text.c_str()).Get(), 0, &cb));
    EXPECT_EQ(HexOf(ansi), HexOf(DataOf(t.Get())));
}

}  // namespace
}  // namespace quon::test
