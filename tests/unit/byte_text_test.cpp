// Bytes as hex and Base64 text: the vectors of the Base64 standard (RFC 4648) both ways, the
// encoders against crypt32's other forms on random runs, decoding of everything crypt32 writes,
// white space at every place, malformed text refused before anything is written, the decoder
// against crypt32's own on a corpus of short texts, and the size arithmetic at its limits.
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "text/byte_text.h"
#include "test_support.h"

namespace quon::test {
namespace {

class ByteTextTest : public QuonTest {};

// What the two forms share, so that one test serves both.
struct Form {
    const char* name;
    bool (*length)(size_t, size_t*);
    HRESULT (*encode)(const BYTE*, size_t, wchar_t*, size_t);
    HRESULT (*toString)(const BYTE*, size_t, BSTR*);
    bool (*decodedLength)(const wchar_t*, size_t, size_t*);
    size_t (*decode)(const wchar_t*, size_t, BYTE*, size_t);
    DWORD cryptForm;  // crypt32's form of the same text, with its line breaks
};

const Form kHex = {"hex", HexLength, EncodeHex, HexString, HexDecodedLength, DecodeHex, CRYPT_STRING_HEXRAW};
const Form kBase64 = {"base64", Base64Length, EncodeBase64, Base64String, Base64DecodedLength, DecodeBase64,
                      CRYPT_STRING_BASE64};
const Form* const kForms[] = {&kHex, &kBase64};

const BYTE* BytesOf(const std::string& bytes) { return reinterpret_cast<const BYTE*>(bytes.data()); }

std::string Printable(const std::wstring& text)
{
    std::string out;
    char sz[12];
    for (wchar_t ch : text) {
        if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            std::snprintf(sz, sizeof sz, "<%04X>", static_cast<unsigned>(ch));
            out += sz;
        }
    }
    return out;
}

std::string RandomBytes(std::mt19937& random, size_t cb)
{
    std::string bytes(cb, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The product's text, written into room with guard units after the terminator that must stay.
std::wstring Encoded(const Form& form, const std::string& bytes)
{
    size_t cch = 0;
    EXPECT_TRUE(form.length(bytes.size(), &cch));
    std::wstring room(cch + 1 + 8, L'#');
    EXPECT_EQ(S_OK, form.encode(BytesOf(bytes), bytes.size(), &room[0], cch));
    EXPECT_EQ(L'\0', room[cch]);
    EXPECT_EQ(std::wstring(8, L'#'), room.substr(cch + 1));
    room.resize(cch);
    return room;
}

// Decodes as a caller does: the length first; only then the bytes, into room of that length with
// guard bytes after it that must stay. False when the text is refused, nothing written then.
bool Decoded(const Form& form, const std::wstring& text, std::string* pBytes)
{
    size_t cb = 99;
    const bool fAccepted = form.decodedLength(text.data(), text.size(), &cb);
    pBytes->clear();
    if (!fAccepted) {
        EXPECT_EQ(0u, cb);
        return false;
    }
    std::string room(cb + 8, '\xA5');
    EXPECT_EQ(cb, form.decode(text.data(), text.size(), reinterpret_cast<BYTE*>(&room[0]), cb)) << Printable(text);
    EXPECT_EQ(std::string(8, '\xA5'), room.substr(cb)) << Printable(text);
    room.resize(cb);
    *pBytes = room;
    return true;
}

std::wstring CryptEncoded(const std::string& bytes, DWORD dwForm)
{
    DWORD cch = 0;
    EXPECT_TRUE(CryptBinaryToStringW(BytesOf(bytes), static_cast<DWORD>(bytes.size()), dwForm, nullptr, &cch));
    std::wstring text(cch, L'\0');
    EXPECT_TRUE(CryptBinaryToStringW(BytesOf(bytes), static_cast<DWORD>(bytes.size()), dwForm, &text[0], &cch));
    // Up to the terminator: with line breaks, Wine counts two units more than it writes when the
    // last of several lines is short (the product's forms have no line breaks, and their counts
    // are checked exactly).
    text.resize(wcsnlen(text.c_str(), cch));
    return text;
}

bool CryptDecoded(const std::wstring& text, DWORD dwForm, std::string* pBytes)
{
    pBytes->clear();
    // A length of 0 means a terminated string, which an empty text is too.
    const wchar_t* const pwsz = text.empty() ? L"" : text.data();
    DWORD cb = 0;
    if (!CryptStringToBinaryW(pwsz, static_cast<DWORD>(text.size()), dwForm, nullptr, &cb, nullptr, nullptr)) return false;
    std::string bytes(cb, '\0');
    if (cb != 0 && !CryptStringToBinaryW(pwsz, static_cast<DWORD>(text.size()), dwForm,
                                         reinterpret_cast<BYTE*>(&bytes[0]), &cb, nullptr, nullptr)) {
        return false;
    }
    bytes.resize(cb);
    *pBytes = bytes;
    return true;
}

std::wstring WithoutLineBreaks(std::wstring text)
{
    std::wstring out;
    for (wchar_t ch : text) {
        if (ch != L'\r' && ch != L'\n') out += ch;
    }
    return out;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& ch : text) {
        if (ch >= L'A' && ch <= L'Z') ch = static_cast<wchar_t>(ch - L'A' + L'a');
    }
    return text;
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& ch : text) {
        if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
    }
    return text;
}

// RFC 4648, section 10; base16 there in upper case.
struct Vector {
    const char* bytes;
    const wchar_t* base16;
    const wchar_t* base64;
};
const Vector kVectors[] = {
    {"", L"", L""},
    {"f", L"66", L"Zg=="},
    {"fo", L"666F", L"Zm8="},
    {"foo", L"666F6F", L"Zm9v"},
    {"foob", L"666F6F62", L"Zm9vYg=="},
    {"fooba", L"666F6F6261", L"Zm9vYmE="},
    {"foobar", L"666F6F626172", L"Zm9vYmFy"},
};

TEST_F(ByteTextTest, StandardVectorsBothWays)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.bytes);
        EXPECT_EQ(Lower(v.base16), Encoded(kHex, v.bytes));
        EXPECT_EQ(std::wstring(v.base64), Encoded(kBase64, v.bytes));
        std::string bytes;
        for (const std::wstring& text : {std::wstring(v.base16), Lower(v.base16)}) {
            EXPECT_TRUE(Decoded(kHex, text, &bytes));
            EXPECT_EQ(std::string(v.bytes), bytes);
        }
        EXPECT_TRUE(Decoded(kBase64, v.base64, &bytes));
        EXPECT_EQ(std::string(v.bytes), bytes);
        // Without its padding.
        std::wstring unpadded(v.base64);
        unpadded.erase(unpadded.find_last_not_of(L'=') + 1);
        EXPECT_TRUE(Decoded(kBase64, unpadded, &bytes));
        EXPECT_EQ(std::string(v.bytes), bytes);
    }
}

// Every byte value in both places of a Base64 group, and every digit in either case.
TEST_F(ByteTextTest, EveryByteValue)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (int shift = 0; shift < 3; ++shift) {
        const std::string bytes = all.substr(static_cast<size_t>(shift)) + all.substr(0, static_cast<size_t>(shift));
        for (const Form* form : kForms) {
            SCOPED_TRACE(form->name);
            std::string back;
            EXPECT_TRUE(Decoded(*form, Encoded(*form, bytes), &back));
            EXPECT_EQ(bytes, back);
        }
    }
    std::string back;
    EXPECT_TRUE(Decoded(kHex, L"0123456789abcdefABCDEF", &back));
    EXPECT_EQ(std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF\xAB\xCD\xEF", 11), back);
}

// The product's text is crypt32's in its other form with the line breaks taken out, on random
// runs of every length from 0 to 300 bytes and a few large ones; it and every text crypt32 writes
// (line breaks, the spaced hex form) decode to the bytes.
TEST_F(ByteTextTest, AgreesWithCrypt32OnRandomRuns)
{
    std::mt19937 random(4648);
    std::vector<size_t> sizes;
    for (size_t cb = 0; cb <= 300; ++cb) sizes.push_back(cb);
    for (size_t cb : {4095u, 65536u, 65537u, 1048576u + 2})  sizes.push_back(cb);
    for (size_t cb : sizes) {
        SCOPED_TRACE(cb);
        const std::string bytes = RandomBytes(random, cb);
        for (const Form* form : kForms) {
            SCOPED_TRACE(form->name);
            const std::wstring text = Encoded(*form, bytes);
            if (cb > 0) {
                EXPECT_EQ(WithoutLineBreaks(CryptEncoded(bytes, form->cryptForm)), text);
            }
            std::vector<std::wstring> texts = {text};
            if (cb > 0) texts.push_back(CryptEncoded(bytes, form->cryptForm));
            if (form == &kHex && cb > 0) texts.push_back(CryptEncoded(bytes, CRYPT_STRING_HEX));
            for (const std::wstring& t : texts) {
                std::string back;
                EXPECT_TRUE(Decoded(*form, t, &back));
                EXPECT_TRUE(back == bytes);
            }
        }
    }
}

TEST_F(ByteTextTest, StringsOfTheExactLength)
{
    const std::string bytes("\x00\xFF\x10 foobar", 10);
    for (const Form* form : kForms) {
        SCOPED_TRACE(form->name);
        Bstr text;
        EXPECT_EQ(S_OK, form->toString(BytesOf(bytes), bytes.size(), text.Put()));
        EXPECT_EQ(Encoded(*form, bytes), text.Text());
        EXPECT_EQ(S_OK, form->toString(BytesOf(bytes), 0, text.Put()));
        ASSERT_NE(nullptr, text.Get());
        EXPECT_EQ(0u, SysStringLen(text.Get()));
        {
            AllocationFailure failure(1);
            BSTR bstr = reinterpret_cast<BSTR>(1);
            EXPECT_EQ(E_OUTOFMEMORY, form->toString(BytesOf(bytes), bytes.size(), &bstr));
            EXPECT_EQ(nullptr, bstr);
        }
        // Too long for a string: refused before a byte is read.
        BSTR bstr = reinterpret_cast<BSTR>(1);
        EXPECT_EQ(E_OUTOFMEMORY, form->toString(BytesOf(bytes), 0x7FFFFFFF, &bstr));
        EXPECT_EQ(nullptr, bstr);
        // A room that is not the length for the bytes.
        wchar_t room[64];
        size_t cch = 0;
        EXPECT_TRUE(form->length(bytes.size(), &cch));
        EXPECT_EQ(E_INVALIDARG, form->encode(BytesOf(bytes), bytes.size(), room, cch - 1));
    }
}

// Base64 of a long run made from pieces whose sizes are multiples of 3, hex from any pieces, is
// the text of the whole run.
TEST_F(ByteTextTest, EncodesPieceByPiece)
{
    std::mt19937 random(10);
    const std::string bytes = RandomBytes(random, 1000);
    for (const Form* form : kForms) {
        SCOPED_TRACE(form->name);
        const std::wstring whole = Encoded(*form, bytes);
        const size_t cbStep = form == &kHex ? 7 : 12;
        std::wstring room(whole.size() + 1, L'#');
        size_t cchDone = 0;
        for (size_t i = 0; i < bytes.size(); i += cbStep) {
            const size_t cb = bytes.size() - i < cbStep ? bytes.size() - i : cbStep;
            size_t cch = 0;
            EXPECT_TRUE(form->length(cb, &cch));
            EXPECT_EQ(S_OK, form->encode(BytesOf(bytes) + i, cb, &room[cchDone], cch));
            cchDone += cch;
        }
        EXPECT_EQ(whole, room.substr(0, cchDone));
    }
}

// White space of each kind, alone and in runs, at every place in short texts and in long ones
// (where digits and groups go several at a time), changes nothing.
TEST_F(ByteTextTest, WhiteSpaceAnywhereIsIgnored)
{
    std::mt19937 random(7);
    const std::wstring spaces[] = {L" ", L"\t", L"\r", L"\n", L"\r\n", L" \t\r\n  "};
    for (const Form* form : kForms) {
        SCOPED_TRACE(form->name);
        for (size_t cb : {1u, 2u, 3u, 5u, 40u, 61u}) {
            const std::string bytes = RandomBytes(random, cb);
            std::wstring text = Encoded(*form, bytes);
            if (form == &kHex && cb % 2 == 0) text = Upper(text);
            for (size_t i = 0; i <= text.size(); ++i) {
                for (const std::wstring& space : spaces) {
                    std::wstring spaced = text;
                    spaced.insert(i, space);
                    std::string back;
                    EXPECT_TRUE(Decoded(*form, spaced, &back)) << Printable(spaced);
                    EXPECT_TRUE(back == bytes) << Printable(spaced);
                }
            }
            // Between every unit, and a space at both ends.
            std::wstring everywhere = L" ";
            for (wchar_t ch : text) everywhere += std::wstring(1, ch) + L"\r\n";
            std::string back;
            EXPECT_TRUE(Decoded(*form, everywhere, &back)) << Printable(everywhere);
            EXPECT_TRUE(back == bytes);
        }
        for (const std::wstring& blank : {std::wstring(), std::wstring(L" \t\r\n"), std::wstring(40, L' ')}) {
            std::string back = "x";
            EXPECT_TRUE(Decoded(*form, blank, &back));
            EXPECT_EQ("", back);
        }
    }
    // Base64 padding split by white space.
    std::string back;
    EXPECT_TRUE(Decoded(kBase64, L"Zg = =", &back));
    EXPECT_EQ("f", back);
    EXPECT_TRUE(Decoded(kBase64, L"Zm9v\r\nYg\t=\r\n=\r\n", &back));
    EXPECT_EQ("foob", back);
}

struct Malformed {
    const wchar_t* text;
    size_t cch;  // 0: up to the terminator
    const char* why;
};

TEST_F(ByteTextTest, MalformedTextIsRefusedWithNothingWritten)
{
    const Malformed hex[] = {
        {L"6", 0, "one digit"},
        {L"666", 0, "odd count"},
        {L"6 6 6", 0, "odd count across white space"},
        {L"6g", 0, "g"},
        {L"G6", 0, "G"},
        {L"0x66", 0, "prefix"},
        {L"66-6f", 0, "separator"},
        {L"66:6f", 0, "colon"},
        {L"66\v6f", 0, "vertical tab is not white space here"},
        {L"66\f6f", 0, "form feed"},
        {L"66\x00A0" L"6f", 0, "no-break space"},
        {L"66\x3000" L"6f", 0, "ideographic space"},
        {L"\xFF16\xFF16", 0, "full-width digits"},
        {L"66\0" L"6f", 5, "null unit"},
        {L"6\x0136", 0, "digit plus 0x100"},
        {L"\x0166\x0166", 0, "letter plus 0x100"},
        {L"6@", 0, "just below A"},
        {L"6`", 0, "just below a"},
        {L"6/", 0, "just below 0"},
        {L"6:", 0, "just above 9"},
    };
    const Malformed base64[] = {
        {L"Z", 0, "a single character"},
        {L"Zm9vY", 0, "a single character beyond a group"},
        {L"Zm9v Y ", 0, "a single character beyond a group, spaced"},
        {L"Zg=", 0, "one padding character short"},
        {L"Zm9vYg=", 0, "one padding character short after a group"},
        {L"Zg===", 0, "three padding characters"},
        {L"Zm8==", 0, "padding beyond four"},
        {L"Zm9v=", 0, "padding after a whole group"},
        {L"Zm9v====", 0, "a group of padding"},
        {L"=", 0, "padding alone"},
        {L"==", 0, "two padding alone"},
        {L"====", 0, "four padding alone"},
        {L"=Zg", 0, "padding first"},
        {L"Z=g=", 0, "padding inside a group"},
        {L"Zm=8", 0, "padding before the last character"},
        {L"Zg==Zg==", 0, "data after padding"},
        {L"Zg==x", 0, "a character after padding"},
        {L"Zg== =", 0, "padding after padding and white space"},
        {L"Zm9v!", 0, "!"},
        {L"Zm9v-_", 0, "the URL alphabet"},
        {L"Zm9v.", 0, "."},
        {L"Zm\x00E9v", 0, "a letter beyond ASCII"},
        {L"Zm\x015Av", 0, "Z plus 0x100"},
        {L"\xFF3Am9v", 0, "full-width Z"},
        {L"Zm9\vv", 0, "vertical tab"},
        {L"Zm9\fv", 0, "form feed"},
        {L"Zm9\x00A0v", 0, "no-break space"},
        {L"Zm\0" L"9v", 5, "null unit"},
    };
    for (const auto& [form, cases] : {std::make_pair(&kHex, std::vector<Malformed>(std::begin(hex), std::end(hex))),
                                      std::make_pair(&kBase64, std::vector<Malformed>(std::begin(base64), std::end(base64)))}) {
        for (const Malformed& m : cases) {
            const std::wstring text(m.text, m.cch != 0 ? m.cch : wcslen(m.text));
            std::string bytes = "untouched";
            EXPECT_FALSE(Decoded(*form, text, &bytes)) << form->name << ": " << m.why << ": " << Printable(text);
        }
    }
}

// Every character that is not a hex digit or white space, at every place in a long run of digits
// (several at a time there), makes the text refused.
TEST_F(ByteTextTest, AStrayCharacterAnywhereInALongRunIsRefused)
{
    const std::wstring digits = Lower(Encoded(kHex, std::string(40, '\x5A')));
    const std::wstring letters = L"GgZz@`/:\x0136\x0166\xFF16\x00A0\v";
    const std::string run(30, 'Q');
    const std::wstring groups = Encoded(kBase64, run);
    for (size_t i = 0; i < digits.size(); ++i) {
        for (wchar_t ch : letters) {
            std::wstring text = digits;
            text[i] = ch;
            std::string bytes;
            EXPECT_FALSE(Decoded(kHex, text, &bytes)) << Printable(text);
        }
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        for (wchar_t ch : {L'-', L'_', L'.', L'\v', L'\x00E9', L'\x0151'}) {
            std::wstring text = groups;
            text[i] = ch;
            std::string bytes;
            EXPECT_FALSE(Decoded(kBase64, text, &bytes)) << Printable(text);
        }
    }
}

// Bits below the last byte in the last character are not refused: the text stands for the same
// bytes as the one that has them clear, as crypt32 decodes it.
TEST_F(ByteTextTest, TrailingBitsOfTheLastCharacterAreIgnored)
{
    for (const auto& [text, bytes] : {std::make_pair(L"QR==", "A"), std::make_pair(L"QR", "A"),
                                      std::make_pair(L"Zm9=", "fo"), std::make_pair(L"Zm9vYh", "foob")}) {
        std::string back, crypt;
        EXPECT_TRUE(Decoded(kBase64, text, &back)) << Printable(text);
        EXPECT_EQ(bytes, back);
        EXPECT_TRUE(CryptDecoded(text, CRYPT_STRING_BASE64, &crypt));
        EXPECT_EQ(bytes, crypt);
    }
}

// Every text of up to five characters from a small alphabet (data, padding, white space, a
// refused character): what the product accepts, crypt32 accepts and decodes to the same bytes;
// what crypt32 refuses, the product refuses. crypt32 accepts more (a single stray character,
// padding first, data after padding, which it drops): those are counted, not compared.
TEST_F(ByteTextTest, Base64AgreesWithCrypt32OnShortTexts)
{
    const wchar_t alphabet[] = {L'Q', L'R', L'A', L'=', L' ', L'-'};
    const size_t cLetters = sizeof alphabet / sizeof alphabet[0];
    long cBoth = 0, cCryptOnly = 0;
    std::wstring text;
    std::vector<size_t> digits;
    for (size_t cch = 0; cch <= 5; ++cch) {
        digits.assign(cch, 0);
        for (;;) {
            text.assign(cch, L' ');
            for (size_t i = 0; i < cch; ++i) text[i] = alphabet[digits[i]];
            std::string product, crypt;
            const bool fProduct = Decoded(kBase64, text, &product);
            const bool fCrypt = CryptDecoded(text, CRYPT_STRING_BASE64, &crypt);
            if (fProduct) {
                EXPECT_TRUE(fCrypt) << Printable(text);
                EXPECT_EQ(crypt, product) << Printable(text);
                ++cBoth;
            } else if (fCrypt) {
                ++cCryptOnly;
            }
            size_t k = 0;
            while (k < cch && ++digits[k] == cLetters) digits[k++] = 0;
            if (k == cch) break;
        }
    }
    EXPECT_GT(cBoth, 100);
    EXPECT_GT(cCryptOnly, 100);
}

// Decoding writes no more than the room it is given.
TEST_F(ByteTextTest, DecodingStopsAtTheRoomGiven)
{
    const std::string bytes(100, '\x42');
    for (const Form* form : kForms) {
        SCOPED_TRACE(form->name);
        const std::wstring text = Encoded(*form, bytes);
        for (size_t cb : {0u, 1u, 2u, 50u, 99u}) {
            std::string room(cb + 8, '\xA5');
            EXPECT_EQ(cb, form->decode(text.data(), text.size(), reinterpret_cast<BYTE*>(&room[0]), cb));
            EXPECT_EQ(std::string(cb, '\x42') + std::string(8, '\xA5'), room);
        }
    }
}

// The text lengths never wrap: up to the largest run whose text a string holds they are exact;
// beyond it, up to the stream's limit (2^31 - 1 bytes) and past, they are refused on both targets.
TEST_F(ByteTextTest, LengthsAtTheLimitOfAString)
{
    size_t cch = 1;
    EXPECT_TRUE(HexLength(0, &cch));
    EXPECT_EQ(0u, cch);
    EXPECT_TRUE(Base64Length(0, &cch));
    EXPECT_EQ(0u, cch);
    const size_t cbHex = kMaxBstrLength / 2;
    EXPECT_TRUE(HexLength(cbHex, &cch));
    EXPECT_EQ(2 * cbHex, cch);
    const size_t cbBase64 = kMaxBstrLength / 4 * 3;
    EXPECT_TRUE(Base64Length(cbBase64, &cch));
    EXPECT_EQ(kMaxBstrLength / 4 * 4, cch);
    for (size_t cb : {cbHex + 1, size_t(0x40000000), size_t(0x7FFFFFFF), size_t(0x80000000), size_t(0xFFFFFFFF), SIZE_MAX}) {
        cch = 1;
        EXPECT_FALSE(HexLength(cb, &cch)) << cb;
        EXPECT_EQ(0u, cch);
    }
    for (size_t cb : {cbBase64 + 1, size_t(0x7FFFFFFF), size_t(0x80000000), size_t(0xFFFFFFFF), SIZE_MAX}) {
        cch = 1;
        EXPECT_FALSE(Base64Length(cb, &cch)) << cb;
        EXPECT_EQ(0u, cch);
    }
    // The limit is the runtime's: one unit more is refused (and, where the address space has the
    // room, the longest string is made).
    BSTR bstr = SysAllocStringLen(nullptr, static_cast<UINT>(kMaxBstrLength + 1));
    EXPECT_EQ(nullptr, bstr);
    SysFreeString(bstr);
    if (sizeof(void*) == 8) {
        bstr = SysAllocStringLen(nullptr, static_cast<UINT>(kMaxBstrLength));
        EXPECT_NE(nullptr, bstr);
        SysFreeString(bstr);
    }
}

}  // namespace
}  // namespace quon::test
