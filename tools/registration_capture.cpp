// registration_capture <QuonObjects.dll> <rows file>
// Writes down what the DLL's own DllRegisterServer puts under HKEY_CLASSES_ROOT (the classes and
// ProgIDs from its registration scripts, the type library and its interfaces as the system's
// RegisterTypeLib writes them), so that the installer packages carry exactly that as registry
// rows and cannot drift from self-registration. HKEY_CLASSES_ROOT is redirected to a scratch
// key for the call; nothing of it is left in the registry afterwards.
//
// The rows file is UTF-8 text, one line per key and per value, in the order the registry lists
// them, fields separated by tabs:
//   K <key path>                          every key the registration made
//   V <key path> <value name> <text>      a string value; the default value has an empty name
// In the text, %MODULE% stands for the DLL's full path, %MODULEDIR% for its folder with the
// final backslash (the form RegisterTypeLib's help folder takes) and %% for a percent sign.
// Runs at build time; exits non-zero with a message on stderr when any step fails, and leaves no
// rows file behind then.
#include <windows.h>

#include <cstdio>
#include <string>

#include "memory/raii.h"

namespace {

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type Empty() noexcept { return nullptr; }
    static void Close(Type value) noexcept { RegCloseKey(value); }
};
using UniqueKey = quon::UniqueResource<RegistryKeyTraits>;

constexpr DWORD kMaxName = 256;     // registry key and value names
constexpr DWORD kMaxText = 16384;   // string values the registration scripts may hold

bool Fail(const wchar_t* pszWhat, long code = 0)
{
    fprintf(stderr, "registration_capture: %ls", pszWhat);
    if (code != 0) fprintf(stderr, " (0x%08lX)", static_cast<unsigned long>(code));
    fprintf(stderr, "\n");
    return false;
}

bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool ContainsIgnoreCase(const std::wstring& text, const std::wstring& part)
{
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (EqualsIgnoreCase(text.substr(i, part.size()), part)) return true;
    }
    return false;
}

class RowWriter {
public:
    RowWriter(FILE* pFile, std::wstring modulePath)
        : m_pFile(pFile), m_modulePath(std::move(modulePath)),
          m_moduleFolder(m_modulePath.substr(0, m_modulePath.find_last_of(L'\\') + 1))
    {
    }

    // Writes the key's subkeys and values, depth first, below the path given.
    bool WriteTree(HKEY hKey, const std::wstring& path)
    {
        if (!path.empty() && !WriteLine(L"K\t" + Field(path))) return false;
        if (!WriteValues(hKey, path)) return false;
        for (DWORD i = 0;; ++i) {
            wchar_t szName[kMaxName];
            DWORD cchName = kMaxName;
            const LONG rc = RegEnumKeyExW(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) return true;
            if (rc != ERROR_SUCCESS) return Fail(L"cannot list the subkeys of a captured key", rc);
            UniqueKey hSubkey;
            const LONG rcOpen = RegOpenKeyExW(hKey, szName, 0, KEY_READ, hSubkey.Put());
            if (rcOpen != ERROR_SUCCESS) return Fail(L"cannot open a captured key", rcOpen);
            if (!WriteTree(hSubkey.Get(), path.empty() ? szName : path + L"\\" + szName)) return false;
        }
    }

    bool Valid() const { return m_fValid; }

private:
    bool WriteValues(HKEY hKey, const std::wstring& path)
    {
        for (DWORD i = 0;; ++i) {
            wchar_t szName[kMaxName];
            DWORD cchName = kMaxName;
            DWORD type = 0;
            static wchar_t szText[kMaxText];
            DWORD cbText = sizeof szText - sizeof(wchar_t);
            const LONG rc = RegEnumValueW(hKey, i, szName, &cchName, nullptr, &type,
                                          reinterpret_cast<BYTE*>(szText), &cbText);
            if (rc == ERROR_NO_MORE_ITEMS) return true;
            if (rc != ERROR_SUCCESS) return Fail(L"cannot read a captured value", rc);
            if (type != REG_SZ) return Fail(L"the registration wrote a value that is not a string");
            size_t cchText = cbText / sizeof(wchar_t);
            while (cchText > 0 && szText[cchText - 1] == L'\0') --cchText;  // the stored terminator
            const std::wstring text(szText, cchText);
            if (!WriteLine(L"V\t" + Field(path) + L"\t" + Field(szName) + L"\t" + ValueField(text))) {
                return false;
            }
        }
    }

    // Names and values hold no tab or line break: the rows file could not carry them.
    std::wstring Field(const std::wstring& text)
    {
        if (text.find_first_of(L"\t\r\n") != std::wstring::npos) {
            m_fValid = Fail(L"a captured name or value holds a tab or a line break");
        }
        return text;
    }

    std::wstring ValueField(const std::wstring& text)
    {
        if (EqualsIgnoreCase(text, m_modulePath)) return L"%MODULE%";
        if (EqualsIgnoreCase(text, m_moduleFolder)) return L"%MODULEDIR%";
        // Any other mention of the build's folder would end up in the package as it is.
        if (ContainsIgnoreCase(text, m_moduleFolder)) {
            m_fValid = Fail(L"a value names the DLL's folder in a form the package cannot relocate");
        }
        std::wstring escaped;
        for (wchar_t ch : text) {
            if (ch == L'%') escaped += L'%';
            escaped += ch;
        }
        return Field(escaped);
    }

    bool WriteLine(const std::wstring& line)
    {
        const std::wstring text = line + L"\n";
        const int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(cb), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], cb,
                            nullptr, nullptr);
        if (fwrite(utf8.data(), 1, utf8.size(), m_pFile) == utf8.size()) return true;
        return Fail(L"cannot write the rows file");
    }

    FILE* m_pFile;
    std::wstring m_modulePath;
    std::wstring m_moduleFolder;
    bool m_fValid = true;
};

// Runs the DLL's DllRegisterServer with HKEY_CLASSES_ROOT redirected to hScratch. The module
// stays loaded in hModule so that its path can be read.
bool RegisterInto(HKEY hScratch, const wchar_t* pszDll, quon::UniqueModule& hModule)
{
    hModule.Reset(LoadLibraryExW(pszDll, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!hModule) return Fail(L"cannot load the DLL", static_cast<long>(GetLastError()));
    using RegisterFunction = HRESULT(STDAPICALLTYPE*)();
    const auto pfnRegister = reinterpret_cast<RegisterFunction>(
        reinterpret_cast<void*>(GetProcAddress(hModule.Get(), "DllRegisterServer")));
    if (pfnRegister == nullptr) return Fail(L"the DLL exports no DllRegisterServer");
    const LONG rcOverride = RegOverridePredefKey(HKEY_CLASSES_ROOT, hScratch);
    if (rcOverride != ERROR_SUCCESS) return Fail(L"cannot redirect HKEY_CLASSES_ROOT", rcOverride);
    const HRESULT hr = pfnRegister();
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (FAILED(hr)) return Fail(L"DllRegisterServer failed", hr);
    return true;
}

bool Capture(const wchar_t* pszDll, const wchar_t* pszRows)
{
    // Named after this process: never shared with a parallel build; deleted at the end.
    wchar_t szScratch[96];
    wsprintfW(szScratch, L"Software\\QuonObjects registration capture %lu", GetCurrentProcessId());
    UniqueKey hScratch;
    const LONG rcCreate = RegCreateKeyExW(HKEY_CURRENT_USER, szScratch, 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                          hScratch.Put(), nullptr);
    if (rcCreate != ERROR_SUCCESS) return Fail(L"cannot create the scratch key", rcCreate);

    quon::UniqueModule hModule;
    bool fOk = RegisterInto(hScratch.Get(), pszDll, hModule);
    wchar_t szModule[MAX_PATH];
    const DWORD cchModule = fOk ? GetModuleFileNameW(hModule.Get(), szModule, MAX_PATH) : 0;
    if (fOk && (cchModule == 0 || cchModule >= MAX_PATH)) fOk = Fail(L"cannot read the DLL's path");
    if (fOk) {
        FILE* pFile = _wfopen(pszRows, L"wb");
        if (pFile == nullptr) {
            fOk = Fail(L"cannot create the rows file");
        } else {
            RowWriter writer(pFile, std::wstring(szModule, cchModule));
            fOk = writer.WriteTree(hScratch.Get(), L"") && writer.Valid();
            if (fclose(pFile) != 0) fOk = Fail(L"cannot write the rows file");
        }
    }
    hScratch.Reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, szScratch);
    return fOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: registration_capture <QuonObjects.dll> <rows file>\n");
        return 2;
    }
    wchar_t szDll[MAX_PATH], szRows[MAX_PATH];
    const DWORD cchDll = GetFullPathNameW(argv[1], MAX_PATH, szDll, nullptr);
    const DWORD cchRows = GetFullPathNameW(argv[2], MAX_PATH, szRows, nullptr);
    if (cchDll == 0 || cchDll >= MAX_PATH || cchRows == 0 || cchRows >= MAX_PATH) {
        fprintf(stderr, "registration_capture: cannot resolve the paths\n");
        return 2;
    }
    if (Capture(szDll, szRows)) return 0;
    DeleteFileW(szRows);
    fprintf(stderr, "registration_capture: %ls not written\n", szRows);
    return 1;
}
