// The type library that travels inside the DLL is the finished one: the same bytes as the
// build's QuonObjects.tlb, so it carries what widl alone cannot (value help strings).
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QuonObjects.h"
#include "integration_support.h"

namespace quon::test {
namespace {

using Microsoft::WRL::ComPtr;

// Widens char by char without a code page, so it is right only for ASCII paths.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string ResourceBytes(const char* pszDll, const char* pszType, int id)
{
    // Mapped as data only: no entry point runs and no imports are resolved. A failure gives an
    // empty string, which the test rejects.
    HMODULE hModule = LoadLibraryExA(pszDll, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (hModule == nullptr) return std::string();
    std::string bytes;
    if (HRSRC hResource = FindResourceA(hModule, MAKEINTRESOURCEA(id), pszType)) {
        const void* pv = LockResource(LoadResource(hModule, hResource));
        // The pointer leads into the mapped module, so the bytes are copied before FreeLibrary.
        bytes.assign(static_cast<const char*>(pv), SizeofResource(hModule, hResource));
    }
    FreeLibrary(hModule);
    return bytes;
}

std::string FileBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* pFile = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        // A short read is still appended; the read that returns 0 ends the loop.
        for (size_t cb; (cb = std::fread(buffer, 1, sizeof buffer, pFile)) > 0;) bytes.append(buffer, cb);
        std::fclose(pFile);
    }
    return bytes;
}

TEST(EmbeddedTypeLibrary, IsTheFinishedLibrary)
{
    const std::string dll = WindowsPathOf(QUON_DLL_PATH);
    const std::string embedded = ResourceBytes(dll.c_str(), "TYPELIB", 1);
    ASSERT_FALSE(embedded.empty());
    // An unreadable file gives an empty string, which cannot match, since embedded is known not to
    // be empty.
    EXPECT_EQ(FileBytes(WindowsPathOf(QUON_TYPELIB)), embedded);

    ComPtr<ITypeLib> pTypeLib;
    // REGKIND_NONE loads the library without registering it, so the test leaves the registry
    // alone.
    ASSERT_EQ(S_OK, LoadTypeLibEx(Wide(dll).c_str(), REGKIND_NONE, &pTypeLib));
    ComPtr<ITypeInfo> pEnum;
    ASSERT_EQ(S_OK, pTypeLib->GetTypeInfo(1, &pEnum));  // the second description: the enumeration
    VARDESC* pVarDesc = nullptr;
    // Indexes count from 0, so this is the enumeration's third constant.
    ASSERT_EQ(S_OK, pEnum->GetVarDesc(2, &pVarDesc));
    BSTR bstrName = nullptr, bstrDoc = nullptr;
    EXPECT_EQ(S_OK, pEnum->GetDocumentation(pVarDesc->memid, &bstrName, &bstrDoc, nullptr, nullptr));
    // The descriptor goes back to the type information that allocated it, after memid has been
    // used; the two strings are separate and freed below.
    pEnum->ReleaseVarDesc(pVarDesc);
    EXPECT_STREQ(L"createUnique", bstrName);
    EXPECT_STREQ(L"If the file exists then create a file with a unique name (a period and a number "
                 L"are appended to the filename). If it does not exist then create it.",
                 bstrDoc);
    SysFreeString(bstrName);
    SysFreeString(bstrDoc);
}

}  // namespace
}  // namespace quon::test
