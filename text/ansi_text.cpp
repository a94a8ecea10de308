#include "text/ansi_text.h"

#include <climits>

#include "text/ascii_runs.h"
#include "memory/automation_alloc.h"

namespace quon {
namespace {

// Shorter runs of ASCII characters stay with the text around them: a call of a code-page
// function costs more than converting a few more characters in it.
constexpr int kShortestDirectRun = 16;

// What the conversions need to know about a code page.
struct CodePage {
    UINT cp = CP_ACP;
    // Whether its bytes are known: without that, the whole text goes through the system.
    bool fKnown = false;
    bool fSingleByte = false;
    // "?" for characters the code page lacks; none for UTF-8, which holds every character and
    // takes no default character, and none where the code page's own default is "?": the
    // result is the same, and the conversion runs many times faster without one (the system
    // then skips its per-character default-character test).
    const char* pszDefault = "?";
    // How many of the bytes after each byte it may take into its character: the byte after a
    // lead byte may lie in the ASCII range, and a decoder that finds a UTF-8 sequence cut short by
    // the end of its input replaces the whole rest with one character (Wine's does), so a run may
    // not start where the text before it could still reach.
    unsigned char cReach[256] = {};
};

void Describe(UINT cp, CodePage& page) noexcept
{
    page.cp = cp;
    const bool fUtf8 = cp == CP_UTF8 || (cp == CP_ACP && GetACP() == CP_UTF8);
    CPINFO info = {};
    page.fKnown = GetCPInfo(cp, &info) != FALSE;
    page.fSingleByte = page.fKnown && info.MaxCharSize == 1;
    page.pszDefault = fUtf8 || (page.fKnown && info.DefaultChar[0] == '?' && info.DefaultChar[1] == 0) ? nullptr : "?";
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) page.cReach[b] = 1;
    }
    if (fUtf8) {
        for (int b = 0xC0; b <= 0xFF; ++b) page.cReach[b] = 3;  // the longest sequence has 4 bytes
    }
}

// The description of a code page made once for all.
template <UINT kCp>
const CodePage& DescribedOnce() noexcept
{
    static const CodePage s_page = [] {
        CodePage page;
        Describe(kCp, page);
        return page;
    }();
    return s_page;
}

// Calls use(page) with the code page described: the system code page and UTF-8 once for all,
// another one on every call.
template <typename Use>
auto WithCodePage(UINT cp, Use use) noexcept
{
    if (cp == CP_ACP) return use(DescribedOnce<CP_ACP>());
    if (cp == CP_UTF8) return use(DescribedOnce<CP_UTF8>());
    CodePage other;
    Describe(cp, other);
    return use(other);
}

// Where the text that goes through the system ends: at the start of the next run of ASCII units
// after iFrom long enough to hold a block of kShortestDirectRun found at that step, or at the
// end. The unit at iFrom is not ASCII.
int EndOfOtherUnits(const wchar_t* pwch, int iFrom, int cch) noexcept
{
    const int iBlock = AsciiBlockUnits(pwch, iFrom + 1, cch);
    if (iBlock == cch) return cch;
    int iRun = iBlock;
    while (iRun > iFrom + 1 && pwch[iRun - 1] < 0x80) --iRun;
    return iRun;
}

// The same for bytes, where a run may start only at a byte that no byte before it can reach
// (see CodePage::cReach). The byte at iFrom is not ASCII.
int EndOfOtherBytes(const CodePage& page, const char* pch, int iFrom, int cb) noexcept
{
    const auto* const pb = reinterpret_cast<const unsigned char*>(pch);
    for (int iSearch = iFrom + 1;;) {
        const int iBlock = AsciiBlockBytes(pch, iSearch, cb);
        if (iBlock == cb) return cb;
        int iRun = iBlock;
        while (iRun > iFrom + 1 && pb[iRun - 1] < 0x80) --iRun;
        // Only the three bytes before the run can reach into it.
        int iStart = iRun;
        for (int k = iRun - 3 > iFrom ? iRun - 3 : iFrom; k < iRun; ++k) {
            if (k + page.cReach[pb[k]] >= iStart) iStart = k + page.cReach[pb[k]] + 1;
        }
        if (iStart <= iBlock) return iStart;
        iSearch = iStart;
    }
}

// Walks the characters from iFrom to cch in turns: a run of ASCII characters, which ascii(i)
// handles and returns the length of, then the text up to the next run long enough to go direct,
// which other(i, iEnd) hands to the system (false stops the walk). A code page of unknown bytes
// goes whole to the system.
template <typename Ascii, typename EndOfOther, typename Other>
void WalkRuns(const CodePage& page, int iFrom, int cch, Ascii ascii, EndOfOther endOfOther, Other other) noexcept
{
    for (int i = iFrom; i < cch;) {
        i += page.fKnown ? ascii(i) : 0;
        if (i == cch) return;
        const int iEnd = page.fKnown ? endOfOther(i) : cch;
        if (!other(i, iEnd)) return;
        i = iEnd;
    }
}

// Characters (units or bytes) that cIn characters at pIn become: the ASCII runs counted by
// asciiLength, the rest measured by the system; -1 when the system fails.
template <typename From, typename AsciiLength, typename EndOfOther, typename SystemLength>
long long MeasureRuns(const CodePage& page, const From* pIn, int cIn, AsciiLength asciiLength,
                      EndOfOther endOfOther, SystemLength systemLength) noexcept
{
    // The first run is counted before the walk is set up, as in ConvertRuns.
    long long cTotal = page.fKnown ? asciiLength(pIn, cIn) : 0;
    if (cTotal == cIn) return cTotal;
    WalkRuns(page, static_cast<int>(cTotal), cIn,
        [&](int i) {
            const int cAscii = asciiLength(pIn + i, cIn - i);
            cTotal += cAscii;
            return cAscii;
        },
        endOfOther,
        [&](int i, int iEnd) {
            const int c = systemLength(pIn + i, iEnd - i);
            cTotal = c > 0 && cTotal >= 0 ? cTotal + c : -1;
            return cTotal >= 0;
        });
    return cTotal;
}

// Converts cIn characters at pIn into the cOut characters of room at pOut: the ASCII runs by
// copyAscii, the rest by the system. The walk ends when the room is full; returns the characters
// written, or -1 when the room ran out before the text did.
template <typename From, typename To, typename CopyAscii, typename EndOfOther, typename System>
int ConvertRuns(const CodePage& page, const From* pIn, int cIn, To* pOut, int cOut,
                CopyAscii copyAscii, EndOfOther endOfOther, System system) noexcept
{
    // The first run is copied before the walk is set up: most texts are ASCII throughout, and a
    // short one would otherwise cost more in the walk than in its copy.
    int o = 0;
    if (page.fKnown) {
        o = copyAscii(pIn, cOut < cIn ? cOut : cIn, pOut);
        if (o == cIn) return o;
        if (o == cOut) return -1;
    }
    bool fCut = false;
    WalkRuns(page, o, cIn,
        [&](int i) {
            const int cAscii = copyAscii(pIn + i, cOut - o < cIn - i ? cOut - o : cIn - i, pOut + o);
            o += cAscii;
            if (o < cOut) return cAscii;
            fCut = i + cAscii < cIn;
            return cIn - i;
        },
        endOfOther,
        [&](int i, int iEnd) {
            const int c = system(pIn + i, iEnd - i, pOut + o, cOut - o);
            o += c > 0 ? c : 0;
            fCut = c <= 0 || (o == cOut && iEnd < cIn);
            return !fCut;
        });
    return fCut ? -1 : o;
}

}  // namespace

int AnsiLength(UINT cp, const wchar_t* pwch, int cch) noexcept
{
    return WithCodePage(cp, [&](const CodePage& page) {
        // In a single-byte code page every unit becomes one byte: one the code page lacks (each
        // half of a surrogate pair too) becomes "?".
        if (page.fSingleByte) return cch > 0 ? cch : 0;
        const long long cb = MeasureRuns(page, pwch, cch, AsciiUnits,
            [&](int i) { return EndOfOtherUnits(pwch, i, cch); },
            [&](const wchar_t* p, int c) {
                return WideCharToMultiByte(cp, 0, p, c, nullptr, 0, page.pszDefault, nullptr);
            });
        return cb < 0 || cb > INT_MAX ? 0 : static_cast<int>(cb);
    });
}

int WideToAnsi(UINT cp, const wchar_t* pwch, int cch, char* pch, int cb) noexcept
{
    return WithCodePage(cp, [&](const CodePage& page) {
        return ConvertRuns(page, pwch, cch, pch, cb, NarrowAscii,
            [&](int i) { return EndOfOtherUnits(pwch, i, cch); },
            [&](const wchar_t* p, int c, char* pOut, int cbRoom) {
                return WideCharToMultiByte(cp, 0, p, c, pOut, cbRoom, page.pszDefault, nullptr);
            });
    });
}

int WideLengthOfAnsi(UINT cp, const char* pch, int cb) noexcept
{
    return WithCodePage(cp, [&](const CodePage& page) {
        // In a single-byte code page every byte is one character.
        if (page.fSingleByte) return cb > 0 ? cb : 0;
        const long long cch = MeasureRuns(page, pch, cb, AsciiBytes,
            [&](int i) { return EndOfOtherBytes(page, pch, i, cb); },
            [&](const char* p, int c) { return MultiByteToWideChar(cp, 0, p, c, nullptr, 0); });
        return cch < 0 ? 0 : static_cast<int>(cch);  // never more characters than bytes
    });
}

int AnsiToWide(UINT cp, const char* pch, int cb, wchar_t* pwch, int cch) noexcept
{
    return WithCodePage(cp, [&](const CodePage& page) {
        return ConvertRuns(page, pch, cb, pwch, cch, WidenAscii,
            [&](int i) { return EndOfOtherBytes(page, pch, i, cb); },
            [&](const char* p, int c, wchar_t* pOut, int cchRoom) {
                return MultiByteToWideChar(cp, 0, p, c, pOut, cchRoom);
            });
    });
}

BSTR AnsiToBstr(const char* pch, int cch) noexcept
{
    if (pch == nullptr || cch <= 0) return AllocStringLen(nullptr, 0);
    const int cwch = WideLengthOfAnsi(CP_ACP, pch, cch);
    BSTR bstr = AllocStringLen(nullptr, static_cast<UINT>(cwch));
    if (bstr != nullptr && cwch > 0) AnsiToWide(CP_ACP, pch, cch, bstr, cwch);
    return bstr;
}

}  // namespace quon
