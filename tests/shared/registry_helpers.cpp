/*
 * Reads and edits registry keys through the ANSI and wide registry calls and renders a whole
 * subtree as sorted text that tests can compare with one string. Each public function opens its
 * own handle, and the view flags it gets are OR-ed into the access mask, so callers choose the
 * registry view per call. Reads report a missing key as an empty result and not as an error. The
 * tree text comes from a recursive walk that collects lines, which are sorted only once at the
 * end.
 */
#include "shared/registry_helpers.h"

#include <algorithm>
#include <vector>

namespace quon::test {
namespace {

// Owns one open key and closes it on destruction; copying is deleted so that no handle is closed
// twice. A failed open leaves the handle null, which callers test through Get().
class OpenedKey {
public:
    OpenedKey(HKEY hRoot, const std::string& path, REGSAM access)
    {
        if (RegOpenKeyExA(hRoot, path.empty() ? nullptr : path.c_str(), 0, access, &m_hKey) !=
            ERROR_SUCCESS) {
            m_hKey = nullptr;
        }
    }
    // Takes over a handle that is already open; the caller must not close it as well.
    explicit OpenedKey(HKEY hKey) : m_hKey(hKey) {}
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey()
    {
        if (m_hKey != nullptr) RegCloseKey(m_hKey);
    }
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

// Every value of the key as (name, text); the default value has the empty name.
std::vector<std::pair<std::string, std::string>> ValuesOf(HKEY hKey)
{
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<char> name(16384);
    std::vector<BYTE> data(65536);
    for (DWORD i = 0;; ++i) {
        DWORD cchName = static_cast<DWORD>(name.size());
        DWORD dwType = 0;
        // One byte is held back for the terminator added below, since registry strings may be
        // stored without one.
        DWORD cbData = static_cast<DWORD>(data.size() - 1);
        if (RegEnumValueA(hKey, i, name.data(), &cchName, nullptr, &dwType, data.data(),
                          &cbData) != ERROR_SUCCESS) {
            break;
        }
        std::string text;
        if (dwType == REG_SZ) {
            data[cbData] = 0;
            text = reinterpret_cast<const char*>(data.data());
        } else {
            // Other types show only their number, so a REG_DWORD reads "<type 4>".
            text = "<type " + std::to_string(dwType) + ">";
        }
        values.emplace_back(std::string(name.data(), cchName), text);
    }
    return values;
}

std::vector<std::string> SubkeysOf(HKEY hKey)
{
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        // Key names have at most 255 characters, which leaves room for the terminator.
        char szName[256];
        DWORD cchName = sizeof szName;
        if (RegEnumKeyExA(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(szName, cchName);
    }
    return names;
}

// Appends the lines of a key and, recursively, of its subkeys. The default value joins the key's
// own line while named values get lines of their own: a key A with default x, a value N = y and a
// subkey B gives "A = x", "A [N] = y" and "A\B". With fOwnLine false the key's own line, default
// value included, is dropped.
void AddTree(HKEY hRoot, const std::string& path, REGSAM view, bool fOwnLine,
             std::vector<std::string>& lines)
{
    OpenedKey key(hRoot, path, KEY_READ | view);
    if (key.Get() == nullptr) return;
    std::string keyLine = path;
    for (const auto& [name, text] : ValuesOf(key.Get())) {
        if (name.empty()) {
            keyLine += " = " + text;
        } else {
            lines.push_back(path + " [" + name + "] = " + text);
        }
    }
    if (fOwnLine) lines.push_back(keyLine);
    for (const std::string& name : SubkeysOf(key.Get())) {
        AddTree(hRoot, path.empty() ? name : path + "\\" + name, view, true, lines);
    }
}

}  // namespace

bool KeyExists(HKEY hRoot, const std::string& path, REGSAM view)
{
    return OpenedKey(hRoot, path, KEY_READ | view).Get() != nullptr;
}

// Gives nullopt for a missing key, a missing value or a type other than REG_SZ, so an empty string
// means that the value exists and is empty. A null pszName reads the default value.
std::optional<std::string> ReadString(HKEY hRoot, const std::string& path, const char* pszName,
                                      REGSAM view)
{
    OpenedKey key(hRoot, path, KEY_READ | view);
    if (key.Get() == nullptr) return std::nullopt;
    std::vector<char> data(65536);
    DWORD cbData = static_cast<DWORD>(data.size() - 1);
    DWORD dwType = 0;
    if (RegQueryValueExA(key.Get(), pszName, nullptr, &dwType,
                         reinterpret_cast<BYTE*>(data.data()), &cbData) != ERROR_SUCCESS ||
        dwType != REG_SZ) {
        return std::nullopt;
    }
    data[cbData] = '\0';
    return std::string(data.data());
}

std::optional<std::wstring> ReadWideString(HKEY hRoot, const std::wstring& path,
                                           const wchar_t* pwszName, REGSAM view)
{
    // Opened here because OpenedKey's own opening constructor takes ANSI paths, which cannot hold
    // every name.
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(hRoot, path.empty() ? nullptr : path.c_str(), 0, KEY_READ | view, &hKey) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    OpenedKey key(hKey);
    std::vector<wchar_t> data(32768);
    DWORD cbData = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD dwType = 0;
    if (RegQueryValueExW(key.Get(), pwszName, nullptr, &dwType,
                         reinterpret_cast<BYTE*>(data.data()), &cbData) != ERROR_SUCCESS ||
        dwType != REG_SZ || cbData % sizeof(wchar_t) != 0) {
        return std::nullopt;
    }
    // The length comes from the byte count, so no room for an added terminator is needed: "ab"
    // stored with its terminator is 6 bytes, cch 3, and 2 after the terminator is dropped.
    size_t cch = cbData / sizeof(wchar_t);
    if (cch > 0 && data[cch - 1] == L'\0') --cch;  // the stored terminator
    return std::wstring(data.data(), cch);
}

std::string RegistryTree(HKEY hRoot, const std::string& path, REGSAM view)
{
    std::vector<std::string> lines;
    // An empty path means the root itself, which has no name to print, so only its named values
    // and subkeys are listed.
    AddTree(hRoot, path, view, !path.empty(), lines);
    // Sorting makes the text independent of the order in which the registry enumerates.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Also succeeds when the key exists already; dwOptions matters only for a key that this call
// creates.
bool CreateKey(HKEY hRoot, const std::string& path, REGSAM view, DWORD dwOptions)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(hRoot, path.c_str(), 0, nullptr, dwOptions, KEY_ALL_ACCESS | view, nullptr,
                        &hKey, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(hKey);
    return true;
}

// Creates the key first if it is missing, and overwrites a value of the same name.
bool WriteString(HKEY hRoot, const std::string& path, const char* pszName, const std::string& text,
                 REGSAM view)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(hRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    OpenedKey key(hKey);
    return RegSetValueExA(key.Get(), pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Splits off the last path component and deletes it through its parent, so the view chosen for the
// parent applies: "A\B\C" opens "A\B" and deletes "C", and a path without a backslash is deleted
// directly under hRoot. A leaf that is already gone counts as success, which lets callers clean up
// without checking first.
bool DeleteTree(HKEY hRoot, const std::string& path, REGSAM view)
{
    const size_t ichLeaf = path.rfind('\\');
    const std::string parent = ichLeaf == std::string::npos ? "" : path.substr(0, ichLeaf);
    const std::string leaf = ichLeaf == std::string::npos ? path : path.substr(ichLeaf + 1);
    OpenedKey key(hRoot, parent, KEY_ALL_ACCESS | view);
    if (key.Get() == nullptr) return true;
    const LONG lError = RegDeleteTreeA(key.Get(), leaf.c_str());
    return lError == ERROR_SUCCESS || lError == ERROR_FILE_NOT_FOUND;
}

}  // namespace quon::test
