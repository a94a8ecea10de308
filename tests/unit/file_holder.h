#pragma once
// Another process that holds a file open with no sharing, as another program would: the unit
// test executable itself, started with --hold-file.
#include <windows.h>

#include <string>

namespace quon::test {

class FileHeldByAnotherProcess {
public:
    // Starts the holder and waits until it has the file open; IsHolding() tells whether it does.
    explicit FileHeldByAnotherProcess(const std::string& path);
    FileHeldByAnotherProcess(const FileHeldByAnotherProcess&) = delete;
    FileHeldByAnotherProcess& operator=(const FileHeldByAnotherProcess&) = delete;
    // Lets the holder close the file and waits for it to end.
    ~FileHeldByAnotherProcess();

    bool IsHolding() const { return m_fHolding; }

private:
    HANDLE m_hHeld = nullptr;
    HANDLE m_hRelease = nullptr;
    PROCESS_INFORMATION m_process = {};
    bool m_fHolding = false;
};

// The holder's side: runs when the executable is started with --hold-file PATH HELD RELEASE.
int HoldFileUntilReleased(const char* pszPath, const char* pszHeldEvent, const char* pszReleaseEvent);

}  // namespace quon::test
