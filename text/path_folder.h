#pragma once
// The folder part of a path: what a name beside a file, or a help folder, is made from.
#include <cstddef>

namespace quon {

// Index just past the last "\", "/" or ":" of the path (0 when there is none), so that the
// folder keeps its final separator and a drive-relative "C:name" keeps its drive.
inline size_t FolderLength(const wchar_t* pwszPath) noexcept
{
    size_t cch = 0;
    for (size_t i = 0; pwszPath[i] != L'\0'; ++i) {
        if (pwszPath[i] == L'\\' || pwszPath[i] == L'/' || pwszPath[i] == L':') cch = i + 1;
    }
    return cch;
}

}  // namespace quon
