// The path a bound file is opened by: resolved once, given the "\\?\" form only where the plain
// form would hit MAX_PATH, and compared as the file system compares names.
#include "stream/file_path.h"

#include <string>

#include "shared/scratch_folder.h"
#include "test_support.h"

namespace quon::test {
namespace {

std::wstring CurrentFolderPath()
{
    wchar_t wsz[MAX_PATH];
    const DWORD cch = GetCurrentDirectoryW(MAX_PATH, wsz);
    EXPECT_TRUE(cch > 0 && cch < MAX_PATH);
    std::wstring folder(wsz, cch);
    // A drive root already ends in a backslash while other folders do not, so one is added only
    // where missing and a file name can be appended directly.
    if (folder.back() != L'\\') folder += L'\\';
    return folder;
}

// Copies the path out whatever the result, so that a test can also check what a failed call leaves
// behind.
HRESULT Resolve(const std::wstring& name, std::wstring* pPath)
{
    WideString path;
    const HRESULT hr = ResolveOpenPath(name.c_str(), path);
    *pPath = std::wstring(path.Get(), path.Length());
    return hr;
}

bool SameFile(const wchar_t* pwszA, const wchar_t* pwszB)
{
    WideString a;
    WideString b;
    EXPECT_TRUE(a.Assign(pwszA, lstrlenW(pwszA)) && b.Assign(pwszB, lstrlenW(pwszB)));
    return NameTheSameFile(a, b);
}

using FilePathTest = QuonTest;

TEST_F(FilePathTest, OnlyPathsAtMaxPathOrBeyondTakeTheLongForm)
{
    const std::wstring here = CurrentFolderPath();
    const std::wstring drive = L"C:\\";
    // 3 + 200 + 1 + 100 = 304 characters, past MAX_PATH although neither component is longer than
    // 200.
    const std::wstring deep = drive + std::wstring(200, L'd') + L"\\" + std::wstring(100, L'f');
    const std::wstring at259 = drive + std::wstring(259 - drive.size(), L'n');
    // One more than at259: 260 characters leave no room in MAX_PATH for the terminating null, so
    // this is the first length that needs the prefix.
    const std::wstring at260 = drive + std::wstring(260 - drive.size(), L'n');
    struct Case {
        const char* pszWhat;
        std::wstring name;
        std::wstring path;
    };
    // The deep name has 306 characters as given and 304 once "/./" is resolved, then gains the 4
    // of the prefix. A name that already has the prefix keeps its "..", since Windows does not
    // normalise such paths. The long UNC name, at 315 characters, gets no prefix.
    const Case cases[] = {
        {"short full path, kept", L"C:\\data\\a.bin", L"C:\\data\\a.bin"},
        {"dots and slashes resolved", L"C:/data/x/../a.bin", L"C:\\data\\a.bin"},
        {"relative, against the current folder", L"a.bin", here + L"a.bin"},
        {"259 characters, the longest plain one", at259, at259},
        {"260 characters", at260, L"\\\\?\\" + at260},
        {"deep, resolved first", L"C:/" + std::wstring(200, L'd') + L"/./" + std::wstring(100, L'f'),
         L"\\\\?\\" + deep},
        {"long form given, kept as it is", L"\\\\?\\C:\\data\\..\\a.bin", L"\\\\?\\C:\\data\\..\\a.bin"},
        {"UNC, kept", L"\\\\server\\share\\a.bin", L"\\\\server\\share\\a.bin"},
        {"long UNC, kept", L"\\\\server\\share\\" + std::wstring(300, L'u'),
         L"\\\\server\\share\\" + std::wstring(300, L'u')},
        {"Unicode, unchanged", L"C:\\\x6570\x636E\\\xD83D\xDCC4.bin", L"C:\\\x6570\x636E\\\xD83D\xDCC4.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::wstring path;
        EXPECT_EQ(S_OK, Resolve(c.name, &path));
        EXPECT_EQ(c.path, path);
    }
}

TEST_F(FilePathTest, NamesNoFileCallCouldTakeAreRefused)
{
    const std::wstring drive = L"C:\\";
    // The name is 5 short of the limit, and the 4-character prefix brings it to the limit less 1.
    // One more character makes the prefixed path reach the limit, which is refused.
    const std::wstring longest = drive + std::wstring(kMaxOpenPathChars - 5 - drive.size(), L'x');
    const std::wstring tooLong = longest + L"y";
    std::wstring path;
    EXPECT_EQ(S_OK, Resolve(longest, &path)) << "with its prefix, one short of the limit";
    EXPECT_EQ(kMaxOpenPathChars - 1, path.size());
    // Refusal is S_FALSE, which SUCCEEDED() accepts, so a caller has to compare with S_OK.
    EXPECT_EQ(S_FALSE, Resolve(tooLong, &path));
    EXPECT_EQ(S_FALSE, Resolve(std::wstring(kMaxOpenPathChars, L'r'), &path));
    EXPECT_EQ(S_FALSE, Resolve(L"", &path));
}

TEST_F(FilePathTest, RunningOutOfMemoryIsReported)
{
    // One short relative name and one of 303 characters that needs the prefix; the failure is set
    // up afresh for each.
    for (const std::wstring& name : {std::wstring(L"a.bin"), L"C:\\" + std::wstring(300, L'l')}) {
        AllocationFailure failure(1);
        std::wstring path;
        EXPECT_EQ(E_OUTOFMEMORY, Resolve(name, &path));
        EXPECT_EQ(L"", path);
    }
}

TEST_F(FilePathTest, TwoPathsNameOneFileWhenTheFileSystemWouldSaySo)
{
    EXPECT_TRUE(SameFile(L"C:\\Data\\A.bin", L"c:\\data\\a.BIN"));
    EXPECT_TRUE(SameFile(L"\\\\?\\C:\\data\\a.bin", L"C:\\data\\a.bin"));
    EXPECT_TRUE(SameFile(L"C:\\\x0394\x03B5.bin", L"C:\\\x03B4\x03B5.bin"));  // Greek capital and small delta
    // One path is the beginning of the other, so a comparison that stopped at the shorter length
    // would fail here.
    EXPECT_FALSE(SameFile(L"C:\\data\\a.bin", L"C:\\data\\a.bin.0"));
    // A linguistic comparison can ignore the soft hyphen; file names need an ordinal one. The
    // literal is split because "b" is a hex digit and would join the escape.
    EXPECT_FALSE(SameFile(L"C:\\data\\ab.bin", L"C:\\data\\a\x00AD" L"b.bin"));  // soft hyphen
    EXPECT_FALSE(SameFile(L"C:\\stra\x00DF" L"e", L"C:\\strasse"));  // sharp s
    EXPECT_FALSE(SameFile(L"\\\\?\\UNC\\server\\a", L"\\\\?\\C:\\server\\a"));
}

}  // namespace
}  // namespace quon::test
