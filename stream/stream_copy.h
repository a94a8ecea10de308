#pragma once
// Copying bytes from one sequential stream into another, in chunks through a scratch block of
// bounded size: never the whole data in one buffer, and never a pointer into either stream's
// own storage while the other one runs (either may call back into the first).
#include <windows.h>
#include <objidl.h>

namespace quon {

// The largest chunk one Read and Write of a copy move.
constexpr ULONG kCopyChunkBytes = 256 * 1024;

struct CopyOutcome {
    enum Failed { Nothing, ScratchSpace, Source, Target };
    HRESULT hr = S_OK;          // S_OK, or the failure that stopped the copy
    Failed failed = Nothing;    // whose failure that was
    ULONGLONG cbRead = 0;       // bytes the source delivered
    ULONGLONG cbWritten = 0;    // bytes the target took
};

// Copies up to cbMax bytes from the source's position into the target's, until the source
// delivers 0 bytes or cbMax are read. A target that takes fewer bytes than it was given does not
// stop the copy (as the platform's streams do); a failure of either side stops it at once.
CopyOutcome CopyStreamChunks(ISequentialStream* pFrom, ISequentialStream* pTo,
                             ULONGLONG cbMax) noexcept;

}  // namespace quon
