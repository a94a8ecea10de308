// typelib_finisher <widl library> <final library>
// Writes the final type library: a copy of the library that widl compiled from the IDL, plus the
// help strings of the enumeration values, which widl refuses on enumeration members. The
// IDL stays the source of everything else. Runs at build time; exits non-zero with a message on
// stderr when any step fails, and leaves no final library behind then.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>

#include "com/hresult.h"
#include "automation/type_description.h"
#include "tools/typelib_copier.h"

namespace {

using Microsoft::WRL::ComPtr;
using quon::tools::ValueHelpString;

constexpr ValueHelpString kValueHelp[] = {
    {L"createAlways",
     L"If the file exists then replace the file, if it does not exist then create it."},
    {L"createExisting",
     L"If the file exists then open it. If the file does not exist then throw an error."},
    {L"createUnique",
     L"If the file exists then create a file with a unique name (a period and a number are "
     L"appended to the filename). If it does not exist then create it."},
    {L"createOpen",
     L"If the file exists then open the file, if it does not exist then create it."},
    {L"separatorCrLf", L"Lines end with a carriage return and a line feed (CR LF)."},
    {L"separatorLf", L"Lines end with a line feed (LF)."},
    {L"separatorCr", L"Lines end with a carriage return (CR)."},
    {L"saveCreateNotExist", L"Create a new file; fail if the file exists."},
    {L"saveCreateOverWrite", L"Replace the file if it exists, create it if it does not."},
};

// The library is built for the bitness of this process, which is the bitness of the build.
#ifdef _WIN64
constexpr SYSKIND kTargetSystem = SYS_WIN64;
#else
constexpr SYSKIND kTargetSystem = SYS_WIN32;
#endif

// The absolute Windows form of a path (the build passes Unix paths, which Wine resolves).
bool FullPathOf(const wchar_t* pszPath, wchar_t (&szFull)[MAX_PATH]) noexcept
{
    const DWORD cch = GetFullPathNameW(pszPath, MAX_PATH, szFull, nullptr);
    if (cch != 0 && cch < MAX_PATH) return true;
    fprintf(stderr, "typelib_finisher: cannot resolve the path %ls\n", pszPath);
    return false;
}

HRESULT Finish(const wchar_t* pszSource, const wchar_t* pszTarget) noexcept
{
    ComPtr<ITypeLib> pSource;
    HRESULT hr = LoadTypeLibEx(pszSource, REGKIND_NONE, &pSource);
    if (FAILED(hr)) {
        fprintf(stderr, "typelib_finisher: cannot load %ls: 0x%08lX\n", pszSource,
                static_cast<unsigned long>(hr));
        return hr;
    }
    quon::LibAttr attr;
    RETURN_IF_FAILED(pSource->GetLibAttr(attr.Put(pSource.Get())));
    const SYSKIND sourceSystem = attr->syskind;
    if (sourceSystem != kTargetSystem) {
        fprintf(stderr, "typelib_finisher: %ls is built for target system %d, this build is for %d\n",
                pszSource, static_cast<int>(sourceSystem), static_cast<int>(kTargetSystem));
        return TYPE_E_UNSUPFORMAT;
    }
    return quon::tools::CopyTypeLibrary(pSource.Get(), kTargetSystem, pszTarget, kValueHelp,
                                        ARRAYSIZE(kValueHelp));
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: typelib_finisher <widl library> <final library>\n");
        return 2;
    }
    wchar_t szSource[MAX_PATH], szTarget[MAX_PATH];
    if (!FullPathOf(argv[1], szSource) || !FullPathOf(argv[2], szTarget)) return 2;
    if (SUCCEEDED(Finish(szSource, szTarget))) return 0;
    DeleteFileW(szTarget);
    fprintf(stderr, "typelib_finisher: %ls not written\n", szTarget);
    return 1;
}
