#pragma once
// Registration scripts: a tree of keys under HKEY_CLASSES_ROOT with their default and named
// string values, written in register mode and removed in unregister mode.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {00000000-0000-0000-0000-000000000000} = s 'Some Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// The script is ANSI text; its names and values are kept, and written to the registry, in UTF-16,
// so replacement text may hold any character.
//
// Roots are HKCR or HKEY_CLASSES_ROOT, one block each, as many as the script holds. Keywords
// (roots, NoRemove, ForceRemove, val, the value type s) are matched without regard to case.
// Names are bare words, braced GUIDs or quoted strings. Quoted strings run between single
// quotes, a doubled quote standing for one. %NAME% is replaced by the caller's text of that name
// and %% stands for one percent sign; replacement text follows the quoting rule too, so callers
// double every single quote in it.
//
// The whole script is read before anything is written: malformed text changes nothing.
#include <windows.h>
#include <cstddef>

#include "memory/heap_array.h"

namespace quon {

// The script text is malformed: an unterminated string, unbalanced braces, a root other than
// HKCR, an unknown replacement, a value without its type, text after the last block, no root at
// all, a name or value too long, keys nested too deeply.
constexpr HRESULT kRegistrarBadScript = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_INVALID_DATA);

// Limits of the script text: names (keys and values) and string values, after replacement, and
// the nesting of keys below a root.
constexpr size_t kRegistrarMaxName = 255;
constexpr size_t kRegistrarMaxValue = 16383;
constexpr unsigned kRegistrarMaxDepth = 32;

struct RegistrarReplacement {
    const char* pszName;       // ASCII, without the percent signs
    const wchar_t* pwszValue;  // single quotes doubled
};

enum class RegistrarMode { Register, Unregister };

class RegistrarScript {
public:
    RegistrarScript() noexcept = default;
    RegistrarScript(const RegistrarScript&) = delete;
    RegistrarScript& operator=(const RegistrarScript&) = delete;

    // Reads the whole script (ANSI text, cchText bytes, read in the ANSI code page). S_OK,
    // kRegistrarBadScript or E_OUTOFMEMORY; after a failure the script holds nothing.
    HRESULT Parse(const char* pchText, size_t cchText, const RegistrarReplacement* pReplacements,
                  size_t cReplacements) noexcept;

    // Writes the script's keys and values. A ForceRemove key is deleted with its subtree first
    // (except keys named CLSID or TypeLib); other existing keys keep what they hold. When a
    // step fails, the script is run in unregister mode before the failure is returned.
    HRESULT Register() const noexcept;

    // Removes, depth first, the named values and the keys that hold no other subkeys, except
    // NoRemove keys; a missing key is skipped with everything the script names beneath it.
    // Goes on past failures and returns the first one, S_OK when there was none.
    HRESULT Unregister() const noexcept;

private:
    enum class NodeKind : unsigned char { Root, Key, NamedValue };

    // Nodes are kept in script order; a node's subtree is the run of nodes up to iEnd.
    struct Node {
        NodeKind kind;
        bool fNoRemove;
        bool fForceRemove;
        bool fHasValue;
        bool fSharedKey;  // CLSID or TypeLib: holds other registrations, never deleted whole
        unsigned depth;  // roots 0, their keys 1, and so on; a named value is one below its key
        size_t ichName;
        size_t ichValue;
        size_t cchValue;
        size_t iEnd;
    };

    class Parser;
    class OpenKeys;

    HRESULT Write() const noexcept;
    const wchar_t* Text(size_t ich) const noexcept { return m_text.Data() + ich; }

    HeapArray<Node> m_nodes;
    HeapArray<wchar_t> m_text;  // every name and value, each followed by a null character
};

// Parses the script and runs it in the given mode.
HRESULT RunRegistrarScript(const char* pchText, size_t cchText,
                           const RegistrarReplacement* pReplacements, size_t cReplacements,
                           RegistrarMode mode) noexcept;

// Runs the script held in the module's resource of type "REGISTRY" with the given ID.
HRESULT RunRegistrarResource(HMODULE hModule, UINT idResource,
                             const RegistrarReplacement* pReplacements, size_t cReplacements,
                             RegistrarMode mode) noexcept;

}  // namespace quon
