/*
 * Keeps the server's shared state in file-level variables that Initialize sets up and Terminate
 * takes down, with g_fInitialized turning a repeated call of either into a no-op. The critical
 * sections exist only between those two calls, so AddShutdownCallback, which enters one of them,
 * needs Initialize to have succeeded.
 */
#include "com/module.h"

#include "memory/module_heap.h"
#include "text/path_folder.h"

namespace quon {
namespace {

HINSTANCE g_hInstance = nullptr;
GUID g_libid = {};
volatile LONG g_cLocks = 0;
CRITICAL_SECTION g_csClassObjects;
CRITICAL_SECTION g_csTypeInfo;
bool g_fInitialized = false;

constexpr int kMaxShutdownCallbacks = 16;
Module::ShutdownCallback g_shutdownCallbacks[kMaxShutdownCallbacks] = {};
volatile LONG g_cShutdownCallbacks = 0;

}  // namespace

bool Module::Initialize(HINSTANCE hInstance, const GUID& libid) noexcept
{
    if (g_fInitialized) return true;
    // The heap comes first because it is the one step that reports failure: returning here leaves
    // nothing to undo, and a later call can try again.
    if (!ModuleHeap::Create()) return false;
    g_hInstance = hInstance;
    g_libid = libid;
    g_cLocks = 0;
    InitializeCriticalSection(&g_csClassObjects);
    InitializeCriticalSection(&g_csTypeInfo);
    g_fInitialized = true;
    return true;
}

void Module::Terminate(bool fProcessExit) noexcept
{
    if (!g_fInitialized || fProcessExit) return;
    // With three callbacks this runs slots 2, 1 and 0, while the heap and both sections still
    // exist for them to use.
    for (LONG i = g_cShutdownCallbacks; i-- > 0;) g_shutdownCallbacks[i]();
    g_cShutdownCallbacks = 0;
    DeleteCriticalSection(&g_csTypeInfo);
    DeleteCriticalSection(&g_csClassObjects);
    ModuleHeap::Destroy();
    g_fInitialized = false;
}

HINSTANCE Module::Instance() noexcept { return g_hInstance; }

bool Module::PathBeside(const wchar_t* pwszName, wchar_t (&wszPath)[MAX_PATH]) noexcept
{
    if (g_hInstance == nullptr) return false;
    const DWORD cch = GetModuleFileNameW(g_hInstance, wszPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) return false;  // a path cut short names another file
    const size_t cchFolder = FolderLength(wszPath);
    const size_t cchName = static_cast<size_t>(lstrlenW(pwszName));
    // Neither length counts the terminator: a folder part of 250 and a name of 9 make 259 and fit
    // with the null in 260, while a name of 10 is refused.
    if (cchFolder + cchName >= MAX_PATH) return false;
    CopyMemory(wszPath + cchFolder, pwszName, (cchName + 1) * sizeof(wchar_t));
    return true;
}
const GUID& Module::LibId() noexcept { return g_libid; }

LONG Module::Lock() noexcept { return InterlockedIncrement(&g_cLocks); }
LONG Module::Unlock() noexcept { return InterlockedDecrement(&g_cLocks); }
LONG Module::LockCount() noexcept { return g_cLocks; }

CRITICAL_SECTION& Module::ClassObjectSection() noexcept { return g_csClassObjects; }
CRITICAL_SECTION& Module::TypeInfoSection() noexcept { return g_csTypeInfo; }

bool Module::AddShutdownCallback(ShutdownCallback callback) noexcept
{
    // A thread that already holds this section may enter it again, so registering from inside it
    // does not deadlock.
    EnterCriticalSection(&g_csTypeInfo);
    bool fAdded = false;
    // Looking for a duplicate before testing for room lets a repeated callback succeed even when
    // all 16 slots are taken.
    for (LONG i = 0; i < g_cShutdownCallbacks && !fAdded; ++i) {
        fAdded = g_shutdownCallbacks[i] == callback;
    }
    if (!fAdded && g_cShutdownCallbacks < kMaxShutdownCallbacks) {
        g_shutdownCallbacks[g_cShutdownCallbacks++] = callback;
        fAdded = true;
    }
    LeaveCriticalSection(&g_csTypeInfo);
    return fAdded;
}

}  // namespace quon
