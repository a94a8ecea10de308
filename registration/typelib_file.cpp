#include "registration/typelib_file.h"

#include "text/path_folder.h"

namespace quon {

void TypeLibPathBeside(const wchar_t* pwszModule, wchar_t (&wszTypeLib)[kMaxTypeLibPath + 1]) noexcept
{
    const size_t cchFolder = FolderLength(pwszModule);
    size_t cchStem = lstrlenW(pwszModule);
    for (size_t i = cchFolder; pwszModule[i] != L'\0'; ++i) {
        if (pwszModule[i] == L'.') cchStem = i;
    }
    CopyMemory(wszTypeLib, pwszModule, cchStem * sizeof(wchar_t));
    lstrcpyW(wszTypeLib + cchStem, L".tlb");
}

HRESULT LoadModuleTypeLib(const wchar_t* pwszModule, ITypeLib** ppTypeLib,
                          wchar_t (&wszLoadedFrom)[kMaxTypeLibPath + 1]) noexcept
{
    if (SUCCEEDED(LoadTypeLib(pwszModule, ppTypeLib))) {
        lstrcpyW(wszLoadedFrom, pwszModule);
        return S_OK;
    }
    TypeLibPathBeside(pwszModule, wszLoadedFrom);
    return LoadTypeLib(wszLoadedFrom, ppTypeLib);
}

}  // namespace quon
