#pragma once
// The registry in tests: entries made as another program would make them, single values read
// back, and whole subtrees as sorted lines of text so that a test can compare a tree with what it
// expects in one assertion.
#include <windows.h>

#include <optional>
#include <string>

namespace quon::test {

// The registry view of this process's own bitness (HKCR\CLSID differs between the two). An
// explicit view bypasses RegOverridePredefKey: tests that override a root pass 0.
constexpr REGSAM kOwnRegistryView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

bool KeyExists(HKEY hRoot, const std::string& path, REGSAM view = kOwnRegistryView);

// A string value (REG_SZ); nullptr names the default value. Empty when the key or the value is
// missing or the value is not a string.
std::optional<std::string> ReadString(HKEY hRoot, const std::string& path, const char* pszName,
                                      REGSAM view = kOwnRegistryView);

// The same through the wide registry calls, for text the ANSI code page cannot spell: exactly the
// UTF-16 characters stored, without the terminating null character.
std::optional<std::wstring> ReadWideString(HKEY hRoot, const std::wstring& path,
                                           const wchar_t* pwszName, REGSAM view = kOwnRegistryView);

// The key at path and everything beneath it, one line per key and per named value, sorted:
//   path\Key                       a key without a default value
//   path\Key = text                a key with its default value
//   path\Key [Name] = text         a named string value ([Name] = <type N> for other types)
// An empty path starts at hRoot itself, whose own line is left out. A missing key gives "".
std::string RegistryTree(HKEY hRoot, const std::string& path, REGSAM view = kOwnRegistryView);

// Creates the key (and those above it); true on success.
bool CreateKey(HKEY hRoot, const std::string& path, REGSAM view = kOwnRegistryView,
               DWORD dwOptions = REG_OPTION_NON_VOLATILE);
// Writes a string value, creating the key; nullptr names the default value.
bool WriteString(HKEY hRoot, const std::string& path, const char* pszName, const std::string& text,
                 REGSAM view = kOwnRegistryView);
// Deletes the key with everything beneath it; true when it is gone (or was never there).
bool DeleteTree(HKEY hRoot, const std::string& path, REGSAM view = kOwnRegistryView);

}  // namespace quon::test
