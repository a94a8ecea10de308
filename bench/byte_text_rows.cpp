// Bytes as text: hex and Base64 of 1 MiB each way, the product against crypt32's own call into a
// ready buffer (peer) and, where crypt32 cannot (hex decoding) and as a floor for Base64, a plain
// table loop with no checks (limit). Decoding includes the check of the whole text that comes
// before a byte is written.
#include <windows.h>
#include <wincrypt.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "measure.h"
#include "text/byte_text.h"

namespace quon::bench {
namespace {

// Digit and Base64 values by the low byte of a unit, for the limit loops (no checks).
struct Values {
    unsigned char hex[256] = {};
    unsigned char base64[256] = {};
    Values()
    {
        const char* const pszAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) base64[static_cast<unsigned char>(pszAlphabet[i])] = static_cast<unsigned char>(i);
        for (int i = 0; i < 10; ++i) hex['0' + i] = static_cast<unsigned char>(i);
        for (int i = 0; i < 6; ++i) hex['a' + i] = hex['A' + i] = static_cast<unsigned char>(10 + i);
    }
};

__attribute__((noinline)) void HexTableLoop(const Values& v, const wchar_t* pwch, BYTE* pb, size_t cb)
{
    for (size_t i = 0; i < cb; ++i) {
        pb[i] = static_cast<BYTE>(v.hex[pwch[2 * i] & 0xFF] << 4 | v.hex[pwch[2 * i + 1] & 0xFF]);
    }
}

// Whole groups only (the bench's runs are multiples of 3 bytes).
__attribute__((noinline)) void Base64TableLoop(const Values& v, const wchar_t* pwch, BYTE* pb, size_t cb)
{
    for (size_t i = 0, o = 0; o < cb; i += 4, o += 3) {
        const unsigned bits = v.base64[pwch[i] & 0xFF] << 18 | v.base64[pwch[i + 1] & 0xFF] << 12 |
                              v.base64[pwch[i + 2] & 0xFF] << 6 | v.base64[pwch[i + 3] & 0xFF];
        pb[o] = static_cast<BYTE>(bits >> 16);
        pb[o + 1] = static_cast<BYTE>(bits >> 8);
        pb[o + 2] = static_cast<BYTE>(bits);
    }
}

std::wstring CryptText(const std::vector<BYTE>& bytes, DWORD dwForm)
{
    DWORD cch = 0;
    CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), dwForm, nullptr, &cch);
    std::wstring text(cch, L'\0');
    CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), dwForm, &text[0], &cch);
    text.resize(wcsnlen(text.c_str(), cch));
    return text;
}

}  // namespace

void ByteTextRows(bool fSmoke)
{
    Table table("9. bytes as text: hex and Base64 of 1 MiB, product vs crypt32 into a ready buffer (peer) "
                "and a table loop with no checks (limit), per call");
    const int cRepetitions = fSmoke ? 1 : 9;
    // A multiple of 3 near 1 MiB in the smoke run's size too, so that the Base64 limit loop has whole groups.
    const size_t cb = fSmoke ? 4095 : 1048575;
    std::vector<BYTE> bytes(cb);
    unsigned seed = 12345;
    for (BYTE& b : bytes) b = static_cast<BYTE>((seed = seed * 1103515245 + 12345) >> 16);
    std::vector<BYTE> out(cb);
    const Values values;
    const DWORD hexForm = CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF;
    const DWORD base64Form = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

    for (const bool fHex : {true, false}) {
        const char* const pszName = fHex ? "hex" : "base64";
        const DWORD dwForm = fHex ? hexForm : base64Form;
        size_t cch = 0;
        if (fHex) HexLength(cb, &cch); else Base64Length(cb, &cch);
        std::wstring room(cch + 1, L'\0');
        const auto encode = fHex ? EncodeHex : EncodeBase64;
        const auto toString = fHex ? HexString : Base64String;
        const auto decodedLength = fHex ? HexDecodedLength : Base64DecodedLength;
        const auto decode = fHex ? DecodeHex : DecodeBase64;

        std::vector<Contender> encoders = {
            {"product", [&] { encode(bytes.data(), cb, &room[0], cch); }},
            {"new string", [&] {
                 BSTR bstr = nullptr;
                 toString(bytes.data(), cb, &bstr);
                 SysFreeString(bstr);
             }},
            {"crypt32", [&] {
                 DWORD cchRoom = static_cast<DWORD>(cch + 1);
                 CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(cb), dwForm, &room[0], &cchRoom);
             }},
            // What a new string costs beside the encoding: its pages are touched for the first time.
            {"crypt32 into a new string", [&] {
                 BSTR bstr = SysAllocStringLen(nullptr, static_cast<UINT>(cch));
                 DWORD cchRoom = static_cast<DWORD>(cch + 1);
                 CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(cb), dwForm, bstr, &cchRoom);
                 SysFreeString(bstr);
             }},
        };
        const auto e = MeasureInterleaved(encoders, cRepetitions);
        table.Row(std::string("encode ") + pszName, e[0], {{"crypt32", e[2]}});
        table.Row(std::string("encode ") + pszName + " as a new string", e[1], {{"crypt32, new string", e[3]}});

        const std::wstring text = room.substr(0, cch);
        // The text as crypt32 writes it with line breaks (Base64 in lines of 64) or spaced (hex).
        const std::wstring lines = CryptText(bytes, fHex ? DWORD(CRYPT_STRING_HEX) : DWORD(CRYPT_STRING_BASE64));
        // The limit loop reads the dense text in both rows: the least work that gives the bytes.
        auto limit = [&] {
            if (fHex) HexTableLoop(values, text.data(), out.data(), cb);
            else Base64TableLoop(values, text.data(), out.data(), cb);
        };
        for (const std::wstring* pText : {&text, &lines}) {
            const std::wstring& t = *pText;
            std::vector<Contender> decoders = {
                {"product", [&] {
                     size_t cbText = 0;
                     if (decodedLength(t.data(), t.size(), &cbText)) decode(t.data(), t.size(), out.data(), cbText);
                 }},
                {"table loop", limit},
            };
            if (!fHex) {
                decoders.push_back({"crypt32", [&] {
                                        DWORD cbOut = static_cast<DWORD>(out.size());
                                        CryptStringToBinaryW(t.data(), static_cast<DWORD>(t.size()), CRYPT_STRING_BASE64,
                                                             out.data(), &cbOut, nullptr, nullptr);
                                    }});
            }
            // A row is worth its figures only when the bytes come back.
            std::fill(out.begin(), out.end(), BYTE(0));
            decoders[0].run();
            if (out != bytes) table.Note(std::string(pszName) + ": the product's decoding does not give the bytes back");
            const auto d = MeasureInterleaved(decoders, cRepetitions);
            const std::string label = std::string("decode ") + pszName + (pText == &lines ? (fHex ? ", spaced" : ", lines of 64") : "");
            if (fHex) {
                table.Row(label, d[0], {{"table loop", d[1]}});
            } else {
                table.Row(label, d[0], {{"crypt32", d[2]}, {"table loop", d[1]}});
            }
        }
    }
    table.Note("goal: within x2 of crypt32, or of the table loop where crypt32 cannot decode");
}

}  // namespace quon::bench
