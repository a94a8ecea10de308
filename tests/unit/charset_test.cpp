// Charset names resolved as a script names them: case-blind, through the platform's charset
// database and the built-in table, refused when neither knows them or the system cannot
// convert them, and the default the system's ANSI code page under its web name.
#include <mlang.h>

#include <thread>

#include "charset_support.h"
#include "test_support.h"

namespace quon::test {
namespace {

class CharsetTest : public QuonTest {};

struct Expected {
    const wchar_t* pwszName;
    UINT cp;
    CharsetKind kind;
    const wchar_t* pwszReadBack;
};

TEST_F(CharsetTest, NamesResolveCaseBlindThroughTheDatabaseAndTheTable)
{
    const Expected cases[] = {
        {L"UTF-8", CP_UTF8, CharsetKind::Utf8, L"utf-8"},
        {L"utf-16", 1200, CharsetKind::Utf16Le, L"utf-16"},
        {L"UTF-16LE", 1200, CharsetKind::Utf16Le, L"utf-16le"},
        {L"Unicode", 1200, CharsetKind::Utf16Le, L"unicode"},
        {L"utf-16BE", 1201, CharsetKind::Utf16Be, L"utf-16be"},
        {L"unicodefffe", 1201, CharsetKind::Utf16Be, L"unicodeFFFE"},
        {L"US-ASCII", 20127, CharsetKind::CodePage, L"us-ascii"},
        {L"Windows-1252", CP_ACP, CharsetKind::CodePage, L"windows-1252"},  // the system's: CP_ACP
        {L"windows-1251", 1251, CharsetKind::CodePage, L"windows-1251"},
        {L"Shift_JIS", 932, CharsetKind::CodePage, L"shift_jis"},
        {L"GB2312", 936, CharsetKind::CodePage, L"gb2312"},
        {L"gbk", 936, CharsetKind::CodePage, L"gbk"},
        {L"ks_c_5601-1987", 949, CharsetKind::CodePage, L"ks_c_5601-1987"},
        {L"BIG5", 950, CharsetKind::CodePage, L"big5"},
        {L"koi8-r", 20866, CharsetKind::CodePage, L"koi8-r"},
        {L"ISO-8859-1", 28591, CharsetKind::CodePage, L"iso-8859-1"},
    };
    ASSERT_EQ(1252u, GetACP()) << "the expectations are those of a fresh prefix";
    for (const Expected& e : cases) {
        Charset charset;
        ASSERT_TRUE(ResolveCharset(e.pwszName, lstrlenW(e.pwszName), &charset)) << HexOf(std::wstring(e.pwszName));
        EXPECT_EQ(e.cp, charset.cp) << NameOf(charset);
        EXPECT_EQ(e.kind, charset.kind) << NameOf(charset);
        EXPECT_STREQ(e.pwszReadBack, charset.wszName);
    }
}

TEST_F(CharsetTest, UnknownAndUnconvertibleNamesAreRefusedAndChangeNothing)
{
    const std::wstring refused[] = {
        L"", L"no-such-charset", L"utf-8 ", L" utf-8", L"utf8x", std::wstring(L"utf-8\0", 6),
        L"utf-7",        // stateful
        L"iso-2022-jp",  // stateful, and the system cannot convert it here
        L"euc-jp",       // known to the database, not convertible
        L"latin1", L"cp1252", L"x-sjis", L"_autodetect_all",
        std::wstring(kCharsetNameRoom, L'a')};
    Charset charset = CharsetNamed(L"utf-16be");
    for (const std::wstring& name : refused) {
        EXPECT_FALSE(ResolveCharset(name.data(), static_cast<int>(name.size()), &charset)) << HexOf(name);
        EXPECT_EQ(CharsetKind::Utf16Be, charset.kind);
        EXPECT_STREQ(L"utf-16be", charset.wszName);
    }
    EXPECT_FALSE(ResolveCharset(nullptr, 5, &charset));
    EXPECT_FALSE(ResolveCharset(L"utf-8", 0, &charset));
    EXPECT_FALSE(ResolveCharset(L"utf-8", -1, &charset));
}

TEST_F(CharsetTest, TheDefaultIsTheAnsiCodePageUnderTheDatabasesName)
{
    const Charset charset = DefaultCharset();
    EXPECT_EQ(static_cast<UINT>(CP_ACP), charset.cp);
    EXPECT_EQ(CharsetKind::CodePage, charset.kind);
    // The name the database gives the system's code page.
    const IID iid = {0xDCCFC164, 0x2B38, 0x11D2, {0xB7, 0xEC, 0x00, 0xC0, 0x4F, 0x8F, 0x5D, 0x9A}};
    ComPtr<IMultiLanguage2> pMultiLanguage;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, iid, &pMultiLanguage));
    MIMECPINFO info = {};
    ASSERT_EQ(S_OK, pMultiLanguage->GetCodePageInfo(GetACP(), 0, &info));
    EXPECT_STREQ(info.wszWebCharset, charset.wszName);
    EXPECT_STREQ(L"windows-1252", charset.wszName);
    // "ansi" is the same charset.
    const Charset ansi = CharsetNamed(L"ANSI");
    EXPECT_EQ(charset.cp, ansi.cp);
    EXPECT_STREQ(charset.wszName, ansi.wszName);
}

// Each call asks the database in the caller's apartment: another apartment gets the same
// answers, and a thread without COM gets the table's.
TEST_F(CharsetTest, EveryApartmentAsksForItselfAndWithoutComTheTableAnswers)
{
    bool fMtaKnowsKoi8 = false, fBareKnowsKoi8 = true, fBareKnowsUtf16 = false, fBareDefault = false;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Charset charset;
        fMtaKnowsKoi8 = ResolveCharset(L"KOI8-R", 6, &charset) && charset.cp == 20866;
        CoUninitialize();
    }).join();
    std::thread([&] {
        Charset charset;
        fBareKnowsKoi8 = ResolveCharset(L"koi8-r", 6, &charset);
        fBareKnowsUtf16 = ResolveCharset(L"utf-16", 6, &charset) && charset.kind == CharsetKind::Utf16Le;
        fBareDefault = lstrcmpW(DefaultCharset().wszName, L"windows-1252") == 0;
    }).join();
    EXPECT_TRUE(fMtaKnowsKoi8);
    EXPECT_FALSE(fBareKnowsKoi8);
    EXPECT_TRUE(fBareKnowsUtf16);
    EXPECT_TRUE(fBareDefault);
    EXPECT_EQ(20866u, CharsetNamed(L"koi8-r").cp);
}

}  // namespace
}  // namespace quon::test
