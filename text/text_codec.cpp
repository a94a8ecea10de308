/*
 * Converts whole runs of text between UTF-16 units and a charset's bytes, doing the UTF-16 byte
 * orders here and handing UTF-8 and code pages to the conversions of ansi_text. Callers get the
 * room from a length function first and then convert, while DecodeToBstr does both steps itself
 * and trims the result. Nothing is remembered between calls, so a character split across two calls
 * is not joined.
 */
#include "text/text_codec.h"

#include <climits>

#include "memory/automation_alloc.h"
#include "text/ansi_text.h"
#include "text/ascii_runs.h"
#include "text/piece_decoder.h"

namespace quon {
namespace {

bool IsUtf16(const Charset& charset) noexcept { return charset.UnitBytes() == 2; }

void PutUnit(const Charset& charset, wchar_t wch, char* pb) noexcept
{
    // Index of the low byte: for U+FEFF big-endian puts FE at 0 and FF at 1, little-endian the
    // reverse.
    const int iLow = charset.kind == CharsetKind::Utf16Be ? 1 : 0;
    pb[iLow] = static_cast<char>(wch & 0xFF);
    pb[1 - iLow] = static_cast<char>(wch >> 8);
}

}  // namespace

int MaxEncodedLength(const Charset& charset, int cch) noexcept
{
    if (cch <= 0) return 0;
    // The product is formed in 64 bits because it can pass INT_MAX: in UTF-8, 715827882 units give
    // 2147483646, but one unit more gives -1.
    const long long cPerUnit = charset.kind == CharsetKind::Utf8 ? 3 : 2;
    const long long cb = cPerUnit * cch;
    return cb > INT_MAX ? -1 : static_cast<int>(cb);
}

int EncodedLength(const Charset& charset, const wchar_t* pwch, int cch) noexcept
{
    if (pwch == nullptr || cch <= 0) return 0;
    if (IsUtf16(charset)) return cch > INT_MAX / 2 ? 0 : cch * 2;
    return AnsiLength(charset.cp, pwch, cch);
}

int Encode(const Charset& charset, const wchar_t* pwch, int cch, char* pb, int cb) noexcept
{
    if (pwch == nullptr || cch <= 0 || cb <= 0) return 0;
    if (!IsUtf16(charset)) return WideToAnsi(charset.cp, pwch, cch, pb, cb);
    // Only whole units are written: 5 units into 7 bytes of room writes 3 units (6 bytes) and then
    // returns -1.
    const int cUnits = cch < cb / 2 ? cch : cb / 2;
    if (charset.kind == CharsetKind::Utf16Le) {
        // A wchar_t on Windows already lies in memory low byte first, so no swap is needed.
        CopyMemory(pb, pwch, static_cast<size_t>(cUnits) * 2);
    } else {
        for (int i = 0; i < cUnits; ++i) PutUnit(charset, pwch[i], pb + 2 * i);
    }
    return cUnits == cch ? cUnits * 2 : -1;
}

int MaxDecodedLength(const Charset& charset, int cb) noexcept
{
    if (cb <= 0) return 0;
    // Halving before adding the odd byte keeps the sum from overflowing when cb is INT_MAX.
    return IsUtf16(charset) ? cb / 2 + (cb & 1) : cb;
}

int Decode(const Charset& charset, const char* pb, int cb, wchar_t* pwch, int cch) noexcept
{
    if (pb == nullptr || cb <= 0 || cch <= 0) return 0;
    if (!IsUtf16(charset)) return AnsiToWide(charset.cp, pb, cb, pwch, cch);
    const int cUnits = cb / 2 < cch ? cb / 2 : cch;
    if (charset.kind == CharsetKind::Utf16Le) {
        CopyMemory(pwch, pb, static_cast<size_t>(cUnits) * 2);
    } else {
        // Through a signed char, a low byte of 80 or more would extend its sign over the high
        // byte: 20 AC would become FFAC instead of 20AC.
        const auto* const pbIn = reinterpret_cast<const unsigned char*>(pb);
        for (int i = 0; i < cUnits; ++i) pwch[i] = static_cast<wchar_t>((pbIn[2 * i] << 8) | pbIn[2 * i + 1]);
    }
    if (cUnits < cb / 2) return -1;
    if ((cb & 1) == 0) return cUnits;
    // The odd byte needs a unit of its own: 5 bytes return 3 with room for 3 units, but -1 with
    // room for 2.
    if (cUnits == cch) return -1;
    pwch[cUnits] = 0xFFFD;  // half a unit
    return cUnits + 1;
}

BSTR DecodeToBstr(const Charset& charset, const char* pb, int cb, bool fFollowed) noexcept
{
    const auto decode = fFollowed ? DecodeFollowed : Decode;
    const int cchMax = pb != nullptr ? MaxDecodedLength(charset, cb) : 0;
    // UTF-8 of text outside ASCII makes far fewer units than bytes: room for what valid bytes
    // make (one unit over, to tell a full room from one too small), since the runtime clears
    // every unit of a new string. Bad bytes that need more are decoded again with room for all.
    int cchRoom = cchMax;
    if (charset.kind == CharsetKind::Utf8 && cchMax > 0) {
        const int cchValid = Utf8Units(pb, cb);
        // If 300 bytes count as 100 units, the room is 101. A result of 100 is then accepted,
        // while 101 or -1 leads to a second decode with room for 300.
        if (cchValid < cchMax) cchRoom = cchValid + 1;
    }
    BSTR bstr = AllocStringLen(nullptr, static_cast<UINT>(cchRoom));
    if (bstr == nullptr || cchRoom == 0) return bstr;
    int cch = decode(charset, pb, cb, bstr, cchRoom);
    if ((cch < 0 || cch == cchRoom) && cchRoom < cchMax) {
        SysFreeString(bstr);
        cchRoom = cchMax;
        bstr = AllocStringLen(nullptr, static_cast<UINT>(cchRoom));
        if (bstr == nullptr) return nullptr;
        cch = decode(charset, pb, cb, bstr, cchRoom);
    }
    // A conversion that still fails with full room gives an empty string, not null.
    if (cch < 0) cch = 0;
    // Cutting keeps the block where it is (the text stays; only its end moves): no second copy.
    if (cch < cchRoom && !SysReAllocStringLen(&bstr, nullptr, static_cast<UINT>(cch))) {
        bstr[cch] = L'\0';  // too big, but still whole: its length is what is wrong
        // The copy reads from the old string, so that one is freed only afterwards. If this
        // allocation fails, null is returned.
        BSTR bstrExact = AllocStringLen(bstr, static_cast<UINT>(cch));
        SysFreeString(bstr);
        bstr = bstrExact;
    }
    return bstr;
}

// The bytes are string literals: the caller must not free them, and the returned length leaves out
// their terminating null.
int ByteOrderMark(const Charset& charset, const char** ppbBom) noexcept
{
    switch (charset.kind) {
    case CharsetKind::Utf8: *ppbBom = "\xEF\xBB\xBF"; return 3;
    case CharsetKind::Utf16Le: *ppbBom = "\xFF\xFE"; return 2;
    case CharsetKind::Utf16Be: *ppbBom = "\xFE\xFF"; return 2;
    default: *ppbBom = ""; return 0;
    }
}

int LeadingByteOrderMark(const Charset& charset, const char* pb, int cb) noexcept
{
    const char* pbBom = nullptr;
    const int cbBom = ByteOrderMark(charset, &pbBom);
    // Checking the length first keeps the loop within the cb bytes.
    if (cbBom == 0 || pb == nullptr || cb < cbBom) return 0;
    for (int i = 0; i < cbBom; ++i) {
        if (pb[i] != pbBom[i]) return 0;
    }
    return cbBom;
}

int LineSeparatorBytes(const Charset& charset, long lSeparator, char (&rgb)[4]) noexcept
{
    wchar_t wszUnits[2] = {};
    int cUnits = 0;
    if (lSeparator == -1) {
        wszUnits[cUnits++] = L'\r';
        wszUnits[cUnits++] = L'\n';
    } else if (lSeparator == 10 || lSeparator == 13) {
        wszUnits[cUnits++] = static_cast<wchar_t>(lSeparator);
    } else {
        return 0;
    }
    // CR and LF are themselves in every code page the charsets allow.
    if (!IsUtf16(charset)) {
        for (int i = 0; i < cUnits; ++i) rgb[i] = static_cast<char>(wszUnits[i]);
        return cUnits;
    }
    // For -1 in UTF-16BE this writes 00 0D 00 0A, which fills rgb exactly.
    for (int i = 0; i < cUnits; ++i) PutUnit(charset, wszUnits[i], rgb + 2 * i);
    return cUnits * 2;
}

}  // namespace quon
