// Several apartments in one process share what the DLL keeps once per load: the class-object
// cache, the type descriptions and their name tables, the module heap and the lock count. Each
// cycle loads the DLL afresh, lets apartment threads (released together at a gate) race its
// first class-object request and its first late-bound call, churns objects, files and errors in
// every apartment at once, asks DllCanUnloadNow while objects and locks are held, and unloads.
#include "class_object_support.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quon::test {
namespace {

constexpr int kCycles = 12;
constexpr int kThreads = 6;
constexpr int kRounds = 12;
constexpr int kObjectsPerRound = 20;
constexpr size_t kLargeBytes = 300 * 1024;  // more than a heap block holds
constexpr HRESULT kBadArgument = static_cast<HRESULT>(0x800A2EE1);  // 12001
constexpr HRESULT kFileAccess = static_cast<HRESULT>(0x800A2B5E);   // 11102
constexpr LONG kCreateExisting = 1;

// A manual-reset event the threads wait on; opening it lets all of them go at once.
class Gate {
public:
    Gate() : m_hEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() { CloseHandle(m_hEvent); }
    void Open() { SetEvent(m_hEvent); }
    void Wait() { WaitForSingleObject(m_hEvent, INFINITE); }

private:
    HANDLE m_hEvent;
};

// Counts threads arriving; the main thread waits until all have.
class Arrivals {
public:
    explicit Arrivals(int cExpected) : m_cExpected(cExpected) {}
    void Arrive() { ++m_cArrived; }
    void WaitForAll() const
    {
        while (m_cArrived.load() < m_cExpected) Sleep(1);
    }

private:
    const int m_cExpected;
    std::atomic<int> m_cArrived{0};
};

// The texts of QuonSock.dll's string table that the objects' errors carry.
std::wstring Message(UINT uId)
{
    const std::string path = WindowsPathOf(QUON_SOCK_DIR) + "\\QuonSock.dll";
    HMODULE hStrings = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char sz[512] = {};
    const int cch = hStrings != nullptr ? LoadStringA(hStrings, uId, sz, sizeof sz) : 0;
    if (hStrings != nullptr) FreeLibrary(hStrings);
    std::wstring text(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, sz, cch, text.data(), cch);
    return text;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A string VARIANT whose BSTR the objects' early-bound members take.
void SetText(Variant& var, const std::wstring& text)
{
    VariantClear(var.Get());
    V_VT(var.Get()) = VT_BSTR;
    V_BSTR(var.Get()) = SysAllocString(text.c_str());
}

// What one apartment expects of the thread's error object after a failure it caused.
struct ExpectedError {
    DWORD dwHelpContext;
    std::wstring description;
};

// The entry points of the loaded DLL, shared by the threads of a cycle.
template <typename Fn>
Fn ExportOf(HMODULE hModule, const char* pszName)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, pszName)));
}

struct Server {
    explicit Server(HMODULE hModule)
        : pfnGetClassObject(ExportOf<DllGetClassObjectFn>(hModule, "DllGetClassObject")),
          pfnCanUnloadNow(ExportOf<DllCanUnloadNowFn>(hModule, "DllCanUnloadNow"))
    {
    }

    DllGetClassObjectFn pfnGetClassObject;
    DllCanUnloadNowFn pfnCanUnloadNow;
};

// The thread's error object must be the one its own last failure left.
void CheckThreadError(const ExpectedError& expected, const char* pszWhat)
{
    ComPtr<IErrorInfo> pInfo;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &pInfo)) << pszWhat;
    ASSERT_NE(nullptr, pInfo) << pszWhat;
    DWORD dwHelpContext = 0;
    EXPECT_EQ(S_OK, pInfo->GetHelpContext(&dwHelpContext));
    EXPECT_EQ(expected.dwHelpContext, dwHelpContext) << pszWhat;
    BSTR bstrDescription = nullptr, bstrSource = nullptr;
    EXPECT_EQ(S_OK, pInfo->GetDescription(&bstrDescription));
    EXPECT_EQ(S_OK, pInfo->GetSource(&bstrSource));
    EXPECT_EQ(expected.description, bstrDescription != nullptr ? bstrDescription : L"") << pszWhat;
    EXPECT_STREQ(L"Quon.QuonStream.1", bstrSource) << pszWhat;
    SysFreeString(bstrDescription);
    SysFreeString(bstrSource);
}

class Apartment {
public:
    Apartment(int index, const Server& server, const ScratchFolder& folder,
              const ExpectedError (&errors)[2])
        : m_index(index), m_server(server), m_folder(folder), m_errors(errors)
    {
    }

    // Gets ready, waits at the gate, races the first uses, churns, then holds what it keeps
    // until told to let go: objects only, or for the first apartment a server lock only. It
    // arrives at both meeting points whatever failed before them.
    void Run(Arrivals& ready, Gate& start, Arrivals& holding, Gate& release)
    {
        const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(S_OK, hrInit);
        ready.Arrive();
        start.Wait();
        if (SUCCEEDED(hrInit)) Work();
        holding.Arrive();
        release.Wait();
        ReleaseAll();
        if (m_fLocked) {
            ComPtr<IClassFactory> pFactory;
            EXPECT_EQ(S_OK,
                      m_server.pfnGetClassObject(CLSID_QuonStreams, IID_PPV_ARGS(&pFactory)));
            if (pFactory) {
                EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
            }
        }
        if (SUCCEEDED(hrInit)) CoUninitialize();
    }

    // The identities of the class objects this apartment was handed (compared, not used).
    const void* StreamClassObject() const { return m_streamClassObject; }
    const void* CollectionClassObject() const { return m_collectionClassObject; }

private:
    bool HoldsLockOnly() const { return m_index == 0; }

    // Half the threads ask for the stream's class object first, half for the collection's; each
    // then makes its first late-bound call, which loads the type description and its names.
    void RaceFirstUses()
    {
        const bool fStreamFirst = m_index % 2 == 0;
        for (int i = 0; i < 2; ++i) {
            const bool fStream = (i == 0) == fStreamFirst;
            ComPtr<IClassFactory>& pFactory = fStream ? m_streamFactory : m_collectionFactory;
            const CLSID& clsid = fStream ? CLSID_QuonStream : CLSID_QuonStreams;
            ASSERT_EQ(S_OK, m_server.pfnGetClassObject(clsid, IID_PPV_ARGS(&pFactory)));
            ComPtr<IUnknown> pIdentity;
            ASSERT_EQ(S_OK, pFactory.As(&pIdentity));
            (fStream ? m_streamClassObject : m_collectionClassObject) = pIdentity.Get();
        }
        ASSERT_EQ(S_OK, m_streamFactory->CreateInstance(nullptr, IID_PPV_ARGS(&m_stream)));
        ASSERT_EQ(S_OK, m_collectionFactory->CreateInstance(nullptr, IID_PPV_ARGS(&m_collection)));
        LateBound stream(m_stream.Get()), collection(m_collection.Get());
        for (int i = 0; i < 2; ++i) {
            if ((i == 0) == fStreamFirst) {
                DISPID dispid = DISPID_UNKNOWN;
                ASSERT_EQ(S_OK, stream.IdOf(L"Write", &dispid));
                ASSERT_EQ(9, dispid);
                Variant written;
                ASSERT_EQ(S_OK, stream.Call(dispid, DISPATCH_METHOD, {StringArg(L"first")},
                                            written.Get()));
                EXPECT_EQ(VT_I4, V_VT(written.Get()));
                EXPECT_EQ(5, V_I4(written.Get()));
            } else {
                DISPID dispid = DISPID_UNKNOWN;
                ASSERT_EQ(S_OK, collection.IdOf(L"Add", &dispid));
                ASSERT_EQ(2, dispid);
                ComPtr<IDispatch> pStreamDispatch;
                ASSERT_EQ(S_OK, m_stream.As(&pStreamDispatch));
                ASSERT_EQ(S_OK, collection.Call(dispid, DISPATCH_METHOD,
                                                {DispatchArg(pStreamDispatch.Get())}));
                ASSERT_EQ(S_OK, collection.IdOf(L"Count", &dispid));
                Variant count;
                ASSERT_EQ(S_OK, collection.Call(dispid, DISPATCH_PROPERTYGET, {}, count.Get()));
                EXPECT_EQ(1, V_I4(count.Get()));
            }
        }
    }

    // New streams through a file of this thread's own and back into memory, a collection of
    // them walked by its enumerator, and one failure whose error object must be this thread's.
    void Churn(int round)
    {
        const std::string tag = std::to_string(m_index) + "-" + std::to_string(round);
        const std::wstring text = Wide("data of apartment " + tag);
        ComPtr<IQuonStream> pStream;
        ASSERT_EQ(S_OK, m_streamFactory->CreateInstance(nullptr, IID_PPV_ARGS(&pStream)));
        const std::string path = m_folder.PathOf("apartment-" + tag + ".bin");
        Variant fileName, data, none, read;
        SetText(fileName, Wide(path));
        SetText(data, text);
        SetText(none, L"");
        ASSERT_EQ(S_OK, pStream->put_FileName(V_BSTR(fileName.Get())));
        LONG cWritten = 0;
        ASSERT_EQ(S_OK, pStream->Write(*data.Get(), static_cast<LONG>(text.size()), &cWritten));
        EXPECT_EQ(static_cast<LONG>(text.size()), cWritten);
        ASSERT_EQ(S_OK, pStream->put_FileName(V_BSTR(none.Get())));  // the data comes into memory
        EXPECT_TRUE(DeleteFileA(path.c_str())) << path;
        ASSERT_EQ(S_OK, pStream->put_Position(0));
        V_VT(read.Get()) = VT_BSTR;
        V_BSTR(read.Get()) = nullptr;
        ASSERT_EQ(S_OK, pStream->ReadString(0, &V_BSTR(read.Get())));
        EXPECT_EQ(text, V_BSTR(read.Get()) != nullptr ? V_BSTR(read.Get()) : L"");

        ComPtr<IQuonStreams> pStreams;
        ASSERT_EQ(S_OK, m_collectionFactory->CreateInstance(nullptr, IID_PPV_ARGS(&pStreams)));
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(S_OK, pStreams->Add(i == 1 ? m_stream.Get() : pStream.Get()));
        }
        ComPtr<IUnknown> pEnumUnknown;
        ASSERT_EQ(S_OK, pStreams->get__NewEnum(&pEnumUnknown));
        ComPtr<IEnumVARIANT> pEnum;
        ASSERT_EQ(S_OK, pEnumUnknown.As(&pEnum));
        VARIANT members[4];
        for (VARIANT& var : members) VariantInit(&var);
        ULONG cFetched = 0;
        EXPECT_EQ(S_FALSE, pEnum->Next(4, members, &cFetched));
        EXPECT_EQ(3u, cFetched);
        for (VARIANT& var : members) VariantClear(&var);
        ComPtr<IQuonStream> pRemoved;
        EXPECT_EQ(S_OK, pStreams->Remove(2, &pRemoved));
        EXPECT_EQ(m_stream.Get(), pRemoved.Get());
        EXPECT_EQ(S_OK, m_collection->Add(pStream.Get()));

        Fail(round, pStream.Get(), pStreams.Get());
        ChurnObjects(round);
    }

    // Short-lived objects in quick succession (the lock count and the module heap taken and
    // given back by every apartment at once), and now and then data large enough to live in a
    // block of its own outside the heap.
    void ChurnObjects(int round)
    {
        const bool fLarge = (m_index + round) % 3 == 0;
        Variant data;
        const wchar_t chData = static_cast<wchar_t>(L'a' + m_index);
        SetText(data, std::wstring(fLarge ? kLargeBytes : 100, chData));
        for (int i = 0; i < kObjectsPerRound; ++i) {
            ComPtr<IQuonStream> pStream;
            ComPtr<IQuonStreams> pStreams;
            ASSERT_EQ(S_OK, m_streamFactory->CreateInstance(nullptr, IID_PPV_ARGS(&pStream)));
            ASSERT_EQ(S_OK, m_collectionFactory->CreateInstance(nullptr, IID_PPV_ARGS(&pStreams)));
            ASSERT_EQ(S_OK, pStreams->Add(pStream.Get()));
            if (i != 0 && fLarge) continue;
            const LONG cExpected = static_cast<LONG>(SysStringLen(V_BSTR(data.Get())));
            if (i % 2 == 0) {
                LONG cWritten = 0;
                ASSERT_EQ(S_OK, pStream->Write(*data.Get(), 0, &cWritten));
                EXPECT_EQ(cExpected, cWritten);
            } else {
                // Late bound, by name: the shared description and its names, read by all.
                LateBound stream(pStream.Get());
                DISPID dispid = DISPID_UNKNOWN;
                ASSERT_EQ(S_OK, stream.IdOf(L"Write", &dispid));
                ASSERT_EQ(9, dispid);
                Variant written;
                ASSERT_EQ(S_OK, stream.Call(dispid, DISPATCH_METHOD,
                                            {StringArg(V_BSTR(data.Get()))}, written.Get()));
                EXPECT_EQ(cExpected, V_I4(written.Get()));
            }
        }
    }

    // The failure this round: a refused argument, early or late bound, or a missing file;
    // which one depends on the thread, so that neighbours raise different errors at once.
    void Fail(int round, IQuonStream* pStream, IQuonStreams* pStreams)
    {
        switch ((m_index + round) % 4) {
        case 0: {
            VARIANT empty;
            VariantInit(&empty);
            LONG cWritten = 0;
            EXPECT_EQ(kBadArgument, pStream->Write(empty, 1, &cWritten));
            CheckThreadError(m_errors[0], "Write of nothing");
            break;
        }
        case 1: {
            ComPtr<IQuonStream> pItem;
            EXPECT_EQ(kBadArgument, pStreams->Item(0, &pItem));
            CheckThreadError(m_errors[0], "Item(0)");
            break;
        }
        case 2: {
            ASSERT_EQ(S_OK,
                      pStream->put_FileMode(static_cast<FileModeConstants>(kCreateExisting)));
            Variant missing;
            SetText(missing, Wide(m_folder.PathOf("missing-" + std::to_string(m_index) + ".bin")));
            EXPECT_EQ(kFileAccess, pStream->put_FileName(V_BSTR(missing.Get())));
            CheckThreadError(m_errors[1], "createExisting on a missing file");
            break;
        }
        default: {
            ComPtr<IDispatch> pDispatch;
            ASSERT_EQ(S_OK, pStream->QueryInterface(IID_PPV_ARGS(&pDispatch)));
            VARIANT empty;
            VariantInit(&empty);
            DISPPARAMS params = {&empty, nullptr, 1, 0};
            EXCEPINFO excepInfo = {};
            Variant result;
            EXPECT_EQ(DISP_E_EXCEPTION, pDispatch->Invoke(9, IID_NULL, LOCALE_USER_DEFAULT,
                                                          DISPATCH_METHOD, &params, result.Get(),
                                                          &excepInfo, nullptr));
            EXPECT_EQ(kBadArgument, excepInfo.scode);
            EXPECT_EQ(m_errors[0].description,
                      excepInfo.bstrDescription != nullptr ? excepInfo.bstrDescription : L"");
            EXPECT_STREQ(L"Quon.QuonStream.1", excepInfo.bstrSource);
            SysFreeString(excepInfo.bstrSource);
            SysFreeString(excepInfo.bstrDescription);
            SysFreeString(excepInfo.bstrHelpFile);
        }
        }
    }

    void Work()
    {
        RaceFirstUses();
        for (int round = 0; round < kRounds && !::testing::Test::HasFatalFailure(); ++round) {
            Churn(round);
        }
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(S_FALSE, m_server.pfnCanUnloadNow()) << "this apartment holds objects";
        if (HoldsLockOnly()) {
            EXPECT_EQ(S_OK, m_streamFactory->LockServer(TRUE));
            m_fLocked = true;
            ReleaseAll();
        } else {
            // Class objects held by a client count as locks too; only the objects stay.
            m_streamFactory.Reset();
            m_collectionFactory.Reset();
        }
    }

    void ReleaseAll()
    {
        m_collection.Reset();
        m_stream.Reset();
        m_streamFactory.Reset();
        m_collectionFactory.Reset();
    }

    const int m_index;
    const Server& m_server;
    const ScratchFolder& m_folder;
    const ExpectedError (&m_errors)[2];
    ComPtr<IClassFactory> m_streamFactory, m_collectionFactory;
    ComPtr<IQuonStream> m_stream;
    ComPtr<IQuonStreams> m_collection;
    bool m_fLocked = false;
    const void* m_streamClassObject = nullptr;
    const void* m_collectionClassObject = nullptr;
};

class ApartmentRaceTest : public LoadedServerTest {
protected:
    void SetUp() override
    {
        char sz[32768];
        const DWORD cch = GetEnvironmentVariableA("PATH", sz, sizeof sz);
        m_originalPath.assign(sz, cch < sizeof sz ? cch : 0);
        // The objects find their error texts through the search path.
        const std::string path = WindowsPathOf(QUON_SOCK_DIR) + ";" + m_originalPath;
        SetEnvironmentVariableA("PATH", path.c_str());
        LoadedServerTest::SetUp();
        ASSERT_EQ(S_OK, RegisterServer());
    }
    void TearDown() override
    {
        LoadedServerTest::TearDown();
        SetEnvironmentVariableA("PATH", m_originalPath.c_str());
    }

    std::string m_originalPath;
};

TEST_F(ApartmentRaceTest, ApartmentsRaceFirstUseChurnAndUnloadOnAFreshlyLoadedDll)
{
    const ExpectedError errors[2] = {{12001, Message(528)}, {11102, Message(535)}};
    ASSERT_FALSE(errors[0].description.empty()) << "QuonSock.dll's texts";
    ASSERT_NE(errors[0].description, errors[1].description);
    const std::string dllPath = WindowsPathOf(QUON_DLL_PATH);
    ScratchFolder folder("apartments");
    for (int cycle = 0; cycle < kCycles && !HasFatalFailure(); ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        if (cycle > 0) {
            // The previous cycle's unload took the DLL out of the process: this load starts
            // from the DLL's initial state, with no cached class object or description.
            ASSERT_EQ(nullptr, GetModuleHandleA(dllPath.c_str()));
            Load();
        }
        ASSERT_EQ(S_OK, CanUnloadNow());
        const Server server(Module());
        Arrivals ready(kThreads), holding(kThreads);
        Gate start;
        std::vector<std::unique_ptr<Gate>> releases;
        std::vector<std::unique_ptr<Apartment>> apartments;
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            releases.push_back(std::make_unique<Gate>());
            apartments.push_back(std::make_unique<Apartment>(i, server, folder, errors));
            Apartment* const pApartment = apartments.back().get();
            Gate* const pRelease = releases.back().get();
            threads.emplace_back([&, pApartment, pRelease] {
                pApartment->Run(ready, start, holding, *pRelease);
            });
        }
        ready.WaitForAll();
        start.Open();
        holding.WaitForAll();
        // Apartment 0 holds a server lock and the others objects. They let go one at a time: the
        // lock first on even cycles (objects alone keep the DLL), last on odd ones (the lock
        // alone keeps it).
        std::vector<int> order;
        for (int i = 1; i < kThreads; ++i) order.push_back(i);
        order.insert(cycle % 2 == 0 ? order.begin() : order.end(), 0);
        for (int i : order) {
            EXPECT_EQ(S_FALSE, CanUnloadNow()) << "apartment " << i << " still holds on";
            releases[i]->Open();
            threads[i].join();
        }
        EXPECT_EQ(S_OK, CanUnloadNow()) << "everything was released";
        // However the first requests raced, each class has one class object for the load.
        for (const auto& pApartment : apartments) {
            EXPECT_EQ(apartments[0]->StreamClassObject(), pApartment->StreamClassObject());
            EXPECT_EQ(apartments[0]->CollectionClassObject(), pApartment->CollectionClassObject());
        }
        Unload();
    }
    if (!HasFatalFailure()) {
        ASSERT_EQ(nullptr, GetModuleHandleA(dllPath.c_str()));
        Load();  // the fixture unregisters through it
    }
}

}  // namespace
}  // namespace quon::test
