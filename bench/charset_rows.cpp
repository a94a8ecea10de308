// Charset rows: the text core's UTF-8 encoding and decoding of ASCII and mixed text (a third of
// it outside ASCII), against the least work each direction costs (limits): one
// WideCharToMultiByte / MultiByteToWideChar (CP_UTF8) call into a ready buffer, plus the string's
// allocation for a decode; and line finding with each line's string, against allocating and
// converting each line's characters.
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "measure.h"
#include "text/charset.h"
#include "text/line_ends.h"
#include "text/text_codec.h"

namespace quon::bench {
namespace {

Charset Utf8()
{
    Charset charset;
    ResolveCharset(L"utf-8", 5, &charset);
    return charset;
}

void CodecRows(bool fSmoke)
{
    Table table("10. charsets: UTF-8 encode into a ready buffer and decode into a new string vs one "
                "WideCharToMultiByte / SysAllocStringLen + MultiByteToWideChar (limits), per call");
    const Charset utf8 = Utf8();
    for (long cch : {4096L, 1024L * 1024}) {
        if (fSmoke && cch > 4096) continue;
        for (bool fMixed : {false, true}) {
            const long cOps = fSmoke ? 1 : (cch > 4096 ? 16 : 2000);
            const std::wstring text = SampleText(cch, fMixed);
            const int cchText = static_cast<int>(text.size());
            const int cbMax = MaxEncodedLength(utf8, cchText);
            std::vector<char> out(static_cast<size_t>(cbMax));
            const int cb = WideCharToMultiByte(CP_UTF8, 0, text.data(), cchText, out.data(), cbMax, nullptr, nullptr);
            const std::string bytes(out.data(), static_cast<size_t>(cb));

            std::vector<Contender> encoders = {
                {"product", [&] {
                     for (long i = 0; i < cOps; ++i) Encode(utf8, text.data(), cchText, out.data(), cbMax);
                 }},
                {"WideCharToMultiByte", [&] {
                     for (long i = 0; i < cOps; ++i) WideCharToMultiByte(CP_UTF8, 0, text.data(), cchText, out.data(), cbMax, nullptr, nullptr);
                 }},
            };
            const auto e = MeasureInterleaved(encoders, fSmoke ? 1 : 7);
            std::vector<Contender> decoders = {
                {"product", [&] {
                     for (long i = 0; i < cOps; ++i) SysFreeString(DecodeToBstr(utf8, bytes.data(), cb));
                 }},
                {"MultiByteToWideChar", [&] {
                     for (long i = 0; i < cOps; ++i) {
                         BSTR bstr = SysAllocStringLen(nullptr, static_cast<UINT>(cchText));
                         MultiByteToWideChar(CP_UTF8, 0, bytes.data(), cb, bstr, cchText);
                         SysFreeString(bstr);
                     }
                 }},
            };
            const auto d = MeasureInterleaved(decoders, fSmoke ? 1 : 7);
            const std::string label = std::string(fMixed ? "mixed " : "ascii ") + std::to_string(cch);
            table.Row("encode " + label, e[0] / cOps, {{"limit", e[1] / cOps}});
            table.Row("decode " + label, d[0] / cOps, {{"limit", d[1] / cOps}});
        }
    }
    table.Note("goal: at or near x1.0 (ASCII at or below); the members built on this get 1.3x at 1 MiB, 2x at 4 KiB");
}

void LineRows(bool fSmoke)
{
    Table table("11. lines: finding each line end of 100,000 lines of 80 ASCII characters in memory and "
                "decoding its line vs allocating and converting 80 characters (limit), per line");
    const Charset utf8 = Utf8();
    const long cLines = fSmoke ? 100 : 100000;
    std::string bytes;
    const std::string line(80, 'q');
    for (long i = 0; i < cLines; ++i) bytes += line + "\r\n";
    const int cb = static_cast<int>(bytes.size());
    std::vector<Contender> contenders = {
        {"product", [&] {
             for (int i = 0; i < cb;) {
                 const LineEnd end = FindLineEnd(utf8, bytes.data() + i, cb - i, true);
                 SysFreeString(DecodeToBstr(utf8, bytes.data() + i, end.cbText));
                 i += end.cbText + (end.cbEnd > 0 ? end.cbEnd : 1);
             }
         }},
        {"find only", [&] {
             for (int i = 0; i < cb;) {
                 const LineEnd end = FindLineEnd(utf8, bytes.data() + i, cb - i, true);
                 i += end.cbText + (end.cbEnd > 0 ? end.cbEnd : 1);
             }
         }},
        {"limit", [&] {
             for (long i = 0; i < cLines; ++i) {
                 BSTR bstr = SysAllocStringLen(nullptr, 80);
                 MultiByteToWideChar(CP_UTF8, 0, bytes.data() + i * 82, 80, bstr, 80);
                 SysFreeString(bstr);
             }
         }},
    };
    const auto t = MeasureInterleaved(contenders, fSmoke ? 1 : 7);
    table.Row("find + decode a line", t[0] / cLines, {{"limit", t[2] / cLines}}, "per line");
    table.Row("find a line end only", t[1] / cLines, {{"limit", t[2] / cLines}}, "per line");
}

}  // namespace

std::wstring SampleText(long cch, bool fMixed)
{
    const wchar_t others[] = {L'\xE9', L'\x0436', L'\x4E2D'};
    std::wstring text(static_cast<size_t>(cch), L' ');
    for (long i = 0; i < cch; ++i) {
        text[static_cast<size_t>(i)] = fMixed && i % 3 == 0 ? others[(i / 3) % 3] : static_cast<wchar_t>('a' + i % 26);
    }
    return text;
}

void CharsetRows(bool fSmoke)
{
    CodecRows(fSmoke);
    LineRows(fSmoke);
}

}  // namespace quon::bench
