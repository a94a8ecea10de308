// DllRegisterServer and DllUnregisterServer of the built DLL, in the real registry of the test
// prefix: the class and ProgID entries of both classes, the type library, registering again,
// unregistering, a module path with a quote, a module in folders whose names the ANSI code page
// cannot spell, module paths about MAX_PATH long, and a module without its type library resource.
// Every test starts with the DLL unregistered and leaves it unregistered.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QuonObjects.h"
#include "integration_support.h"

namespace quon::test {
namespace {

using Microsoft::WRL::ComPtr;

const char* const kTypeLibPlatform = sizeof(void*) == 8 ? "win64" : "win32";

struct ClassInfo {
    const CLSID* pclsid;
    const char* pszName;  // QuonStream, QuonStreams
};
const ClassInfo kClasses[] = {{&CLSID_QuonStream, "QuonStream"},
                              {&CLSID_QuonStreams, "QuonStreams"}};

std::string ClassKey(const ClassInfo& c) { return "CLSID\\" + GuidString(*c.pclsid); }
std::string ProgId(const ClassInfo& c) { return std::string("Quon.") + c.pszName + ".1"; }
std::string IndependentProgId(const ClassInfo& c) { return std::string("Quon.") + c.pszName; }
std::string TypeLibKey() { return "TypeLib\\" + GuidString(LIBID_QuonObjects); }
std::string TypeLibVersionKey() { return TypeLibKey() + "\\1.1"; }
// The library's interfaces, which its registration describes under Interface.
const IID* const kInterfaces[] = {&IID_IQuonStream, &IID_IQuonStreams, &IID_IQuonStream2};
std::string InterfaceKey(const IID& iid) { return "Interface\\" + GuidString(iid); }

// Everything the class's script writes beneath its class key.
std::string ExpectedClassTree(const ClassInfo& c, const std::string& modulePath)
{
    const std::string key = ClassKey(c);
    return key + " = " + c.pszName + " Class\n" +
           key + "\\InprocServer32 = " + modulePath + "\n" +
           key + "\\InprocServer32 [ThreadingModel] = Apartment\n" +
           key + "\\ProgID = " + ProgId(c) + "\n" +
           key + "\\Programmable\n" +
           key + "\\TypeLib = " + GuidString(LIBID_QuonObjects) + "\n" +
           key + "\\VersionIndependentProgID = " + IndependentProgId(c) + "\n";
}

std::string ExpectedProgIdTree(const ClassInfo& c)
{
    return ProgId(c) + " = " + c.pszName + " Class\n" +
           ProgId(c) + "\\CLSID = " + GuidString(*c.pclsid) + "\n";
}

std::string ExpectedIndependentProgIdTree(const ClassInfo& c)
{
    const std::string key = IndependentProgId(c);
    return key + " = " + c.pszName + " Class\n" +
           key + "\\CLSID = " + GuidString(*c.pclsid) + "\n" +
           key + "\\CurVer = " + ProgId(c) + "\n";
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('\\') + 1); }

// The path of the module that holds the code at the address.
std::wstring ModuleFileOf(const void* pCode)
{
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(pCode), &hModule)) {
        return L"";
    }
    return WideModulePath(hModule);
}

bool TypeLibIsRegistered()
{
    ComPtr<ITypeLib> pTypeLib;
    return SUCCEEDED(LoadRegTypeLib(LIBID_QuonObjects, 1, 1, 0, &pTypeLib));
}

// One resource of a module, kept for writing it to another file.
struct Resource {
    std::string type, name;  // "#N" for numeric IDs
    WORD wLanguage;
    std::vector<char> data;
};

std::string ResourceId(LPCSTR psz)
{
    return IS_INTRESOURCE(psz) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(psz)) : psz;
}

BOOL CALLBACK AddResource(HMODULE hModule, LPCSTR pszType, LPCSTR pszName, WORD wLanguage,
                          LONG_PTR lParam)
{
    HRSRC hResource = FindResourceExA(hModule, pszType, pszName, wLanguage);
    const auto* pch = static_cast<const char*>(LockResource(LoadResource(hModule, hResource)));
    auto& resources = *reinterpret_cast<std::vector<Resource>*>(lParam);
    resources.push_back({ResourceId(pszType), ResourceId(pszName), wLanguage,
                         std::vector<char>(pch, pch + SizeofResource(hModule, hResource))});
    return TRUE;
}

BOOL CALLBACK AddResourcesOfName(HMODULE hModule, LPCSTR pszType, LPSTR pszName, LONG_PTR lParam)
{
    return EnumResourceLanguagesA(hModule, pszType, pszName, AddResource, lParam);
}

BOOL CALLBACK AddResourcesOfType(HMODULE hModule, LPSTR pszType, LONG_PTR lParam)
{
    return EnumResourceNamesA(hModule, pszType, AddResourcesOfName, lParam);
}

// Writes a copy of a module file without its resources of one type. Every other resource is
// written back into an emptied resource section: Wine's UpdateResource cannot delete a single
// resource that the file already holds.
bool CopyWithoutResourceType(const std::string& from, const std::string& to, const char* pszType)
{
    std::vector<Resource> resources;
    HMODULE hOriginal = LoadLibraryExA(from.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (hOriginal == nullptr) return false;
    EnumResourceTypesA(hOriginal, AddResourcesOfType, reinterpret_cast<LONG_PTR>(&resources));
    FreeLibrary(hOriginal);
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return false;
    HANDLE hUpdate = BeginUpdateResourceA(to.c_str(), TRUE);
    if (hUpdate == nullptr) return false;
    bool fUpdated = true;
    for (Resource& r : resources) {
        if (r.type == pszType) continue;
        fUpdated = fUpdated && UpdateResourceA(hUpdate, r.type.c_str(), r.name.c_str(),
                                               r.wLanguage, r.data.data(),
                                               static_cast<DWORD>(r.data.size()));
    }
    return EndUpdateResourceA(hUpdate, !fUpdated) && fUpdated;
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        Load(WindowsPathOf(QUON_DLL_PATH));
        ASSERT_EQ(S_OK, Unregister());
        ExpectUnregistered();
    }

    void TearDown() override
    {
        if (m_dll != nullptr && m_dll->IsLoaded()) {
            EXPECT_EQ(S_OK, Unregister());
        }
        ExpectUnregistered();
        m_dll.reset();
        // The runtime keeps a DLL it loaded for a class until the apartment ends: only then can
        // the copy's folder go.
        CoUninitialize();
        m_folder.reset();
    }

    // Loads the DLL at path in place of the one loaded so far.
    template <typename Path>
    void Load(const Path& path)
    {
        m_dll.reset();
        m_dll = std::make_unique<LoadedDll>(path);
        ASSERT_TRUE(m_dll->IsLoaded()) << GetLastError();
    }

    // A copy of the built DLL as QuonObjects.dll in a scratch folder of the given name, with or
    // without its type library resource.
    std::string CopyOfDll(const std::string& folderName, bool fWithTypeLib = true)
    {
        m_folder = std::make_unique<ScratchFolder>(folderName);
        const std::string original = WindowsPathOf(QUON_DLL_PATH);
        const std::string path = m_folder->PathOf("QuonObjects.dll");
        EXPECT_TRUE(fWithTypeLib ? CopyFileA(original.c_str(), path.c_str(), FALSE)
                                 : CopyWithoutResourceType(original, path, "TYPELIB"))
            << path;
        return path;
    }

    // A copy of the built DLL as QuonObjects.dll with its QuonSock.dll beside it, in a folder of
    // the given name inside a scratch folder (the name may hold any character that file names
    // allow), with or without its type library resource.
    std::wstring CopyOfDllInFolder(const std::wstring& folderName, bool fWithTypeLib = true)
    {
        m_folder = std::make_unique<ScratchFolder>("copy");
        std::string original = WindowsPathOf(QUON_DLL_PATH);
        if (!fWithTypeLib) {
            const std::string stripped = m_folder->PathOf("stripped.dll");
            EXPECT_TRUE(CopyWithoutResourceType(original, stripped, "TYPELIB"));
            original = stripped;
        }
        const std::wstring folder = WideFromAnsi(m_folder->Path()) + L"\\" + folderName;
        EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
        const std::wstring path = folder + L"\\QuonObjects.dll";
        EXPECT_TRUE(CopyFileW(WideFromAnsi(original).c_str(), path.c_str(), FALSE));
        EXPECT_TRUE(CopyFileW(WideFromAnsi(WindowsPathOf(QUON_SOCK_DIR) + "\\QuonSock.dll").c_str(),
                              (folder + L"\\QuonSock.dll").c_str(), FALSE));
        return path;
    }

    HRESULT Register() const { return m_dll->Call("DllRegisterServer"); }
    HRESULT Unregister() const { return m_dll->Call("DllUnregisterServer"); }
    std::string ModulePath() const { return m_dll->Path(); }

    static void ExpectClassesRegistered(const std::string& modulePath)
    {
        for (const ClassInfo& c : kClasses) {
            SCOPED_TRACE(c.pszName);
            EXPECT_EQ(ExpectedClassTree(c, modulePath), RegistryTree(HKEY_CLASSES_ROOT, ClassKey(c)));
            EXPECT_EQ(ExpectedProgIdTree(c), RegistryTree(HKEY_CLASSES_ROOT, ProgId(c)));
            EXPECT_EQ(ExpectedIndependentProgIdTree(c),
                      RegistryTree(HKEY_CLASSES_ROOT, IndependentProgId(c)));
        }
    }

    static void ExpectTypeLibRegisteredFrom(const std::string& path)
    {
        EXPECT_TRUE(TypeLibIsRegistered());
        const std::string key = TypeLibVersionKey();
        EXPECT_EQ("Quon Objects", ReadString(HKEY_CLASSES_ROOT, key, nullptr));
        EXPECT_EQ(path, ReadString(HKEY_CLASSES_ROOT, key + "\\0\\" + kTypeLibPlatform, nullptr));
        EXPECT_EQ(DirectoryOf(path), ReadString(HKEY_CLASSES_ROOT, key + "\\HELPDIR", nullptr));
    }

    // The paths as the registry holds them, read back in UTF-16: the classes' InprocServer32,
    // the type library's file and its folder as the help folder.
    static void ExpectWidePathsRegistered(const std::wstring& modulePath,
                                          const std::wstring& typeLibPath)
    {
        for (const ClassInfo& c : kClasses) {
            SCOPED_TRACE(c.pszName);
            const std::wstring key = WideFromAnsi(ClassKey(c) + "\\InprocServer32");
            EXPECT_EQ(modulePath, ReadWideString(HKEY_CLASSES_ROOT, key, nullptr));
            EXPECT_EQ(L"Apartment", ReadWideString(HKEY_CLASSES_ROOT, key, L"ThreadingModel"));
        }
        EXPECT_TRUE(TypeLibIsRegistered());
        const std::wstring key = WideFromAnsi(TypeLibVersionKey());
        const std::wstring platformKey = key + L"\\0\\" + WideFromAnsi(kTypeLibPlatform);
        EXPECT_EQ(typeLibPath, ReadWideString(HKEY_CLASSES_ROOT, platformKey, nullptr));
        EXPECT_EQ(typeLibPath.substr(0, typeLibPath.rfind(L'\\') + 1),
                  ReadWideString(HKEY_CLASSES_ROOT, key + L"\\HELPDIR", nullptr));
    }

    static void ExpectUnregistered()
    {
        for (const ClassInfo& c : kClasses) {
            SCOPED_TRACE(c.pszName);
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(c)));
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ProgId(c)));
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, IndependentProgId(c)));
        }
        EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey()));
        EXPECT_FALSE(TypeLibIsRegistered());
        for (const IID* piid : kInterfaces) {
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, InterfaceKey(*piid))) << InterfaceKey(*piid);
        }
    }

    // Registers, finds every entry, unregisters and finds them all gone.
    void ExpectRegistrationRoundTrip(const std::string& modulePath, const std::string& typeLibPath)
    {
        ASSERT_EQ(S_OK, Register());
        ExpectClassesRegistered(modulePath);
        ExpectTypeLibRegisteredFrom(typeLibPath);
        EXPECT_EQ(S_OK, Unregister());
        ExpectUnregistered();
    }

    std::unique_ptr<ScratchFolder> m_folder;  // outlives the DLL copy loaded from it
    std::unique_ptr<LoadedDll> m_dll;
};

TEST_F(RegistrationTest, RegisterWritesEveryClassEntryAndTheTypeLibrary)
{
    ASSERT_EQ(S_OK, Register());
    const std::string modulePath = ModulePath();
    EXPECT_EQ(0, lstrcmpiA(WindowsPathOf(QUON_DLL_PATH).c_str(), modulePath.c_str())) << modulePath;
    ExpectClassesRegistered(modulePath);
    ExpectTypeLibRegisteredFrom(modulePath);
    for (const IID* piid : kInterfaces) {
        const std::string key = InterfaceKey(*piid);
        SCOPED_TRACE(key);
        EXPECT_EQ(GuidString(LIBID_QuonObjects), ReadString(HKEY_CLASSES_ROOT, key + "\\TypeLib", nullptr));
        EXPECT_EQ("1.1", ReadString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "Version"));
    }
}

TEST_F(RegistrationTest, RegisteringAgainRebuildsTheClassKeysAndKeepsForeignProgIdSubkeys)
{
    ASSERT_EQ(S_OK, Register());
    for (const ClassInfo& c : kClasses) {
        ASSERT_TRUE(WriteString(HKEY_CLASSES_ROOT, ClassKey(c), "Stale", "value"));
        ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, ClassKey(c) + "\\Stale\\Deeper"));
        ASSERT_TRUE(WriteString(HKEY_CLASSES_ROOT, ClassKey(c) + "\\InprocServer32", nullptr,
                                "C:\\elsewhere.dll"));
        ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, ProgId(c) + "\\Foreign"));
        ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, IndependentProgId(c) + "\\Foreign"));
    }

    ASSERT_EQ(S_OK, Register());
    for (const ClassInfo& c : kClasses) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ExpectedClassTree(c, ModulePath()), RegistryTree(HKEY_CLASSES_ROOT, ClassKey(c)));
        EXPECT_EQ(ExpectedProgIdTree(c) + ProgId(c) + "\\Foreign\n",
                  RegistryTree(HKEY_CLASSES_ROOT, ProgId(c)));
        EXPECT_EQ(ExpectedIndependentProgIdTree(c) + IndependentProgId(c) + "\\Foreign\n",
                  RegistryTree(HKEY_CLASSES_ROOT, IndependentProgId(c)));
        EXPECT_TRUE(DeleteTree(HKEY_CLASSES_ROOT, ProgId(c) + "\\Foreign"));
        EXPECT_TRUE(DeleteTree(HKEY_CLASSES_ROOT, IndependentProgId(c) + "\\Foreign"));
    }
    ExpectTypeLibRegisteredFrom(ModulePath());
}

TEST_F(RegistrationTest, UnregisterSucceedsBeforeRegistrationAndTwiceAfterIt)
{
    EXPECT_EQ(S_OK, Unregister());
    ExpectUnregistered();
    ASSERT_EQ(S_OK, Register());
    EXPECT_EQ(S_OK, Unregister());
    ExpectUnregistered();
    EXPECT_EQ(S_OK, Unregister());
    ExpectUnregistered();
}

TEST_F(RegistrationTest, AClassKeyWithAForeignSubkeySurvivesUnregistrationEmptied)
{
    ASSERT_EQ(S_OK, Register());
    const ClassInfo& stream = kClasses[0];
    ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, ClassKey(stream) + "\\Foreign"));

    EXPECT_EQ(S_OK, Unregister());
    EXPECT_EQ(ClassKey(stream) + " = QuonStream Class\n" + ClassKey(stream) + "\\Foreign\n",
              RegistryTree(HKEY_CLASSES_ROOT, ClassKey(stream)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kClasses[1])));
    for (const ClassInfo& c : kClasses) {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ProgId(c)));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, IndependentProgId(c)));
    }
    EXPECT_FALSE(TypeLibIsRegistered());
    EXPECT_TRUE(DeleteTree(HKEY_CLASSES_ROOT, ClassKey(stream)));
}

TEST_F(RegistrationTest, AModulePathWithAQuoteIsStoredUnchanged)
{
    const std::string copy = CopyOfDll("it's");
    Load(copy);
    ASSERT_EQ(copy, ModulePath());
    ExpectRegistrationRoundTrip(copy, copy);
}

// Folder names that the ANSI code page cannot spell: Chinese, the same with a single quote (which
// the registration scripts' quoting doubles), Greek with a character beyond the basic plane (a
// surrogate pair).
struct FolderCase {
    const char* pszWhat;
    const wchar_t* pwszName;
};
const FolderCase kFolderCases[] = {
    {"Chinese", L"\u6D4B\u8BD5 \u7EC4\u4EF6"},
    {"ChineseWithAQuote", L"\u6D4B\u8BD5 it's \u7EC4\u4EF6"},
    {"GreekWithAnEmoji", L"\u03A6\u03AC\u03BA\u03B5\u03BB\u03BF\u03C2 \U0001F600"},
};

void PrintTo(const FolderCase& folder, std::ostream* pOut) { *pOut << folder.pszWhat; }

class RegistrationInFolderTest : public RegistrationTest,
                                 public ::testing::WithParamInterface<FolderCase> {
};

TEST_P(RegistrationInFolderTest, EveryPathNamesTheCopyAndTheClassesLoadFromIt)
{
    const std::wstring copy = CopyOfDllInFolder(GetParam().pwszName);
    Load(copy);
    ASSERT_EQ(copy, m_dll->WidePath());

    EXPECT_EQ(S_OK, Register());
    ExpectWidePathsRegistered(copy, copy);

    // The runtime loads the class from the registered path: the object's code is the copy's.
    {
        ComPtr<IQuonStream> pStream;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QuonStream, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(&pStream)));
        EXPECT_EQ(copy, ModuleFileOf(*reinterpret_cast<void* const*>(pStream.Get())));
    }

    EXPECT_EQ(S_OK, Unregister());
    ExpectUnregistered();
}

TEST_P(RegistrationInFolderTest, TheTypeLibraryFileBesideTheCopyStandsInForTheResource)
{
    const std::wstring copy = CopyOfDllInFolder(GetParam().pwszName, false);
    const std::wstring typeLib = copy.substr(0, copy.rfind(L'.')) + L".tlb";
    ASSERT_TRUE(
        CopyFileW(WideFromAnsi(WindowsPathOf(QUON_TYPELIB)).c_str(), typeLib.c_str(), FALSE));
    Load(copy);

    EXPECT_EQ(S_OK, Register());
    ExpectWidePathsRegistered(copy, typeLib);
    EXPECT_EQ(S_OK, Unregister());
    ExpectUnregistered();
}

INSTANTIATE_TEST_SUITE_P(NamesBeyondTheAnsiCodePage, RegistrationInFolderTest,
                         ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             return std::string(info.param.pszWhat);
                         });

TEST_F(RegistrationTest, AModulePathUpToMaxPathRegistersAndALongerOneIsRefusedUnwritten)
{
    // A path cut short would name a file that does not exist: beyond MAX_PATH characters
    // registration writes nothing. (The longest path that the system's type library calls
    // take is one character shorter than MAX_PATH.)
    for (const size_t cchPath : {size_t{MAX_PATH - 1}, size_t{MAX_PATH + 1}}) {
        SCOPED_TRACE(cchPath);
        m_dll.reset();
        m_folder.reset();
        m_folder = std::make_unique<ScratchFolder>("long");
        const std::wstring fileName = L"\\QuonObjects.dll";
        std::wstring folder = WideFromAnsi(m_folder->Path());
        // Folders of 40 characters, then one that makes up the length.
        while (cchPath - fileName.size() - folder.size() > 50) {
            folder += L"\\" + std::wstring(40, L'd');
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
        }
        folder += L"\\" + std::wstring(cchPath - fileName.size() - folder.size() - 1, L'e');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
        const std::wstring copy = folder + fileName;
        ASSERT_EQ(cchPath, copy.size());
        ASSERT_TRUE(CopyFileW(WideFromAnsi(WindowsPathOf(QUON_DLL_PATH)).c_str(),
                              (L"\\\\?\\" + copy).c_str(), FALSE));
        Load(L"\\\\?\\" + copy);
        wchar_t wsz[2 * MAX_PATH] = {};
        ASSERT_EQ(cchPath, GetModuleFileNameW(m_dll->Get(), wsz, 2 * MAX_PATH));
        ASSERT_EQ(copy, wsz);

        if (cchPath < MAX_PATH) {
            EXPECT_EQ(S_OK, Register());
            ExpectWidePathsRegistered(copy, copy);
            EXPECT_EQ(S_OK, Unregister());
        } else {
            EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), Register());
        }
        ExpectUnregistered();
    }
}

TEST_F(RegistrationTest, WithoutAnyTypeLibraryTheFailureIsReportedAndTheClassesStayRegistered)
{
    const std::string copy = CopyOfDll("stripped", false);
    Load(copy);
    ComPtr<ITypeLib> pTypeLib;
    ASSERT_TRUE(FAILED(LoadTypeLib(std::wstring(copy.begin(), copy.end()).c_str(), &pTypeLib)));
    const std::string besideCopy = m_folder->PathOf("QuonObjects.tlb");
    const HRESULT hrBeside = LoadTypeLib(std::wstring(besideCopy.begin(), besideCopy.end()).c_str(),
                                         &pTypeLib);
    ASSERT_TRUE(FAILED(hrBeside));

    EXPECT_EQ(hrBeside, Register());
    ExpectClassesRegistered(copy);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey()));
}

TEST_F(RegistrationTest, TheTypeLibraryFileBesideTheModuleStandsInForTheResource)
{
    const std::string copy = CopyOfDll("stripped", false);
    const std::string typeLib = m_folder->PathOf("QuonObjects.tlb");
    ASSERT_TRUE(CopyFileA(WindowsPathOf(QUON_TYPELIB).c_str(), typeLib.c_str(), FALSE));
    Load(copy);
    ExpectRegistrationRoundTrip(copy, typeLib);
}

TEST_F(RegistrationTest, AFailingClassScriptStopsRegistrationAfterTheEarlierClasses)
{
    // A volatile key takes no lasting subkeys, so the second script fails at its ProgID's CLSID.
    const ClassInfo& streams = kClasses[1];
    ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, ProgId(streams), kOwnRegistryView,
                          REG_OPTION_VOLATILE));

    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE), Register());
    const ClassInfo& stream = kClasses[0];
    EXPECT_EQ(ExpectedClassTree(stream, ModulePath()), RegistryTree(HKEY_CLASSES_ROOT, ClassKey(stream)));
    // The failed script removed what it names, the volatile key included; no type library.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ProgId(streams)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, IndependentProgId(streams)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(streams)));
    EXPECT_FALSE(TypeLibIsRegistered());
}

}  // namespace
}  // namespace quon::test
