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

bool RemoveFolder(const std::string& path)
{
    bool fRemoved = true;
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA((path + "\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                fRemoved = RemoveFolder(child) && fRemoved;
            } else {
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                fRemoved = DeleteFileA(child.c_str()) && fRemoved;
            }
        } while (FindNextFileA(hFind, &data));
        FindClose(hFind);
    }
    return RemoveDirectoryA(path.c_str()) && fRemoved;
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
