#pragma once
// Shared test fixture: an apartment per test, a scratch folder of real files inside the private
// Wine prefix, QuonSock.dll on the search path, and a leak check at the end of every test: the
// module lock count back to 0, the module heap and the COM task allocator (strings, arrays)
// holding no more blocks than at the start, and no handle left open on any file the test
// touched.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuonObjects.h"
#include "collection/quon_streams.h"
#include "com/module.h"
#include "memory/module_heap.h"
#include "com/object.h"
#include "devsupport/build_paths.h"
#include "stream/quon_stream.h"

namespace quon::test {

using Microsoft::WRL::ComPtr;

// Puts the folder of the substitute QuonSock.dll on (or takes it off) this process's PATH.
void SetMessageLibraryFindable(bool fFindable);

// Writes the ProgID entries that the error source is looked up from (done by registration in
// the product; here by the fixture, since these tests do not register the DLL).
void RegisterStreamProgId();

// A new plain T, created as the class object would create it, as its interface I.
template <typename T, typename I>
ComPtr<I> NewObject()
{
    ComPtr<I> pObject;
    EXPECT_EQ(S_OK, CreatePlainObject<T>(__uuidof(I), &pObject));
    return pObject;
}

// A new stream, created as the class object would create it.
ComPtr<IQuonStream> NewStream();
// The object behind a stream interface created by NewStream().
QuonStream* StreamObject(IQuonStream* pStream);

// A new collection, created as the class object would create it.
ComPtr<IQuonStreams> NewCollection();
// The object behind a collection interface created by NewCollection().
QuonStreams* CollectionObject(IQuonStreams* pCollection);

ULONG RefCountOf(IUnknown* pUnknown);

// Position and Size of a stream, read through its interface (each get must succeed).
LONG PositionOf(IQuonStream* pStream);
LONG SizeOf(IQuonStream* pStream);

// The object's identity: its IUnknown, compared as a pointer (no reference kept).
IUnknown* ComIdentity(IUnknown* pUnknown);

// _NewEnum of a collection, as IEnumVARIANT.
ComPtr<IEnumVARIANT> NewEnumOf(IQuonStreams* pCollection);
// Calls Next for one element until it reports the end, and returns the identities of the objects
// handed out (each must be a VT_DISPATCH; the references received are released again).
std::vector<IUnknown*> RemainingIdentities(IEnumVARIANT* pEnum);

// The thread's current error object, taken (GetErrorInfo clears it).
struct ErrorObject {
    HRESULT hrGet = E_FAIL;
    GUID guid = {};
    std::wstring source, description, helpFile;
    DWORD helpContext = 0;
};
ErrorObject TakeThreadError();

// An IDispatch that answers no member, with one reference for the caller; onFinalRelease runs
// when its last reference goes.
IDispatch* NewStubObject(std::function<void()> onFinalRelease = nullptr);

// Records the order in which tracked streams are destroyed: a tracked stream's Ref holds a small
// object that writes the stream's id here when the stream's destruction releases it. Declare the
// log before the streams it tracks.
class DestructionLog {
public:
    ComPtr<IQuonStream> NewTrackedStream(int id);
    const std::vector<int>& Ids() const { return m_ids; }
    bool Destroyed(int id) const;

private:
    std::vector<int> m_ids;
};

// Makes the nth module-heap allocation from now fail, for the owner's scope.
class AllocationFailure {
public:
    explicit AllocationFailure(long n) { ModuleHeap::FailNthAllocation(n); }
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
    ~AllocationFailure() { ModuleHeap::FailNthAllocation(0); }
};

// Owns a string as a BSTR for passing to the objects.
class Bstr {
public:
    explicit Bstr(const wchar_t* pwsz) : m_bstr(SysAllocString(pwsz)) {}
    Bstr(const wchar_t* pwch, UINT cch) : m_bstr(SysAllocStringLen(pwch, cch)) {}
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(m_bstr); }
    BSTR Get() const { return m_bstr; }
    BSTR* Put() { SysFreeString(m_bstr); m_bstr = nullptr; return &m_bstr; }
    std::wstring Text() const { return std::wstring(m_bstr, SysStringLen(m_bstr)); }

private:
    BSTR m_bstr = nullptr;
};

class QuonTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path inside this test's scratch folder (Windows form). Files there are checked for open
    // handles and removed when the test ends.
    std::string ScratchPath(const char* pszName) const;
    std::wstring ScratchPath(const wchar_t* pwszName) const;
    // Writes a file of the given bytes into the scratch folder; returns its path.
    std::string MakeFile(const char* pszName, const std::string& bytes) const;
    std::wstring MakeFile(const wchar_t* pwszName, const std::string& bytes) const;
    // Adds a file outside the scratch folder to those checked and removed when the test ends.
    void TrackFile(const std::string& path) const;
    // The scratch folder itself (no trailing backslash).
    const std::string& ScratchFolderPath() const { return m_scratch; }
    // Files are read and looked at through the wide calls in the long form, so that any name
    // and any length will do; an ANSI path is taken in the code page.
    static void WriteWholeFile(const std::wstring& path, const std::string& bytes);
    static std::string ReadWholeFile(const std::wstring& path);
    static std::string ReadWholeFile(const std::string& path);
    static bool FileExists(const std::wstring& path);
    static bool FileExists(const std::string& path);
    // True when nobody holds the file open: an exclusive open succeeds.
    static bool CanOpenExclusively(const std::wstring& path);
    static bool CanOpenExclusively(const std::string& path);

private:
    // Every file still in the scratch folder or tracked can be opened exclusively; tracked files
    // outside the folder are removed.
    void CheckFilesClosed();

    std::string m_scratch;
    mutable std::vector<std::wstring> m_trackedFiles;
    long m_cHeapBlocks = 0;
    long m_cTaskBlocks = 0;
    bool m_fTaskMemoryWatched = false;
};

}  // namespace quon::test
