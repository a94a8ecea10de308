#pragma once
// Scratch folders of real files for tests.
#include <windows.h>

#include <string>
#include <vector>

namespace quon::test {

// The files in the folder and in its subfolders, at any depth.
std::vector<std::string> FilesBeneath(const std::string& folder);

// Deletes the folder with everything in it; false when something could not be deleted (a file
// still open, for one).
bool RemoveFolder(const std::string& path);

// Makes a folder the process's current folder for the owner's scope, as a host's ChDir would,
// and puts the one before back.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder);
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder();

    bool IsSet() const { return m_fSet; }

private:
    char m_szBefore[MAX_PATH] = {};
    bool m_fSet = false;
};

// A folder of the given name inside a temporary folder of the running test; both are removed,
// with whatever they hold, when the owner goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    // The folder's path, without a trailing backslash.
    const std::string& Path() const { return m_path; }
    std::string PathOf(const std::string& fileName) const { return m_path + "\\" + fileName; }

private:
    std::string m_root;
    std::string m_path;
};

}  // namespace quon::test
