#pragma once
// Builds a new type library that holds everything a loaded one describes, through
// ICreateTypeLib2. The new library can carry what the compiler of the first one could not:
// help strings on enumeration values.
#include <windows.h>
#include <oaidl.h>

#include <cstddef>

namespace quon::tools {

// The help string of one enumeration value, found by the value's name.
struct ValueHelpString {
    const wchar_t* pszValueName;
    const wchar_t* pszHelpString;
};

// Writes pszTarget: the library attributes of pSource, every type description in the same order
// with its attributes, functions, variables and implemented interfaces, and the help strings of
// rgValueHelp on the enumeration values they name (every entry must name a value). Dual
// interfaces are rebuilt from their interface half. Every failing step is reported on stderr.
HRESULT CopyTypeLibrary(ITypeLib* pSource, SYSKIND syskind, const wchar_t* pszTarget,
                        const ValueHelpString* rgValueHelp, size_t cValueHelp) noexcept;

}  // namespace quon::tools
