#pragma once
// Module-wide state of the server: instance handle, the LIBID of its type library, the lock count
// that decides whether the DLL may unload, and the critical sections that serialise the creation
// of class objects and the loading of type descriptions.
#include <windows.h>

namespace quon {

class Module {
public:
    // Process attach (or a test's start): heap, critical sections, lock count 0.
    static bool Initialize(HINSTANCE hInstance, const GUID& libid) noexcept;
    // Process detach (or a test's end). On an unload (FreeLibrary, a test's end) it runs the
    // registered shutdown callbacks, in reverse order of registration, then destroys the
    // critical sections and the heap. When the process is exiting it leaves everything as it
    // is: the objects the callbacks release may live in DLLs that are already gone, and clients
    // detaching after us may still call into our objects; the system reclaims the memory.
    static void Terminate(bool fProcessExit = false) noexcept;

    static HINSTANCE Instance() noexcept;
    // The full path of the file pwszName in the module's own folder (the DLL's, not the host
    // program's): files shipped beside the DLL are found there whatever the host and the current
    // folder. False when the module has no handle yet or the path does not fit.
    static bool PathBeside(const wchar_t* pwszName, wchar_t (&wszPath)[MAX_PATH]) noexcept;
    static const GUID& LibId() noexcept;

    static LONG Lock() noexcept;
    static LONG Unlock() noexcept;
    static LONG LockCount() noexcept;

    static CRITICAL_SECTION& ClassObjectSection() noexcept;
    static CRITICAL_SECTION& TypeInfoSection() noexcept;

    // Something cached until unload (class objects, type descriptions) registers its release
    // here; a callback is kept once however often it is added. Returns false when the table
    // is full.
    using ShutdownCallback = void (*)() noexcept;
    static bool AddShutdownCallback(ShutdownCallback callback) noexcept;
};

// Holds a module lock for its own lifetime: base of every object that keeps the DLL loaded.
class ModuleLockHolder {
protected:
    ModuleLockHolder() noexcept { Module::Lock(); }
    ~ModuleLockHolder() { Module::Unlock(); }
    ModuleLockHolder(const ModuleLockHolder&) = delete;
    ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

}  // namespace quon
