#pragma once
// Paths of bound files: a name as given turned into the path that every file call opens, and
// whether two such paths name one file.
#include <windows.h>

#include "text/wide_string.h"

namespace quon {

// The longest path the file calls take, in UTF-16 units, the "\\?\" form included.
constexpr size_t kMaxOpenPathChars = 32767;

// The path a name opens: its full path, resolved against the current folder now, so that a
// host that makes another folder current later does not send the stream to another file. A full
// path of MAX_PATH characters or more on a drive is given the "\\?\" form, which the file calls
// take up to kMaxOpenPathChars; shorter ones are kept as the system resolved them, as are UNC
// and device paths. A name already in the "\\?\" form is kept exactly as given: that form asks
// for no resolution. S_OK; S_FALSE when the name cannot be resolved or its path is too long for
// the file calls; E_OUTOFMEMORY.
HRESULT ResolveOpenPath(const wchar_t* pwszName, WideString& path) noexcept;

// Whether two open paths name one file as the file system compares names: ordinal, letter case
// ignored, with or without the "\\?\" form. A locale's rules would not do: they count a soft
// hyphen as nothing and a ligature as its letters, and so take names of two files for one.
bool NameTheSameFile(const WideString& a, const WideString& b) noexcept;

}  // namespace quon
