#include "text/piece_decoder.h"

#include <climits>

#include "memory/raii.h"
#include "text/text_codec.h"

namespace quon {
namespace {

// Continuation bytes a UTF-8 lead byte announces (0 for one that starts no sequence). A decoder
// that finds a sequence cut short by the end of its input may replace the whole rest with one
// character (Wine's does), so a piece must not end inside what a lead byte announces.
int Utf8Reach(unsigned char b) noexcept
{
    if (b >= 0xC2 && b <= 0xDF) return 1;
    if (b >= 0xE0 && b <= 0xEF) return 2;
    if (b >= 0xF0 && b <= 0xF4) return 3;
    return 0;
}

int Smaller(int a, int b) noexcept { return a < b ? a : b; }

// Bytes of the UTF-8 error that starts at p (n bytes there) and decodes as one U+FFFD: the
// longest run of the lead byte and the continuation bytes it announces that the system turns
// into exactly one replacement when ASCII follows. Systems differ in where they end an error, so
// it is asked, not assumed; errors are rare, and each asks about at most three bytes.
int Utf8ErrorLength(const unsigned char* p, int n) noexcept
{
    int cMax = 1;
    const int cReach = Smaller(n, 1 + Utf8Reach(p[0]));
    while (cMax < cReach && (p[cMax] & 0xC0) == 0x80) ++cMax;
    for (int c = cMax; c > 1; --c) {
        char rgb[8];
        for (int i = 0; i < c; ++i) rgb[i] = static_cast<char>(p[i]);
        for (int i = c; i < c + 3; ++i) rgb[i] = 'A';
        wchar_t rgwch[8];
        const int cch = MultiByteToWideChar(CP_UTF8, 0, rgb, c + 3, rgwch, 8);
        if (cch == 4 && rgwch[0] == 0xFFFD && rgwch[1] == L'A') return c;
    }
    return 1;
}

// Start of the first UTF-8 sequence in the last three of the cb bytes that announces bytes past
// them; cb when none does.
int StartOfCutSequence(const unsigned char* p, int cb) noexcept
{
    for (int i = cb > 3 ? cb - 3 : 0; i < cb; ++i) {
        if (i + Utf8Reach(p[i]) >= cb) return i;
    }
    return cb;
}

bool EndsInsideSequence(const unsigned char* p, int cb) noexcept { return StartOfCutSequence(p, cb) < cb; }

// Decodes cb bytes with three ASCII bytes after them, and drops those three units.
int DecodeWithAsciiAfter(const char* pb, int cb, wchar_t* pwch, int cch) noexcept
{
    UniqueHeapBlock bytes(ModuleHeap::Allocate(static_cast<size_t>(cb) + 3));
    UniqueHeapBlock units(ModuleHeap::Allocate((static_cast<size_t>(cb) + 3) * sizeof(wchar_t)));
    if (!bytes || !units) return MultiByteToWideChar(CP_UTF8, 0, pb, cb, pwch, cch);
    auto* const pbGuarded = static_cast<char*>(bytes.Get());
    CopyMemory(pbGuarded, pb, static_cast<size_t>(cb));
    for (int i = cb; i < cb + 3; ++i) pbGuarded[i] = 'A';
    auto* const pwchGuarded = static_cast<wchar_t*>(units.Get());
    const int cchGuarded = MultiByteToWideChar(CP_UTF8, 0, pbGuarded, cb + 3, pwchGuarded, cb + 3) - 3;
    if (cchGuarded < 0 || cchGuarded > cch) return -1;
    CopyMemory(pwch, pwchGuarded, static_cast<size_t>(cchGuarded) * sizeof(wchar_t));
    return cchGuarded;
}

bool IsHighSurrogate(wchar_t wch) noexcept { return wch >= 0xD800 && wch <= 0xDBFF; }
bool IsLowSurrogate(wchar_t wch) noexcept { return wch >= 0xDC00 && wch <= 0xDFFF; }

// Bytes the first cch units of the text decoded from pb took (cb bytes decoded there).
int BytesOfUnits(const Charset& charset, const LeadBytes& lead, const char* pb, int cb, const wchar_t* pwch, int cch) noexcept
{
    if (charset.UnitBytes() == 2) return 2 * cch;
    const auto* const p = reinterpret_cast<const unsigned char*>(pb);
    int i = 0;
    if (charset.kind == CharsetKind::CodePage) {
        // One unit for each character: a lead byte takes the byte after it.
        for (int k = 0; k < cch && i < cb; ++k) i += lead[p[i]] && i + 1 < cb ? 2 : 1;
        return i;
    }
    for (int k = 0; k < cch && i < cb; ++k) {
        const wchar_t wch = pwch[k];
        if (wch < 0x80) i += 1;
        else if (wch < 0x800) i += 2;
        else if (IsHighSurrogate(wch)) { i += 4; ++k; }
        else if (wch != 0xFFFD || (i + 2 < cb && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD)) i += 3;
        else i += Utf8ErrorLength(p + i, cb - i);
    }
    return i < cb ? i : cb;
}

}  // namespace

int DecodeFollowed(const Charset& charset, const char* pb, int cb, wchar_t* pwch, int cch) noexcept
{
    const auto* const p = reinterpret_cast<const unsigned char*>(pb);
    if (charset.kind != CharsetKind::Utf8 || pb == nullptr || cb <= 0 || !EndsInsideSequence(p, cb)) {
        return Decode(charset, pb, cb, pwch, cch);
    }
    // A bad sequence at the end announces bytes past it: one call over these bytes alone would
    // take it to the end of its input, which Wine's conversion replaces whole with the rest. The
    // next byte starts a character and so ends the sequence; ASCII after it does the same. Only
    // the bytes from the last place no sequence crosses are decoded that way.
    constexpr int kLongestTail = 64;
    int iTail = cb - 1;
    while (iTail > 0 && cb - iTail < kLongestTail && EndsInsideSequence(p, iTail)) --iTail;
    if (iTail > 0 && EndsInsideSequence(p, iTail)) iTail = 0;  // bad bytes all along: all of them
    const int cchHead = iTail > 0 ? Decode(charset, pb, iTail, pwch, cch) : 0;
    if (cchHead < 0) return -1;
    const int cchTail = DecodeWithAsciiAfter(pb + iTail, cb - iTail, pwch + cchHead, cch - cchHead);
    return cchTail < 0 ? -1 : cchHead + cchTail;
}

LeadBytes::LeadBytes(const Charset& charset) noexcept
{
    if (charset.kind != CharsetKind::CodePage) return;
    CPINFO info = {};
    if (!GetCPInfo(charset.cp, &info) || info.MaxCharSize < 2) return;
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) m_rgf[b] = true;
        m_fAny = true;
    }
}

int CompleteLength(const Charset& charset, const LeadBytes& lead, const char* pb, int cb) noexcept
{
    if (pb == nullptr || cb <= 0) return 0;
    const auto* const p = reinterpret_cast<const unsigned char*>(pb);
    switch (charset.kind) {
    case CharsetKind::Utf16Le:
    case CharsetKind::Utf16Be:
        return cb & ~1;
    case CharsetKind::Utf8:
        return StartOfCutSequence(p, cb);
    default: {
        if (!lead.Any()) return cb;
        // A byte that is no lead byte ends a character (alone, or as the second of two), so
        // the lead bytes after the last such byte pair up from there: an odd one out is cut.
        int cLeads = 0;
        while (cLeads < cb && lead[p[cb - 1 - cLeads]]) ++cLeads;
        return (cLeads & 1) != 0 ? cb - 1 : cb;
    }
    }
}

PieceDecoder::PieceDecoder(const Charset& charset) noexcept : m_charset(charset), m_lead(charset) {}

int PieceDecoder::RoomFor(int cb) const noexcept
{
    const long long cbAll = static_cast<long long>(cb > 0 ? cb : 0) + m_cbHeld;
    return MaxDecodedLength(m_charset, cbAll > INT_MAX ? INT_MAX : static_cast<int>(cbAll));
}

int PieceDecoder::DecodeAndHold(const char* pb, int cb, wchar_t* pwch, int cch) noexcept
{
    const int cbComplete = CompleteLength(m_charset, m_lead, pb, cb);
    const int cchWritten = DecodeFollowed(m_charset, pb, cbComplete, pwch, cch);
    m_cbHeld = cb - cbComplete;
    for (int i = 0; i < m_cbHeld; ++i) m_rgbHeld[i] = pb[cbComplete + i];
    return cchWritten;
}

int PieceDecoder::Decode(const char* pb, int cb, wchar_t* pwch, int cch) noexcept
{
    if (pb == nullptr || cb <= 0) return 0;
    if (m_cbHeld == 0) return DecodeAndHold(pb, cb, pwch, cch);
    // The held character with the next four bytes, which complete (or end) any character.
    char rgbJoin[sizeof m_rgbHeld + 4];
    const int cbTaken = Smaller(cb, 4);
    const int cbHeld = static_cast<int>(static_cast<unsigned>(m_cbHeld) % (sizeof m_rgbHeld + 1));
    CopyMemory(rgbJoin, m_rgbHeld, static_cast<size_t>(cbHeld));
    CopyMemory(rgbJoin + cbHeld, pb, static_cast<size_t>(cbTaken));
    const int cbJoin = cbHeld + cbTaken;
    const int cbComplete = CompleteLength(m_charset, m_lead, rgbJoin, cbJoin);
    if (cbComplete < cbHeld || (cbComplete == cbHeld && cbTaken == cb)) {
        // Still incomplete: the piece was too short to tell.
        return DecodeAndHold(rgbJoin, cbJoin, pwch, cch);
    }
    const int cchJoin = DecodeFollowed(m_charset, rgbJoin, cbComplete, pwch, cch);
    if (cchJoin < 0) return -1;
    m_cbHeld = 0;
    const int iRest = cbComplete - cbHeld;
    const int cchRest = DecodeAndHold(pb + iRest, cb - iRest, pwch + cchJoin, cch - cchJoin);
    return cchRest < 0 ? -1 : cchJoin + cchRest;
}

int PieceDecoder::Finish(wchar_t* pwch, int cch) noexcept
{
    const int cchWritten = quon::Decode(m_charset, m_rgbHeld, m_cbHeld, pwch, cch);
    m_cbHeld = 0;
    return cchWritten;
}

int CountWindow(const Charset& charset, int cchWanted) noexcept
{
    // Enough bytes for one unit more than wanted (to see whether a surrogate pair is split) and a
    // character cut at the window's end: a unit takes at most 3 bytes in UTF-8 (an error too), 2
    // in UTF-16 and a double-byte code page.
    const long long cUnits = static_cast<long long>(cchWanted > 0 ? cchWanted : 0) + 1;
    const long long cb = charset.kind == CharsetKind::Utf8 ? 3 * cUnits + 3 : 2 * cUnits + 1;
    return cb > INT_MAX ? INT_MAX : static_cast<int>(cb);
}

int DecodeCount(const Charset& charset, const LeadBytes& lead, const char* pb, int cb, bool fEnd,
                int cchWanted, wchar_t* pwch, int cchRoom, int* pcch) noexcept
{
    *pcch = 0;
    if (pb == nullptr || cb <= 0 || cchWanted <= 0) return 0;
    const int cbWindow = Smaller(cb, CountWindow(charset, cchWanted));
    const bool fAll = fEnd && cbWindow == cb;
    const int cbDecoded = fAll ? cb : CompleteLength(charset, lead, pb, cbWindow);
    const int cch = fAll ? Decode(charset, pb, cbDecoded, pwch, cchRoom) : DecodeFollowed(charset, pb, cbDecoded, pwch, cchRoom);
    int cchTaken = cch < cchWanted ? cch : cchWanted;
    if (cchTaken > 0 && IsHighSurrogate(pwch[cchTaken - 1])) {
        // Its second half may be next (in UTF-16, in bytes not given yet).
        if (cchTaken < cch ? IsLowSurrogate(pwch[cchTaken]) : !fEnd && charset.UnitBytes() == 2) --cchTaken;
    }
    if (cchTaken == cch) {
        *pcch = cch;
        return cbDecoded;
    }
    *pcch = cchTaken;
    return BytesOfUnits(charset, lead, pb, cbDecoded, pwch, cchTaken);
}

}  // namespace quon
