// QuonStream: SetEOS, CopyTo, SaveToFile and LoadFromFile.
#include "stream/quon_stream.h"

#include "com/hresult.h"
#include "errors/stream_error.h"
#include "memory/raii.h"
#include "stream/file_identity.h"
#include "stream/file_path.h"
#include "stream/stream_copy.h"

namespace quon {
namespace {

HRESULT RaiseBadArgument() noexcept
{
    return RaiseStreamError(CLSID_QuonStream, StreamErrBadArgument);
}

// The open path of a file name given to a member: E_OUTOFMEMORY, or the file error (11102) for a
// name that cannot be resolved; an empty name is a bad argument.
HRESULT ResolveMemberPath(BSTR FileName, WideString& path) noexcept
{
    if (FileName == nullptr || *FileName == L'\0') return RaiseBadArgument();
    const HRESULT hr = ResolveOpenPath(FileName, path);
    if (hr == S_OK) return S_OK;
    return RaiseFailure(CLSID_QuonStream, hr == S_FALSE ? STG_E_PATHNOTFOUND : hr, StreamErrFileAccess);
}

}  // namespace

STDMETHODIMP QuonStream::SetEOS()
{
    return RaiseFailure(CLSID_QuonStream, m_storage.Cut(m_lPosition), StreamErrFileAccess);
}

STDMETHODIMP QuonStream::CopyTo(VARIANT Destination, LONG Count, LONG* Result)
{
    RETURN_IF_NULL_OUT(Result);
    *Result = 0;
    if (Count < -1) return RaiseBadArgument();
    const UniqueInterface<ISequentialStream> pTo(StreamOfValue(&Destination));
    if (!pTo) return RaiseBadArgument();
    // Into itself, or into another stream over the same file, the copy would read what it writes.
    ISequentialStream* const pSelf = static_cast<IStream*>(this);
    if (IsSameObject(pTo.Get(), pSelf) || SharesStorageWith(pTo.Get())) return RaiseBadArgument();

    long cbSize = 0;
    const HRESULT hrSize = m_storage.Size(&cbSize);
    if (FAILED(hrSize)) return RaiseFailure(CLSID_QuonStream, hrSize, StreamErrFileAccess);
    const long cbLeft = cbSize > m_lPosition ? cbSize - m_lPosition : 0;
    const long cbCopy = Count >= 0 && Count < cbLeft ? Count : cbLeft;

    // The destination's own error object describes its failure; none left from before may.
    SetErrorInfo(0, nullptr);
    const long lStart = m_lPosition;
    const CopyOutcome outcome =
        CopyStreamChunks(pSelf, pTo.Get(), static_cast<ULONGLONG>(cbCopy), true, kCopyToChunkBytes);
    // The source's Position counts the bytes that arrived, not those read for a piece that the
    // destination took in part or refused.
    m_lPosition = lStart + static_cast<long>(outcome.cbWritten);
    *Result = static_cast<LONG>(outcome.cbWritten);
    switch (outcome.failed) {
    case CopyOutcome::Nothing: return S_OK;
    case CopyOutcome::Source: return RaiseStorageFailure(outcome.hr);
    case CopyOutcome::Target:
        // Another QuonStream's IStream face raises no error object: its failure is its storage's.
        if (StreamKey::StreamBehind(pTo.Get()) != nullptr) return RaiseStorageFailure(outcome.hr);
        return RaiseCalleeFailure(CLSID_QuonStream, outcome.hr);
    case CopyOutcome::ScratchSpace: break;
    }
    return RaiseOutOfMemory(CLSID_QuonStream);
}

STDMETHODIMP QuonStream::SaveToFile(BSTR FileName, LONG Options)
{
    if (Options != saveCreateNotExist && Options != saveCreateOverWrite) return RaiseBadArgument();
    WideString path;
    RETURN_IF_FAILED(ResolveMemberPath(FileName, path));
    // A bound stream saved onto its own file, by any of its names, would replace what it reads.
    FileIdentity mine;
    FileIdentity theirs;
    if (m_storage.Identity(&mine) && IdentifyPath(path.Get(), &theirs) && mine == theirs) {
        return RaiseBadArgument();
    }
    return RaiseFailure(CLSID_QuonStream, m_storage.SaveTo(path.Get(), Options == saveCreateOverWrite),
                        StreamErrFileAccess);
}

STDMETHODIMP QuonStream::LoadFromFile(BSTR FileName)
{
    WideString path;
    RETURN_IF_FAILED(ResolveMemberPath(FileName, path));
    // A bound stream loading its own file already holds its bytes.
    FileIdentity mine;
    FileIdentity theirs;
    const bool fOwnFile = m_storage.Identity(&mine) && IdentifyPath(path.Get(), &theirs) && mine == theirs;
    // A held file is let go (after Identity, which holds it again): a bound stream's file is
    // replaced whole, which its own handle would refuse. The next call opens it again.
    m_storage.ReleaseHeldFile();
    if (!fOwnFile) {
        const HRESULT hr = m_storage.LoadFrom(path.Get());
        if (FAILED(hr)) return RaiseFailure(CLSID_QuonStream, hr, StreamErrFileAccess);
    }
    m_lPosition = 0;
    return S_OK;
}

}  // namespace quon
