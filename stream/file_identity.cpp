#include "stream/file_identity.h"

#include "memory/raii.h"

namespace quon {

bool IdentifyFile(HANDLE hFile, FileIdentity* pIdentity) noexcept
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(hFile, &info)) return false;
    pIdentity->dwVolumeSerial = info.dwVolumeSerialNumber;
    pIdentity->dwIndexHigh = info.nFileIndexHigh;
    pIdentity->dwIndexLow = info.nFileIndexLow;
    return true;
}

bool IdentifyPath(const wchar_t* pwszPath, FileIdentity* pIdentity) noexcept
{
    const UniqueFile file(CreateFileW(pwszPath, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && IdentifyFile(file.Get(), pIdentity);
}

}  // namespace quon
