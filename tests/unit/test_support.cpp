/*
 * Runs the set-up, leak checks and clean-up around a unit test, and supplies helpers that create
 * streams and collections, read COM results and handle files. SetUp opens the apartment, makes the
 * scratch folder and records the allocator baselines; TearDown compares against them, checks that
 * files are closed and removes the folder. Paths that pass through ScratchPath, MakeFile or
 * TrackFile collect in m_trackedFiles, which CheckFilesClosed walks at the end.
 */
#include "test_support.h"

#include <cstdio>
#include <utility>

#include "shared/scratch_folder.h"
#include "task_memory.h"

namespace quon::test {

// The original PATH is captured once, on the first call, so switching on and off repeatedly does
// not stack the folder up. A PATH that is missing or does not fit the buffer counts as empty.
void SetMessageLibraryFindable(bool fFindable)
{
    static std::string s_originalPath = [] {
        char sz[32768];
        const DWORD cch = GetEnvironmentVariableA("PATH", sz, sizeof sz);
        return std::string(sz, cch < sizeof sz ? cch : 0);
    }();
    const std::string path = fFindable ? WindowsPathOf(QUON_SOCK_DIR) + ";" + s_originalPath
                                       : s_originalPath;
    SetEnvironmentVariableA("PATH", path.c_str());
}

namespace {

void SetRegistryDefault(const char* pszKey, const char* pszValue)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, pszKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue),
                       static_cast<DWORD>(lstrlenA(pszValue) + 1));
        RegCloseKey(hKey);
    }
}

}  // namespace

void RegisterStreamProgId()
{
    SetRegistryDefault("CLSID\\{A8C93AC9-819F-4E7B-B2B4-AA5CBD5931CD}\\ProgID",
                       "Quon.QuonStream.1");
    SetRegistryDefault("Quon.QuonStream.1\\CLSID", "{A8C93AC9-819F-4E7B-B2B4-AA5CBD5931CD}");
}

ComPtr<IQuonStream> NewStream()
{
    return NewObject<QuonStream, IQuonStream>();
}

// An unchecked downcast, valid only for an object whose class really is QuonStream; it adds no
// reference.
QuonStream* StreamObject(IQuonStream* pStream)
{
    return static_cast<QuonStream*>(pStream);
}

ComPtr<IQuonStreams> NewCollection()
{
    return NewObject<QuonStreams, IQuonStreams>();
}

QuonStreams* CollectionObject(IQuonStreams* pCollection)
{
    return static_cast<QuonStreams*>(pCollection);
}

// Release reports the count left after it, so the probe's own reference is not included: 2
// references go to 3 and back, and 2 is returned.
ULONG RefCountOf(IUnknown* pUnknown)
{
    pUnknown->AddRef();
    return pUnknown->Release();
}

LONG PositionOf(IQuonStream* pStream)
{
    LONG lPosition = -1;
    EXPECT_EQ(S_OK, pStream->get_Position(&lPosition));
    return lPosition;
}

LONG SizeOf(IQuonStream* pStream)
{
    LONG cbSize = -1;
    EXPECT_EQ(S_OK, pStream->get_Size(&cbSize));
    return cbSize;
}

// The result is usable only while someone else keeps the object alive: after destruction the
// address can be reused and compare equal to that of a new object.
IUnknown* ComIdentity(IUnknown* pUnknown)
{
    ComPtr<IUnknown> pIdentity;
    EXPECT_EQ(S_OK, pUnknown->QueryInterface(IID_PPV_ARGS(&pIdentity)));
    return pIdentity.Get();
}

ComPtr<IEnumVARIANT> NewEnumOf(IQuonStreams* pCollection)
{
    ComPtr<IUnknown> pUnknown;
    ComPtr<IEnumVARIANT> pEnum;
    EXPECT_EQ(S_OK, pCollection->get__NewEnum(&pUnknown));
    if (pUnknown) {
        EXPECT_EQ(S_OK, pUnknown.As(&pEnum));
    }
    return pEnum;
}

std::vector<IUnknown*> RemainingIdentities(IEnumVARIANT* pEnum)
{
    std::vector<IUnknown*> identities;
    for (;;) {
        VARIANT var;
        VariantInit(&var);
        // A count that Next cannot give for one element, so the checks below show that it writes
        // the count both on success and at the end.
        ULONG cFetched = 99;
        const HRESULT hr = pEnum->Next(1, &var, &cFetched);
        if (hr != S_OK) {
            EXPECT_EQ(S_FALSE, hr);
            EXPECT_EQ(0u, cFetched);
            return identities;
        }
        EXPECT_EQ(1u, cFetched);
        EXPECT_EQ(VT_DISPATCH, V_VT(&var));
        // An element of the wrong type is kept as null, so positions in the result still match
        // those in the enumeration.
        identities.push_back(V_VT(&var) == VT_DISPATCH && V_DISPATCH(&var) != nullptr
                                 ? ComIdentity(V_DISPATCH(&var))
                                 : nullptr);
        VariantClear(&var);
    }
}

ErrorObject TakeThreadError()
{
    ErrorObject result;
    ComPtr<IErrorInfo> info;
    result.hrGet = GetErrorInfo(0, &info);
    // With no error object set, GetErrorInfo returns S_FALSE; the other fields then keep their
    // defaults, and hrGet tells the two cases apart.
    if (result.hrGet != S_OK) return result;
    Bstr source, description, helpFile;
    info->GetGUID(&result.guid);
    info->GetSource(source.Put());
    info->GetDescription(description.Put());
    info->GetHelpFile(helpFile.Put());
    info->GetHelpContext(&result.helpContext);
    result.source = source.Text();
    result.description = description.Text();
    result.helpFile = helpFile.Text();
    return result;
}

namespace {

// An IDispatch that answers no member; it calls its callback when its last reference goes.
class StubObject final : public IDispatch {
public:
    explicit StubObject(std::function<void()> onFinalRelease) : m_onFinalRelease(std::move(onFinalRelease)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
        if (*ppv == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied out because the member is gone after the delete. The callback is a
        // member too, so it has to run first.
        const ULONG cRef = --m_cRef;
        if (cRef == 0) {
            if (m_onFinalRelease) m_onFinalRelease();
            delete this;
        }
        return cRef;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override
    {
        if (pctinfo == nullptr) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::function<void()> m_onFinalRelease;
    ULONG m_cRef = 1;
};

}  // namespace

IDispatch* NewStubObject(std::function<void()> onFinalRelease)
{
    return new StubObject(std::move(onFinalRelease));
}

// The marker starts with one reference, owned by var, and put_Ref is expected to add the stream's.
// If the stream took none, VariantClear would record the id at once. The callback refers to this
// log's own vector, so a copy of the log does not receive later ids.
ComPtr<IQuonStream> DestructionLog::NewTrackedStream(int id)
{
    ComPtr<IQuonStream> pStream = NewStream();
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_UNKNOWN;
    std::vector<int>& ids = m_ids;
    V_UNKNOWN(&var) = NewStubObject([&ids, id] { ids.push_back(id); });
    EXPECT_EQ(S_OK, pStream->put_Ref(var));
    VariantClear(&var);  // the stream's Ref now holds the marker's only reference
    return pStream;
}

bool DestructionLog::Destroyed(int id) const
{
    for (int each : m_ids) {
        if (each == id) return true;
    }
    return false;
}

// The baselines are read last, so that what CoInitialize and the set-up itself allocate is not
// counted against the test.
void QuonTest::SetUp()
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    SetMessageLibraryFindable(true);
    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    m_scratch = std::string(szTemp) + "quon-" + pInfo->test_suite_name() + "-" + pInfo->name() +
                "-" + std::to_string(GetCurrentProcessId());
    // Parameterized tests have slashes in their names, which would read as folder separators:
    // suite Modes/Stream, test Reads/0 in process 412 gives quon-Modes_Stream-Reads_0-412. The
    // process id keeps parallel runs apart.
    for (char& ch : m_scratch) {
        if (ch == '/') ch = '_';
    }
    CreateDirectoryA(m_scratch.c_str(), nullptr);
    m_cHeapBlocks = ModuleHeap::LiveBlocks();
    m_fTaskMemoryWatched = TaskMemory::Watch();
    m_cTaskBlocks = TaskMemory::LiveBlocks();
}

// These are expectations, not assertions, so a failed check does not skip the clean-up below it.
// Members of a derived fixture are destroyed only after this runs, so COM objects held there must
// be released beforehand or they count as leaks.
void QuonTest::TearDown()
{
    EXPECT_EQ(0, Module::LockCount()) << "an object, enumerator or lock outlived the test";
    ModuleHeap::FailNthAllocation(0);
    EXPECT_EQ(m_cHeapBlocks, ModuleHeap::LiveBlocks()) << "module heap blocks outlived the test";
    // The thread's error object holds strings of its own.
    SetErrorInfo(0, nullptr);
    if (m_fTaskMemoryWatched) {
        // Fewer blocks than at the start is fine, since a test may free something older: from a
        // baseline of 12, 10 passes and 13 fails.
        EXPECT_GE(m_cTaskBlocks, TaskMemory::LiveBlocks()) << "strings or arrays outlived the test";
    }
    CheckFilesClosed();
    // Remove the scratch folder with whatever the test left in it.
    RemoveFolder(m_scratch);
    CoUninitialize();
}

void QuonTest::CheckFilesClosed()
{
    const std::wstring scratch = WideFromAnsi(m_scratch);
    std::vector<std::wstring> files = m_trackedFiles;
    for (const std::wstring& path : FilesBeneath(scratch)) files.push_back(path);
    for (const std::wstring& path : files) {
        if (!FileExists(path)) continue;
        // A read-only file would refuse the write access of the exclusive open and be mistaken for
        // one still held; it could not be deleted either.
        SetFileAttributesW(LongFormOf(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(CanOpenExclusively(path)) << "a handle outlived the test: " << Utf8(path);
        // The backslash is part of the prefix, so a neighbouring folder whose name merely begins
        // with the scratch name counts as outside. Files inside are left to RemoveFolder.
        if (path.compare(0, scratch.size() + 1, scratch + L"\\") != 0) {
            DeleteFileW(LongFormOf(path).c_str());
        }
    }
}

std::wstring QuonTest::ScratchPath(const wchar_t* pwszName) const
{
    const std::wstring path = WideFromAnsi(m_scratch) + L"\\" + pwszName;
    m_trackedFiles.push_back(path);
    return path;
}

std::string QuonTest::ScratchPath(const char* pszName) const
{
    const std::string path = m_scratch + "\\" + pszName;
    m_trackedFiles.push_back(WideFromAnsi(path));
    return path;
}

void QuonTest::TrackFile(const std::string& path) const
{
    m_trackedFiles.push_back(WideFromAnsi(path));
}

void QuonTest::WriteWholeFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE hFile = CreateFileW(LongFormOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, hFile) << Utf8(path);
    DWORD cbWritten = 0;
    WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
    CloseHandle(hFile);
}

std::string QuonTest::MakeFile(const char* pszName, const std::string& bytes) const
{
    const std::string path = ScratchPath(pszName);
    WriteWholeFile(WideFromAnsi(path), bytes);
    return path;
}

std::wstring QuonTest::MakeFile(const wchar_t* pwszName, const std::string& bytes) const
{
    const std::wstring path = ScratchPath(pwszName);
    WriteWholeFile(path, bytes);
    return path;
}

// A missing file, one that cannot be opened and an empty one all give an empty string. Sharing
// only reads means the open fails while another handle has write access.
std::string QuonTest::ReadWholeFile(const std::wstring& path)
{
    HANDLE hFile = CreateFileW(LongFormOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(GetFileSize(hFile, nullptr), '\0');
    DWORD cbRead = 0;
    if (!bytes.empty()) ReadFile(hFile, &bytes[0], static_cast<DWORD>(bytes.size()), &cbRead, nullptr);
    CloseHandle(hFile);
    bytes.resize(cbRead);
    return bytes;
}

std::string QuonTest::ReadWholeFile(const std::string& path)
{
    return ReadWholeFile(WideFromAnsi(path));
}

bool QuonTest::FileExists(const std::wstring& path)
{
    return GetFileAttributesW(LongFormOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool QuonTest::FileExists(const std::string& path)
{
    return FileExists(WideFromAnsi(path));
}

// Also false for a missing or read-only file, so a caller looking for open handles must rule those
// out first, as CheckFilesClosed does.
bool QuonTest::CanOpenExclusively(const std::wstring& path)
{
    HANDLE hFile = CreateFileW(LongFormOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    CloseHandle(hFile);
    return true;
}

bool QuonTest::CanOpenExclusively(const std::string& path)
{
    return CanOpenExclusively(WideFromAnsi(path));
}

}  // namespace quon::test
