#pragma once
// Calls on a stream that tests make again and again, each expecting success.
#include <string>

#include "test_support.h"

namespace quon::test {

// Writes the bytes (as a byte array) at the position; returns the bytes written.
LONG WriteBytes(IQuonStream* s, const std::string& bytes, LONG Count = 0);
// The whole data, read from the start; the position is put back where it was.
std::string DataOf(IQuonStream* s);
// FileName put with an ANSI path.
HRESULT PutName(IQuonStream* s, const std::string& path);
HRESULT PutName(IQuonStream* s, const std::wstring& path);
std::wstring FileNameOf(IQuonStream* s);
std::wstring UniqueNameOf(IQuonStream* s);
// Text from bytes in the ANSI code page, as the stream turns them into a string.
std::wstring AnsiToWide(const std::string& bytes);

}  // namespace quon::test
