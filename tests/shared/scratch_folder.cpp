/*
 * Converts paths between the ANSI code page, UTF-16 and UTF-8, and lists, deletes and makes real
 * folders with them. Listing and deleting both widen an ANSI path, take its long form and recurse
 * from there through the wide file calls. A scratch folder sits in a root named after the running
 * test and the process id; its destructor deletes that root with the same recursion and fails the
 * test if something remains.
 */
#include "shared/scratch_folder.h"

#include <gtest/gtest.h>

namespace quon::test {

std::wstring WideFromAnsi(const std::string& text)
{
    // With length -1 the count includes the terminating null: "abc" gives 4, and the string is
    // made 3 long. The second call writes that null over the string's own terminator. Empty text
    // or a failed conversion gives an empty string.
    const int cwch = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(cwch > 0 ? cwch - 1 : 0), L'\0');
    if (cwch > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], cwch);
    return wide;
}

std::string Utf8(const std::wstring& text)
{
    const int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(cb > 0 ? cb - 1 : 0), '\0');
    if (cb > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], cb, nullptr, nullptr);
    return utf8;
}

std::wstring LongFormOf(const std::wstring& path)
{
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
    // The long form is taken as it is, so "." and ".." are resolved first.
    std::wstring full(32768, L'\0');
    const DWORD cch = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    // A result as large as the buffer is the size needed, not a path, so the input goes back as it
    // came, just as on failure.
    if (cch == 0 || cch >= full.size()) return path;
    full.resize(cch);
    // "C:\a" becomes "\\?\C:\a"; a share path has no colon in second place and stays as resolved.
    const bool fDrive = full.size() > 2 && full[1] == L':' && full[2] == L'\\';
    return fDrive ? L"\\\\?\\" + full : full;
}

namespace {

// The two folder arguments name the same place: longFolder is the one opened, folder the one
// reported. Both grow by the same name at each level, so results keep the caller's spelling.
void CollectFiles(const std::wstring& longFolder, const std::wstring& folder,
                  std::vector<std::wstring>& files)
{
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW((longFolder + L"\\*").c_str(), &data);
    // A folder that cannot be searched adds nothing and reports no error.
    if (hFind == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CollectFiles(longFolder + L"\\" + name, folder + L"\\" + name, files);
        } else {
            files.push_back(folder + L"\\" + name);
        }
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
}

}  // namespace

std::vector<std::wstring> FilesBeneath(const std::wstring& folder)
{
    std::vector<std::wstring> files;
    CollectFiles(LongFormOf(folder), folder, files);
    return files;
}

std::vector<std::string> FilesBeneath(const std::string& folder)
{
    std::vector<std::string> files;
    for (const std::wstring& path : FilesBeneath(WideFromAnsi(folder))) {
        const int cb = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string ansi(static_cast<size_t>(cb > 0 ? cb - 1 : 0), '\0');
        if (cb > 1) WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &ansi[0], cb, nullptr, nullptr);
        files.push_back(ansi);
    }
    return files;
}

CurrentFolder::CurrentFolder(const std::string& folder)
{
    const DWORD cch = GetCurrentDirectoryA(MAX_PATH, m_szBefore);
    // A length of MAX_PATH or more means the old folder did not fit in the buffer. The current
    // folder is then left alone, since the destructor could not put it back.
    m_fSet = cch > 0 && cch < MAX_PATH && SetCurrentDirectoryA(folder.c_str());
}

CurrentFolder::~CurrentFolder()
{
    if (m_fSet) SetCurrentDirectoryA(m_szBefore);
}

namespace {

bool RemoveLongFolder(const std::wstring& path)
{
    bool fRemoved = true;
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // The recursive call stands before the && so that an earlier failure does not skip
                // it; the rest is still deleted.
                fRemoved = RemoveLongFolder(child) && fRemoved;
            } else {
                // DeleteFileW refuses a read-only file, so its attributes are reset first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                fRemoved = DeleteFileW(child.c_str()) && fRemoved;
            }
        } while (FindNextFileW(hFind, &data));
        FindClose(hFind);
    }
    return RemoveDirectoryW(path.c_str()) && fRemoved;
}

}  // namespace

bool RemoveFolder(const std::string& path)
{
    // In the long form, so that names beyond MAX_PATH go too.
    return RemoveLongFolder(LongFormOf(WideFromAnsi(path)));
}

ScratchFolder::ScratchFolder(const std::string& name)
{
    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = pInfo != nullptr ? pInfo->name() : "test";
    for (char& ch : test) {
        // Names of parameterized tests contain "/", which Windows would take as a path separator.
        if (ch == '/') ch = '_';
    }
    m_root = std::string(szTemp) + "quon-" + test + "-" + std::to_string(GetCurrentProcessId());
    m_path = m_root + "\\" + name;
    CreateDirectoryA(m_root.c_str(), nullptr);
    EXPECT_TRUE(CreateDirectoryA(m_path.c_str(), nullptr)) << m_path;
}

ScratchFolder::~ScratchFolder()
{
    EXPECT_TRUE(RemoveFolder(m_root)) << m_root << ": something in it is still in use";
}

}  // namespace quon::test
