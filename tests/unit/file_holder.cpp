/*
 * Runs a second copy of the executable that opens a file with sharing mode 0, so other opens of it
 * fail meanwhile. The constructor creates two named manual-reset events and passes their names on
 * the child's command line. The child sets the first once the file is open, then waits for the
 * second, which the destructor sets, before it closes the file.
 */
#include "file_holder.h"

namespace quon::test {

FileHeldByAnotherProcess::FileHeldByAnotherProcess(const std::string& path)
{
    static LONG s_cHolders = 0;
    const std::string suffix = std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(InterlockedIncrement(&s_cHolders));
    const std::string held = "quon-file-held-" + suffix, release = "quon-file-release-" + suffix;
    m_hHeld = CreateEventA(nullptr, TRUE, FALSE, held.c_str());
    m_hRelease = CreateEventA(nullptr, TRUE, FALSE, release.c_str());
    char szSelf[MAX_PATH];
    GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
    std::string command = std::string("\"") + szSelf + "\" --hold-file \"" + path + "\" " + held + " " + release;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(szSelf, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &m_process)) {
        return;
    }
    // Waiting on the process too ends the wait at once if the child exits without the file. Only
    // index 0, the event, counts as holding; index 1 or a timeout leaves it false.
    HANDLE waits[] = {m_hHeld, m_process.hProcess};
    m_fHolding = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
}

FileHeldByAnotherProcess::~FileHeldByAnotherProcess()
{
    if (m_hRelease != nullptr) SetEvent(m_hRelease);
    if (m_process.hProcess != nullptr) {
        if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.hProcess, 1);
        }
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
    }
    if (m_hHeld != nullptr) CloseHandle(m_hHeld);
    if (m_hRelease != nullptr) CloseHandle(m_hRelease);
}

int HoldFileUntilReleased(const char* pszPath, const char* pszHeldEvent, const char* pszReleaseEvent)
{
    HANDLE hFile = CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    // Returning without setting the event is how the parent learns of the failure.
    if (hFile == INVALID_HANDLE_VALUE) return 2;
    HANDLE hHeld = OpenEventA(EVENT_MODIFY_STATE, FALSE, pszHeldEvent);
    HANDLE hRelease = OpenEventA(SYNCHRONIZE, FALSE, pszReleaseEvent);
    if (hHeld != nullptr) SetEvent(hHeld);
    // The time limit lets the child end even if its parent died without setting the event.
    if (hRelease != nullptr) WaitForSingleObject(hRelease, 60000);
    CloseHandle(hFile);
    if (hHeld != nullptr) CloseHandle(hHeld);
    if (hRelease != nullptr) CloseHandle(hRelease);
    return 0;
}

}  // namespace quon::test
