#pragma once
// Where the type library of a module is loaded from when it is registered: the module's own
// "TYPELIB" resource, or else the ".tlb" file beside it.
#include <windows.h>
#include <oleauto.h>

namespace quon {

// The longest module path registration takes, and room for it with ".tlb" as its extension.
constexpr DWORD kMaxModulePath = MAX_PATH;
constexpr DWORD kMaxTypeLibPath = kMaxModulePath + 4;

// The module path with ".tlb" in place of the file name's extension (or added to a name
// without one). Only a dot in the file name counts: one in a folder name is no extension.
void TypeLibPathBeside(const wchar_t* pwszModule, wchar_t (&wszTypeLib)[kMaxTypeLibPath + 1]) noexcept;

// The type library from the module's resource, or else from the file beside it; wszLoadedFrom
// names the file it came from. The failure is the second load's.
HRESULT LoadModuleTypeLib(const wchar_t* pwszModule, ITypeLib** ppTypeLib,
                          wchar_t (&wszLoadedFrom)[kMaxTypeLibPath + 1]) noexcept;

}  // namespace quon
