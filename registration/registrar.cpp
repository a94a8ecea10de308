// Running a parsed registration script against the registry. The nodes are walked in script
// order with a stack of the keys open on the way down; a key's work after its subtree (deleting
// it in unregister mode) is done when it is popped.
#include "registration/registrar.h"

#include "com/hresult.h"

namespace quon {
namespace {

constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;

HRESULT HrFromWin32(LONG lError) noexcept
{
    return lError == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(lError));
}

}  // namespace

class RegistrarScript::OpenKeys {
public:
    explicit OpenKeys(const RegistrarScript& script, RegistrarMode mode) noexcept
        : m_script(script), m_mode(mode)
    {
    }
    OpenKeys(const OpenKeys&) = delete;
    OpenKeys& operator=(const OpenKeys&) = delete;
    ~OpenKeys() { PopTo(0); }

    unsigned Depth() const noexcept { return m_c; }
    HKEY Top() const noexcept { return m_entries[m_c - 1].hKey; }

    // The stack always has room: a node's depth is at most the script's nesting limit.
    void Push(HKEY hKey, size_t iNode) noexcept { m_entries[m_c++] = {hKey, iNode}; }

    // Closes the keys above the given depth, and in unregister mode deletes those that may go.
    // Returns the first failure of a deletion.
    HRESULT PopTo(unsigned depth) noexcept
    {
        HRESULT hrFirst = S_OK;
        while (m_c > depth) {
            const Entry entry = m_entries[--m_c];
            const Node& node = m_script.m_nodes[entry.iNode];
            if (node.kind != NodeKind::Key) continue;  // a root: the predefined key stays open
            DWORD cSubkeys = 0;
            const LONG lQuery = RegQueryInfoKeyW(entry.hKey, nullptr, nullptr, nullptr, &cSubkeys,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
            RegCloseKey(entry.hKey);
            if (m_mode != RegistrarMode::Unregister || node.fNoRemove) continue;
            HRESULT hr = HrFromWin32(lQuery);
            if (SUCCEEDED(hr) && cSubkeys == 0) {
                hr = HrFromWin32(RegDeleteKeyW(Top(), m_script.Text(node.ichName)));
            }
            if (SUCCEEDED(hrFirst)) hrFirst = hr;
        }
        return hrFirst;
    }

private:
    struct Entry {
        HKEY hKey;
        size_t iNode;
    };

    const RegistrarScript& m_script;
    const RegistrarMode m_mode;
    Entry m_entries[kRegistrarMaxDepth + 1] = {};  // the root and its keys, one per level
    unsigned m_c = 0;
};

HRESULT RegistrarScript::Register() const noexcept
{
    const HRESULT hr = Write();
    if (FAILED(hr)) Unregister();  // leave nothing of the script half-written
    return hr;
}

HRESULT RegistrarScript::Write() const noexcept
{
    OpenKeys keys(*this, RegistrarMode::Register);
    for (size_t i = 0; i < m_nodes.Size(); ++i) {
        const Node& node = m_nodes[i];
        keys.PopTo(node.depth);
        if (node.kind == NodeKind::Root) {
            keys.Push(HKEY_CLASSES_ROOT, i);
            continue;
        }
        const wchar_t* pwszName = Text(node.ichName);
        const auto* pbValue = reinterpret_cast<const BYTE*>(Text(node.ichValue));
        const auto cbValue = static_cast<DWORD>((node.cchValue + 1) * sizeof(wchar_t));
        if (node.kind == NodeKind::NamedValue) {
            RETURN_IF_FAILED(HrFromWin32(
                RegSetValueExW(keys.Top(), pwszName, 0, REG_SZ, pbValue, cbValue)));
            continue;
        }
        if (node.fForceRemove && !node.fSharedKey) {
            const LONG lError = RegDeleteTreeW(keys.Top(), pwszName);
            RETURN_HR_IF(HrFromWin32(lError),
                         lError != ERROR_SUCCESS && lError != ERROR_FILE_NOT_FOUND);
        }
        HKEY hKey = nullptr;
        RETURN_IF_FAILED(HrFromWin32(RegCreateKeyExW(keys.Top(), pwszName, 0, nullptr,
                                                     REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr,
                                                     &hKey, nullptr)));
        keys.Push(hKey, i);
        if (node.fHasValue) {
            RETURN_IF_FAILED(
                HrFromWin32(RegSetValueExW(hKey, nullptr, 0, REG_SZ, pbValue, cbValue)));
        }
    }
    return S_OK;
}

HRESULT RegistrarScript::Unregister() const noexcept
{
    OpenKeys keys(*this, RegistrarMode::Unregister);
    HRESULT hrFirst = S_OK;
    const auto note = [&hrFirst](HRESULT hr) {
        if (SUCCEEDED(hrFirst)) hrFirst = hr;
    };
    size_t i = 0;
    while (i < m_nodes.Size()) {
        const Node& node = m_nodes[i];
        note(keys.PopTo(node.depth));
        if (node.kind == NodeKind::Root) {
            keys.Push(HKEY_CLASSES_ROOT, i++);
            continue;
        }
        const wchar_t* pwszName = Text(node.ichName);
        if (node.kind == NodeKind::NamedValue) {
            const LONG lError = RegDeleteValueW(keys.Top(), pwszName);
            if (lError != ERROR_FILE_NOT_FOUND) note(HrFromWin32(lError));
            ++i;
            continue;
        }
        HKEY hKey = nullptr;
        const LONG lError = RegOpenKeyExW(keys.Top(), pwszName, 0, kKeyAccess, &hKey);
        if (lError != ERROR_SUCCESS) {
            // Nothing the script names beneath a missing key can be there.
            if (lError != ERROR_FILE_NOT_FOUND) note(HrFromWin32(lError));
            i = node.iEnd;
            continue;
        }
        keys.Push(hKey, i++);
    }
    note(keys.PopTo(0));
    return hrFirst;
}

HRESULT RunRegistrarScript(const char* pchText, size_t cchText,
                           const RegistrarReplacement* pReplacements, size_t cReplacements,
                           RegistrarMode mode) noexcept
{
    RegistrarScript script;
    RETURN_IF_FAILED(script.Parse(pchText, cchText, pReplacements, cReplacements));
    return mode == RegistrarMode::Register ? script.Register() : script.Unregister();
}

HRESULT RunRegistrarResource(HMODULE hModule, UINT idResource,
                             const RegistrarReplacement* pReplacements, size_t cReplacements,
                             RegistrarMode mode) noexcept
{
    HRSRC hResource = FindResourceA(hModule, MAKEINTRESOURCEA(idResource), "REGISTRY");
    RETURN_HR_IF(HrFromLastError(), hResource == nullptr);
    const DWORD cbScript = SizeofResource(hModule, hResource);
    HGLOBAL hData = LoadResource(hModule, hResource);
    RETURN_HR_IF(HrFromLastError(), hData == nullptr);
    const auto* pchScript = static_cast<const char*>(LockResource(hData));
    RETURN_HR_IF(HrFromLastError(), pchScript == nullptr);
    return RunRegistrarScript(pchScript, cbScript, pReplacements, cReplacements, mode);
}

}  // namespace quon
