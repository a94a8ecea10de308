// Self-registration of the in-process server.
#include <windows.h>

STDAPI DllRegisterServer() { return E_NOTIMPL; }  // TODO(registration)
STDAPI DllUnregisterServer() { return S_OK; }     // TODO(registration)
