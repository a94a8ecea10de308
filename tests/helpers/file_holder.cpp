// Holds a file open with no sharing until told to let go: another program, for the tests of a
// file that is in use elsewhere.
//   file_holder <path> <ready event> <release event>
// Sets the ready event once the file is open and closes it when the release event is set
// (or after two minutes, so that a test that dies leaves nothing behind for long).
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    HANDLE hFile = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return 3;
    HANDLE hReady = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE hRelease = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (hReady == nullptr || hRelease == nullptr) return 4;
    SetEvent(hReady);
    const DWORD dwWait = WaitForSingleObject(hRelease, 120000);
    CloseHandle(hFile);
    CloseHandle(hReady);
    CloseHandle(hRelease);
    return dwWait == WAIT_OBJECT_0 ? 0 : 5;
}
