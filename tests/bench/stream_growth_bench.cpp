// Run by hand (scripts/bench): how long a memory stream takes to grow by 64-byte writes, per
// MiB, for a small and a large final size, and how much memory it commits on the way. Growth
// that stays linear shows the same time per MiB at every size.
#include <windows.h>
#include <oleauto.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

#include "QuonObjects.h"
#include "platform/module.h"
#include "platform/object.h"
#include "platform/raii.h"
#include "stream/quon_stream.h"

namespace {

double Seconds(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    return counters.PagefileUsage;
}

bool Fill(long cMiB)
{
    IQuonStream* pStream = nullptr;
    if (FAILED(quon::CreatePlainObject<quon::QuonStream>(IID_IQuonStream, reinterpret_cast<void**>(&pStream)))) {
        return false;
    }
    quon::UniqueVariant chunk;
    V_VT(chunk.Get()) = VT_ARRAY | VT_UI1;
    V_ARRAY(chunk.Get()) = SafeArrayCreateVector(VT_UI1, 0, 64);

    const SIZE_T cbBefore = PrivateBytes();
    const long cWrites = cMiB * (1024 * 1024 / 64);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    bool fOk = true;
    for (long i = 0; i < cWrites && fOk; ++i) {
        LONG cb = 0;
        fOk = SUCCEEDED(pStream->Write(*chunk.Get(), 0, &cb)) && cb == 64;
    }
    QueryPerformanceCounter(&end);
    const SIZE_T cbAfter = PrivateBytes();

    LONG cbSize = 0;
    pStream->get_Size(&cbSize);
    const double s = Seconds(end.QuadPart - start.QuadPart);
    std::printf("%3ld MiB: %8.3f s, %7.2f ms per MiB, size %ld, capacity %ld, commit +%.2f MiB%s\n",
                cMiB, s, 1000.0 * s / cMiB, static_cast<long>(cbSize),
                static_cast<quon::QuonStream*>(pStream)->BufferCapacity(),
                (static_cast<double>(cbAfter) - static_cast<double>(cbBefore)) / (1024.0 * 1024.0),
                fOk ? "" : "  (a write failed)");
    pStream->Release();
    return fOk;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!quon::Module::Initialize(GetModuleHandleW(nullptr), LIBID_QuonObjects)) return 3;
    CoInitialize(nullptr);
    bool fOk = true;
    for (int i = 1; i < argc; ++i) fOk = Fill(std::atol(argv[i])) && fOk;
    if (argc < 2) fOk = Fill(1) && Fill(16) && Fill(64);
    CoUninitialize();
    quon::Module::Terminate();
    return fOk ? 0 : 1;
}
