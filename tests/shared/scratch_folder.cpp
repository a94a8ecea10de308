#include "shared/scratch_folder.h"

#include <gtest/gtest.h>

namespace quon::test {

std::vector<std::string> FilesBeneath(const std::string& folder)
{
    std::vector<std::string> files;
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return files;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = folder + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string& path : FilesBeneath(child)) files.push_back(path);
        } else {
            files.push_back(child);
        }
    } while (FindNextFileA(hFind, &data));
    FindClose(hFind);
    return files;
}

CurrentFolder::CurrentFolder(const std::string& folder)
{
    const DWORD cch = GetCurrentDirectoryA(MAX_PATH, m_szBefore);
    m_fSet = cch > 0 && cch < MAX_PATH && SetCurrentDirectoryA(folder.c_str());
}

CurrentFolder::~CurrentFolder()
{
    if (m_fSet) SetCurrentDirectoryA(m_szBefore);
}

namespace {

// The path in the form that the wide file calls take beyond MAX_PATH characters.
std::wstring LongFormOf(const std::string& path)
{
    const int cwch = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(cwch > 0 ? cwch - 1 : 0), L'\0');
    if (cwch > 1) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], cwch);
    const bool fDrive = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
    return fDrive ? L"\\\\?\\" + wide : wide;
}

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
                fRemoved = RemoveLongFolder(child) && fRemoved;
            } else {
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
    return RemoveLongFolder(LongFormOf(path));
}

ScratchFolder::ScratchFolder(const std::string& name)
{
    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = pInfo != nullptr ? pInfo->name() : "test";
    for (char& ch : test) {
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
