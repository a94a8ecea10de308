#pragma once
// Copying bytes from one sequential stream into another, in chunks through a scratch block of
// bounded size: never the whole data in one buffer, and never a pointer into either stream's
// own storage while the other one runs (either may call back into the first).
#include <windows.h>
#include <objidl.h>
#include <oaidl.h>

namespace quon {

// The largest chunk one Read and Write of a copy move.
constexpr ULONG kCopyChunkBytes = 256 * 1024;
// The largest chunk of the dual CopyTo, which copies into any stream from Position.
constexpr ULONG kCopyToChunkBytes = 4 * 1024 * 1024;

struct CopyOutcome {
    enum Failed { Nothing, ScratchSpace, Source, Target };
    HRESULT hr = S_OK;          // S_OK, or the failure that stopped the copy
    Failed failed = Nothing;    // whose failure that was
    ULONGLONG cbRead = 0;       // bytes the source delivered
    ULONGLONG cbWritten = 0;    // bytes the target took, also in a write that failed
};

// Copies up to cbMax bytes from the source's position into the target's, until the source
// delivers 0 bytes or cbMax are read. A target that takes fewer bytes than it was given does not
// stop the copy (as the platform's streams do) unless fShortWriteStops, when it stops there as a
// failure of the target with STG_E_MEDIUMFULL; a failure of either side stops it at once.
// cbChunkMax bounds the chunk (kCopyChunkBytes unless a caller that copies large runs asks for
// fewer, larger calls: a bound target opens its file in each one).
CopyOutcome CopyStreamChunks(ISequentialStream* pFrom, ISequentialStream* pTo,
                             ULONGLONG cbMax, bool fShortWriteStops = false,
                             ULONG cbChunkMax = kCopyChunkBytes) noexcept;

// What a source holds past its position as it tells through IStream (Stat and Seek): the bound
// of a copy that is to run to the source's end, so that a source that grows while it is read
// cannot keep the copy going. kUntoldSize when the source answers neither.
constexpr ULONGLONG kUntoldSize = ~0ULL;
ULONGLONG BytesLeftIn(ISequentialStream* pSource) noexcept;

// The stream that an object value (by value, by reference or behind references to VARIANTs)
// answers as, IStream first, with a reference for the caller; null for any other value and for
// an object that answers no stream.
ISequentialStream* StreamOfValue(const VARIANT* pvar) noexcept;

// A QuonStream's storage failure met in a copy, raised for the stream's caller: memory running
// out and the largest size passed as out of memory, any other as the file's failure (11102).
HRESULT RaiseStorageFailure(HRESULT hr) noexcept;

}  // namespace quon
