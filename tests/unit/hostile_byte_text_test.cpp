// Hostile text, seeded and bounded, into WriteHex and WriteBase64 on streams in memory and in
// files: digits, the Base64 alphabet, padding and the white space that decoding ignores, mixed
// with white space it does not ignore, nulls, lone surrogates and any other unit. Hex is checked
// against a plain model of its rules, Base64 against crypt32's decoding of every text accepted;
// a refused text changes nothing. And random bytes read as either text and written back are the
// same bytes. QUON_FUZZ_ITERATIONS runs more rounds, QUON_FUZZ_SEED other ones.
#include <windows.h>
#include <wincrypt.h>

#include <random>

#include "errors/stream_error.h"
#include "hostile_values.h"
#include "stream_calls.h"
#include "test_support.h"

namespace quon::test {
namespace {

const HRESULT kBadArgument = StreamErrorHResult(StreamErrBadArgument);

std::wstring RandomText(std::mt19937& random, bool fHex)
{
    static const wchar_t kHexDigits[] = L"0123456789abcdefABCDEF";
    static const wchar_t kBase64[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const wchar_t kSpace[] = L" \t\r\n";
    static const wchar_t kOther[] = {L'\0', 0x00A0, 0x000B, 0x000C, 0x3000, 0xD800, 0xDFFF, L'-', L'_',
                                     L'=', 0xFF10, 0x0660, L'g', L'G', L'.', 0xFFFF};
    std::wstring text;
    const size_t cch = random() % 40;
    const unsigned junk = random() % 3;  // 0: no junk at all
    for (size_t i = 0; i < cch; ++i) {
        const unsigned roll = random() % 20;
        if (roll < 14) {
            text += fHex ? kHexDigits[random() % 22] : kBase64[random() % 64];
        } else if (roll < 17) {
            text += kSpace[random() % 4];
        } else if (roll < 19 && !fHex) {
            text += L'=';
        } else if (junk != 0) {
            text += kOther[random() % (sizeof kOther / sizeof kOther[0])];
        }
    }
    return text;
}

// The bytes hex digits stand for, by the rules written out: white space ignored, digits in
// pairs, nothing else. False when the text is not well formed.
bool ModelHex(const std::wstring& text, std::string* pBytes)
{
    std::string digits;
    for (wchar_t ch : text) {
        if (ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n') continue;
        const bool fDigit = (ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'f') || (ch >= L'A' && ch <= L'F');
        if (!fDigit) return false;
        digits += static_cast<char>(ch);
    }
    if (digits.size() % 2 != 0) return false;
    pBytes->clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        pBytes->push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// What crypt32 decodes Base64 text to; false when it refuses it.
bool Crypt32Base64(const std::wstring& text, std::string* pBytes)
{
    DWORD cb = 0;
    if (!CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              nullptr, &cb, nullptr, nullptr)) {
        return false;
    }
    pBytes->assign(cb, '\0');
    if (cb == 0) return true;
    return CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                reinterpret_cast<BYTE*>(&(*pBytes)[0]), &cb, nullptr, nullptr) &&
           (pBytes->resize(cb), true);
}

class HostileByteTextTest : public QuonTest {};

TEST_F(HostileByteTextTest, RandomTextIntoWriteHexAndWriteBase64)
{
    const unsigned seed = FuzzSeed(20250121);
    const int cRounds = FuzzIterations(20);
    size_t cAccepted = 0, cRefused = 0;
    for (int round = 0; round < cRounds && !HasFatalFailure(); ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE(testing::Message() << "seed " << seed + round);
        const bool fInFile = round % 4 == 3;
        ComPtr<IQuonStream> s = NewStream();
        if (fInFile) {
            ASSERT_EQ(S_OK, PutName(s.Get(), ScratchPath("subject.bin")));
        }
        ComPtr<IQuonStream2> s2;
        ASSERT_EQ(S_OK, s.As(&s2));
        std::string model;
        LONG lPosition = 0;
        for (int op = 0; op < 60 && !HasFatalFailure(); ++op) {
            const bool fHex = random() % 2 == 0;
            const std::wstring text = RandomText(random, fHex);
            SCOPED_TRACE(testing::Message() << "op " << op << (fHex ? " hex" : " base64"));
            Bstr bstr(text.data(), static_cast<UINT>(text.size()));
            LONG cb = -1;
            const HRESULT hr = fHex ? s2->WriteHex(bstr.Get(), &cb) : s2->WriteBase64(bstr.Get(), &cb);
            std::string expected;
            if (hr == S_OK) {
                ++cAccepted;
                if (fHex) {
                    EXPECT_TRUE(ModelHex(text, &expected)) << "accepted text the rules refuse";
                } else {
                    EXPECT_TRUE(Crypt32Base64(text, &expected)) << "accepted text crypt32 refuses";
                }
                EXPECT_EQ(static_cast<LONG>(expected.size()), cb);
                if (model.size() < lPosition + expected.size()) model.resize(lPosition + expected.size());
                model.replace(static_cast<size_t>(lPosition), expected.size(), expected);
                lPosition += static_cast<LONG>(expected.size());
            } else {
                ++cRefused;
                EXPECT_EQ(kBadArgument, hr);
                EXPECT_EQ(0, cb);
                if (fHex) {
                    EXPECT_FALSE(ModelHex(text, &expected)) << "refused text the rules accept";
                }
            }
            ASSERT_EQ(lPosition, PositionOf(s.Get()));
            ASSERT_EQ(static_cast<LONG>(model.size()), SizeOf(s.Get()));
            if (random() % 8 == 0) {
                lPosition = static_cast<LONG>(random() % (model.size() + 1));
                ASSERT_EQ(S_OK, s->put_Position(lPosition));
            }
        }
        EXPECT_EQ(model, DataOf(s.Get()));
        if (fInFile) {
            EXPECT_EQ(model, ReadWholeFile(ScratchPath("subject.bin")));
            ASSERT_EQ(S_OK, s->put_FileName(nullptr));
            DeleteFileW(std::wstring(ScratchPath(L"subject.bin")).c_str());
        }
    }
    // Both outcomes were met.
    EXPECT_LT(0u, cAccepted);
    EXPECT_LT(0u, cRefused);
}

TEST_F(HostileByteTextTest, RandomBytesReadAsTextAndWrittenBackAreTheSame)
{
    const unsigned seed = FuzzSeed(77001);
    const int cRounds = FuzzIterations(30);
    for (int round = 0; round < cRounds && !HasFatalFailure(); ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE(testing::Message() << "seed " << seed + round);
        std::string bytes(random() % 300, '\0');
        for (char& ch : bytes) ch = static_cast<char>(random());
        ComPtr<IQuonStream> s = NewStream();
        WriteBytes(s.Get(), bytes);
        ComPtr<IQuonStream2> s2;
        ASSERT_EQ(S_OK, s.As(&s2));
        const LONG lAt = static_cast<LONG>(random() % (bytes.size() + 1));
        ASSERT_EQ(S_OK, s->put_Position(lAt));
        const bool fHex = round % 2 == 0;
        Bstr text;
        ASSERT_EQ(S_OK, fHex ? s2->ReadHex(-1, text.Put()) : s2->ReadBase64(-1, text.Put()));
        ComPtr<IQuonStream> back = NewStream();
        ComPtr<IQuonStream2> back2;
        ASSERT_EQ(S_OK, back.As(&back2));
        LONG cb = -1;
        ASSERT_EQ(S_OK, fHex ? back2->WriteHex(text.Get(), &cb) : back2->WriteBase64(text.Get(), &cb));
        EXPECT_EQ(bytes.substr(static_cast<size_t>(lAt)), DataOf(back.Get()));
    }
}

}  // namespace
}  // namespace quon::test
