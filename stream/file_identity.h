#pragma once
// Which file an open handle reaches, as the file system tells it: the volume's serial number and
// the file's index on it. Names cannot tell: 8.3 names, the "\\?\" form, another letter case
// and hard links are all other names of one file.
#include <windows.h>

namespace quon {

struct FileIdentity {
    DWORD dwVolumeSerial = 0;
    DWORD dwIndexHigh = 0;
    DWORD dwIndexLow = 0;
};

// False when the system cannot tell (the identity is then left as it was).
bool IdentifyFile(HANDLE hFile, FileIdentity* pIdentity) noexcept;
// The identity of the file at an open path, asked with attribute access only and every sharing,
// so that whoever holds the file does not stop the question; false when there is no such file.
bool IdentifyPath(const wchar_t* pwszPath, FileIdentity* pIdentity) noexcept;

constexpr bool operator==(const FileIdentity& a, const FileIdentity& b) noexcept
{
    return a.dwVolumeSerial == b.dwVolumeSerial && a.dwIndexHigh == b.dwIndexHigh &&
           a.dwIndexLow == b.dwIndexLow;
}

}  // namespace quon
