#pragma once
// Scratch folders of real files for tests.
#include <windows.h>

#include <string>
#include <vector>

namespace quon::test {

// The files in the folder and in its subfolders, at any depth, found by the wide calls in the
// long form, so that names of any script and paths beyond MAX_PATH are all listed. The ANSI
// form gives names that the code page cannot hold with "?" in place of what it lacks.
std::vector<std::wstring> FilesBeneath(const std::wstring& folder);
std::vector<std::string> FilesBeneath(const std::string& folder);

// A path in the form that the wide file calls take beyond MAX_PATH characters: its full path,
// with "\\?\" before it when it is on a drive; a path in that form is returned as it is.
std::wstring LongFormOf(const std::wstring& path);
// UTF-16 from the ANSI code page, as the objects read a name given in it.
std::wstring WideFromAnsi(const std::string& text);
// UTF-8, for test messages.
std::string Utf8(const std::wstring& text);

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
