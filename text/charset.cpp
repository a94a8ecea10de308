#include "text/charset.h"

#include <mlang.h>
#include <objbase.h>

#include "memory/automation_alloc.h"
#include "memory/raii.h"

namespace quon {
namespace {

// mingw's uuid library lacks it.
const IID kIidMultiLanguage2 = {0xDCCFC164, 0x2B38, 0x11D2, {0xB7, 0xEC, 0x00, 0xC0, 0x4F, 0x8F, 0x5D, 0x9A}};

// Names the database may lack, each with the code page and kind it stands for; "ansi" (cp 0)
// stands for the system's code page.
struct BuiltIn {
    const wchar_t* pwszName;
    UINT cp;
};
const BuiltIn kBuiltIns[] = {
    {L"utf-8", CP_UTF8},      {L"utf-16", 1200},       {L"utf-16le", 1200}, {L"unicode", 1200},
    {L"utf-16be", 1201},      {L"unicodeFFFE", 1201},  {L"us-ascii", 20127}, {L"ansi", CP_ACP},
};

// Web names of the usual system code pages, for when the database cannot be asked.
struct AnsiName {
    UINT cp;
    const wchar_t* pwszName;
};
const AnsiName kAnsiNames[] = {
    {874, L"windows-874"},   {932, L"shift_jis"},     {936, L"gb2312"},        {949, L"ks_c_5601-1987"},
    {950, L"big5"},          {1250, L"windows-1250"}, {1251, L"windows-1251"}, {1252, L"windows-1252"},
    {1253, L"windows-1253"}, {1254, L"windows-1254"}, {1255, L"windows-1255"}, {1256, L"windows-1256"},
    {1257, L"windows-1257"}, {1258, L"windows-1258"}, {CP_UTF8, L"utf-8"},
};

wchar_t FoldAscii(wchar_t wch) noexcept { return wch >= L'A' && wch <= L'Z' ? static_cast<wchar_t>(wch + 32) : wch; }

// Case-blind in ASCII only: charset names are ASCII, and the locale's rules (a Turkish "I")
// must not decide which charset a name means.
bool SameName(const wchar_t* pwch, int cch, const wchar_t* pwszName) noexcept
{
    int i = 0;
    for (; i < cch && pwszName[i] != L'\0'; ++i) {
        if (FoldAscii(pwch[i]) != FoldAscii(pwszName[i])) return false;
    }
    return i == cch && pwszName[i] == L'\0';
}

void CopyName(const wchar_t* pwsz, wchar_t (&wszName)[kCharsetNameRoom]) noexcept
{
    int i = 0;
    for (; i + 1 < kCharsetNameRoom && pwsz[i] != L'\0'; ++i) wszName[i] = pwsz[i];
    wszName[i] = L'\0';
}

UniqueInterface<IMultiLanguage2> NewMultiLanguage() noexcept
{
    UniqueInterface<IMultiLanguage2> pMultiLanguage;
    if (FAILED(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, kIidMultiLanguage2,
                                reinterpret_cast<void**>(pMultiLanguage.Put())))) {
        pMultiLanguage.Reset();
    }
    return pMultiLanguage;
}

UINT SystemCodePage() noexcept { return GetACP(); }

// The kind of bytes a code page makes; false for one the system cannot convert or whose
// characters its bytes alone do not delimit.
bool KindOf(UINT cp, CharsetKind* pKind) noexcept
{
    if (cp == 1200) *pKind = CharsetKind::Utf16Le;
    else if (cp == 1201) *pKind = CharsetKind::Utf16Be;
    else if (cp == CP_UTF8) *pKind = CharsetKind::Utf8;
    else {
        CPINFO info = {};
        if (cp == CP_UTF7 || !IsValidCodePage(cp) || !GetCPInfo(cp, &info) || info.MaxCharSize > 2) return false;
        // A trial both ways, which also keeps out code pages (EBCDIC) whose ASCII and line ends
        // are not the ASCII bytes: the ASCII runs and the line finding rely on them.
        wchar_t wsz[3] = {};
        if (MultiByteToWideChar(cp, 0, "A\r\n", 3, wsz, 3) != 3 || wsz[0] != L'A' || wsz[1] != L'\r' || wsz[2] != L'\n') return false;
        char sz[3] = {};
        if (WideCharToMultiByte(cp, 0, L"A\r\n", 3, sz, 3, nullptr, nullptr) != 3 || sz[0] != 'A' || sz[1] != '\r' || sz[2] != '\n') return false;
        *pKind = CharsetKind::CodePage;
    }
    return true;
}

// The charset of a code page: the system's own goes through CP_ACP, whose description the
// conversions keep once for all.
bool Make(UINT cp, const wchar_t* pwszName, Charset* pCharset) noexcept
{
    Charset charset;
    if (cp == CP_ACP) cp = SystemCodePage();
    if (!KindOf(cp, &charset.kind)) return false;
    charset.cp = cp == SystemCodePage() && charset.kind == CharsetKind::CodePage ? CP_ACP : cp;
    CopyName(pwszName, charset.wszName);
    *pCharset = charset;
    return true;
}

// The system code page's name, asked of the database once (while COM is there to ask it).
INIT_ONCE g_defaultNameOnce = INIT_ONCE_STATIC_INIT;
wchar_t g_wszDefaultName[kCharsetNameRoom];

BOOL CALLBACK FindDefaultName(PINIT_ONCE, PVOID, PVOID*) noexcept
{
    UniqueInterface<IMultiLanguage2> pMultiLanguage = NewMultiLanguage();
    MIMECPINFO info = {};
    if (!pMultiLanguage || FAILED(pMultiLanguage.Get()->GetCodePageInfo(SystemCodePage(), 0, &info)) ||
        info.wszWebCharset[0] == L'\0') {
        return FALSE;  // asked again next time
    }
    CopyName(info.wszWebCharset, g_wszDefaultName);
    return TRUE;
}

const wchar_t* DefaultName() noexcept
{
    if (InitOnceExecuteOnce(&g_defaultNameOnce, FindDefaultName, nullptr, nullptr)) return g_wszDefaultName;
    const UINT cp = SystemCodePage();
    for (const AnsiName& name : kAnsiNames) {
        if (name.cp == cp) return name.pwszName;
    }
    return L"ansi";
}

}  // namespace

Charset DefaultCharset() noexcept
{
    Charset charset;
    if (!Make(CP_ACP, DefaultName(), &charset)) CopyName(DefaultName(), charset.wszName);
    return charset;
}

bool ResolveCharset(const wchar_t* pwch, int cch, Charset* pCharset) noexcept
{
    if (pwch == nullptr || cch <= 0 || cch >= kCharsetNameRoom) return false;
    for (int i = 0; i < cch; ++i) {
        if (pwch[i] == L'\0') return false;
    }
    if (UniqueInterface<IMultiLanguage2> pMultiLanguage = NewMultiLanguage()) {
        UniqueBstr bstrName(AllocStringLen(pwch, static_cast<UINT>(cch)));
        MIMECSETINFO info = {};
        if (bstrName && SUCCEEDED(pMultiLanguage.Get()->GetCharsetInfo(bstrName.Get(), &info))) {
            return Make(info.uiInternetEncoding, info.wszCharset[0] != L'\0' ? info.wszCharset : bstrName.Get(), pCharset);
        }
    }
    for (const BuiltIn& builtIn : kBuiltIns) {
        if (!SameName(pwch, cch, builtIn.pwszName)) continue;
        if (builtIn.cp == CP_ACP) {
            *pCharset = DefaultCharset();
            return true;
        }
        return Make(builtIn.cp, builtIn.pwszName, pCharset);
    }
    return false;
}

}  // namespace quon
