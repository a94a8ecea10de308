#include "stream/file_path.h"

#include "memory/module_heap.h"
#include "memory/raii.h"

namespace quon {
namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr size_t kLongPrefixChars = 4;

bool HasLongPrefix(const wchar_t* pwsz) noexcept
{
    return pwsz[0] == L'\\' && pwsz[1] == L'\\' && pwsz[2] == L'?' && pwsz[3] == L'\\';
}

// "X:\" and what follows: a full path on a drive, as against a UNC or device path.
bool IsDrivePath(const wchar_t* pwsz) noexcept
{
    const wchar_t chLower = static_cast<wchar_t>(pwsz[0] | 0x20);
    return chLower >= L'a' && chLower <= L'z' && pwsz[1] == L':' && pwsz[2] == L'\\';
}

// The path without the "\\?\" form before a drive path, the part by which two forms of one
// path compare equal.
const wchar_t* ComparablePart(const WideString& path) noexcept
{
    const wchar_t* const pwsz = path.Get();
    return path.Length() > kLongPrefixChars && HasLongPrefix(pwsz) &&
                   IsDrivePath(pwsz + kLongPrefixChars)
               ? pwsz + kLongPrefixChars
               : pwsz;
}

}  // namespace

HRESULT ResolveOpenPath(const wchar_t* pwszName, WideString& path) noexcept
{
    const size_t cchName = static_cast<size_t>(lstrlenW(pwszName));
    if (cchName == 0 || cchName >= kMaxOpenPathChars) return S_FALSE;
    if (HasLongPrefix(pwszName)) return path.Assign(pwszName, cchName) ? S_OK : E_OUTOFMEMORY;

    // Most full paths fit in MAX_PATH; a longer one is asked for again in the room it reported
    // (again until it fits, as another thread may make a longer folder current meanwhile). The
    // block keeps room for the prefix in front.
    DWORD cchRoom = MAX_PATH;
    for (;;) {
        UniqueHeapBlock block(ModuleHeap::Allocate((kLongPrefixChars + cchRoom) * sizeof(wchar_t)));
        if (!block) return E_OUTOFMEMORY;
        auto* const pwszBlock = static_cast<wchar_t*>(block.Get());
        wchar_t* const pwszFull = pwszBlock + kLongPrefixChars;
        const DWORD cch = GetFullPathNameW(pwszName, cchRoom, pwszFull, nullptr);
        if (cch == 0) return S_FALSE;
        if (cch >= cchRoom) {  // too small: cch is the room needed, its null included
            if (cch > kMaxOpenPathChars) return S_FALSE;
            cchRoom = cch;
            continue;
        }
        size_t cchPath = cch;
        if (cch >= MAX_PATH && IsDrivePath(pwszFull)) {
            CopyMemory(pwszBlock, kLongPrefix, kLongPrefixChars * sizeof(wchar_t));
            cchPath += kLongPrefixChars;
        } else {
            MoveMemory(pwszBlock, pwszFull, (cchPath + 1) * sizeof(wchar_t));
        }
        if (cchPath >= kMaxOpenPathChars) return S_FALSE;
        path.Adopt(static_cast<wchar_t*>(block.Release()), cchPath);
        return S_OK;
    }
}

bool NameTheSameFile(const WideString& a, const WideString& b) noexcept
{
    const wchar_t* const pwszA = ComparablePart(a);
    const wchar_t* const pwszB = ComparablePart(b);
    const auto cchA = static_cast<int>(a.Length() - static_cast<size_t>(pwszA - a.Get()));
    const auto cchB = static_cast<int>(b.Length() - static_cast<size_t>(pwszB - b.Get()));
    return CompareStringOrdinal(pwszA, cchA, pwszB, cchB, TRUE) == CSTR_EQUAL;
}

}  // namespace quon
