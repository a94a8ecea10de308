#pragma once
// The objects' own failures, turned into automation errors in one place.
#include <windows.h>

namespace quon {

enum StreamError : long {
    StreamErrNoBuffer = 11100,
    StreamErrFileAccess = 11102,
    StreamErrBadArgument = 12001,
};

// Builds the error object (description from QuonSock.dll's string table, source the ProgID of
// clsid, help file "Tessivox.hlp", help context the code, GUID_NULL), makes it the thread's
// current error information and returns 0x800A0000 | code. Code 0 returns S_OK and leaves the
// thread's error information alone.
HRESULT RaiseStreamError(REFCLSID clsid, long lCode) noexcept;

// Memory running out (or a size beyond the signed 32-bit range): an error object with the
// description "Out of memory" and the source of clsid; returns E_OUTOFMEMORY.
HRESULT RaiseOutOfMemory(REFCLSID clsid) noexcept;

// A failed call as its caller sees it: memory running out raises the out-of-memory error; any
// other failure raises lOtherCode's error when one is given and passes through as it is when
// not. Success passes through untouched.
HRESULT RaiseFailure(REFCLSID clsid, HRESULT hr, long lOtherCode = 0) noexcept;

// A failure returned by an object the stream called out to (the source of a copy), whose caller
// cleared the thread's error object before the call: an error object the callee left describes
// it; otherwise memory running out raises the out-of-memory error, and any other code an error
// object with the system's text for it (empty when the system has none) and the source of
// clsid. Returns hr; success passes through untouched.
HRESULT RaiseCalleeFailure(REFCLSID clsid, HRESULT hr) noexcept;

constexpr HRESULT StreamErrorHResult(long lCode) noexcept
{
    return static_cast<HRESULT>(0x800A0000UL | static_cast<unsigned long>(lCode & 0xFFFF));
}

}  // namespace quon
