#include "stream/file_identity.h"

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

}  // namespace quon
