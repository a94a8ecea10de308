#pragma once
// Reading type libraries in tests: loading a built library by its Unix path, the interface half
// of a dual interface, and descriptions rendered as text so that two libraries can be compared
// line by line and a member's signature checked against a table.
#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <string>
#include <vector>

namespace quon::test {

// The library at a Unix path of the build tree, loaded without registration.
Microsoft::WRL::ComPtr<ITypeLib> LoadBuiltTypeLib(const char* pszUnixPath);

// The interface half of a dual interface's dispatch view (GetRefTypeOfImplType(-1)); null when
// the description is not a dual dispatch view.
Microsoft::WRL::ComPtr<ITypeInfo> InterfaceHalf(ITypeInfo* pDispatchView);

struct Documentation {
    std::wstring name;
    std::wstring doc;
    DWORD dwHelpContext = 0;
    std::wstring helpFile;
};
Documentation DocumentationOf(ITypeLib* pLib);
Documentation DocumentationOf(ITypeInfo* pInfo, MEMBERID memid = MEMBERID_NIL);

// The names GetNames gives for memid: the member's name, then its parameters'.
std::vector<std::wstring> NamesOf(ITypeInfo* pInfo, MEMBERID memid);

// A type as IDL spells it, user-defined types by name: "BSTR*", "IQuonStream**".
std::wstring TypeText(ITypeInfo* pInfo, const TYPEDESC& type);
// The parameters of a function: type and direction words of each, and a declared default with
// its type, comma-separated: "VARIANT* in out, long in optional, long* out retval",
// "long in optional default = vt3 -1".
std::wstring SignatureText(ITypeInfo* pInfo, const FUNCDESC& func);

// Registers the built type library under a scratch key that stands in for HKEY_CLASSES_ROOT in
// this process, so the registry of the prefix stays as it was. Late binding then works for the
// owner's scope; the module's cached descriptions are released when it goes.
class ScratchTypeLibRegistration {
public:
    ScratchTypeLibRegistration();
    ScratchTypeLibRegistration(const ScratchTypeLibRegistration&) = delete;
    ScratchTypeLibRegistration& operator=(const ScratchTypeLibRegistration&) = delete;
    ~ScratchTypeLibRegistration();

    HRESULT Register();

private:
    std::string m_keyName;
    HKEY m_hKey = nullptr;
};

// Every attribute of the library that a copy must keep, one per line.
std::vector<std::wstring> DescribeLibrary(ITypeLib* pLib);
// Every attribute of a description, its implemented types, functions and variables, one per
// line. Help strings of variables are left out (the final library adds them).
std::vector<std::wstring> DescribeTypeInfo(ITypeInfo* pInfo);

}  // namespace quon::test
