#pragma once
// Shared test fixture: an apartment per test, a scratch folder of real files inside the private
// Wine prefix, QuonSock.dll on the search path, and a leak check at the end of every test
// (module lock count back to 0).
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>

#include "QuonObjects.h"
#include "platform/module.h"
#include "platform/object.h"
#include "shared/paths.h"
#include "stream/quon_stream.h"

namespace quon::test {

using Microsoft::WRL::ComPtr;

// Puts the folder of the substitute QuonSock.dll on (or takes it off) this process's PATH.
void SetMessageLibraryFindable(bool fFindable);

// Writes the ProgID entries that the error source is looked up from (done by registration in
// the product; here by the fixture, since these tests do not register the DLL).
void RegisterStreamProgId();

// A new stream, created as the class object would create it.
ComPtr<IQuonStream> NewStream();
// The object behind a stream interface created by NewStream().
QuonStream* StreamObject(IQuonStream* pStream);

ULONG RefCountOf(IUnknown* pUnknown);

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

    // A path inside this test's scratch folder (Windows form).
    std::string ScratchPath(const char* pszName) const;
    // Writes a file of the given bytes into the scratch folder; returns its path.
    std::string MakeFile(const char* pszName, const std::string& bytes) const;
    static std::string ReadWholeFile(const std::string& path);
    static bool FileExists(const std::string& path);
    // True when nobody holds the file open: an exclusive open succeeds.
    static bool CanOpenExclusively(const std::string& path);

private:
    std::string m_scratch;
};

}  // namespace quon::test
