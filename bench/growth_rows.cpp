// Row 2: one stream filled by 64-byte writes, time per MiB, against a fresh buffer of the final
// size filled by 64-byte copies (the limit: its pages are touched for the first time too) and
// Wine's HGLOBAL stream (peer). Also the memory the stream's buffer holds committed at the end.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QuonObjects.h"
#include "measure.h"
#include "memory/module_heap.h"
#include "com/object.h"
#include "stream/quon_stream.h"

using Microsoft::WRL::ComPtr;

namespace quon::bench {

void GrowthRows(bool fSmoke)
{
    Table table("2. growth: one stream filled by 64-byte writes, time per MiB, vs memcpy into a fresh buffer (limit) and IStream on HGLOBAL (peer)");
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = VT_ARRAY | VT_UI1;
    V_ARRAY(&var) = SafeArrayCreateVector(VT_UI1, 0, 64);
    void* pvData = nullptr;
    SafeArrayAccessData(V_ARRAY(&var), &pvData);
    std::memset(pvData, 5, 64);
    SafeArrayUnaccessData(V_ARRAY(&var));
    BYTE bytes[64];
    std::memset(bytes, 5, sizeof bytes);

    std::vector<long> sizesMiB = fSmoke ? std::vector<long>{1} : std::vector<long>{1, 4, 16, 64, 256};
    // Flatness: the product's time per MiB over the limit's, slowest size against fastest (the
    // limit takes out how the machine's speed drifts between sizes), and the plain times.
    double perMiBMax = 0, perMiBMin = 0, ratioMax = 0, ratioMin = 0;
    for (long cMiB : sizesMiB) {
        const long cWrites = cMiB * 1024 * 1024 / 64;
        long cbCapacity = 0;
        size_t cbCommitted = 0;
        std::vector<Contender> contenders = {
            {"product", [&] {
                 ComPtr<IQuonStream> pQuon;
                 CreatePlainObject<QuonStream>(IID_IQuonStream, &pQuon);
                 LONG n = 0;
                 for (long i = 0; i < cWrites; ++i) pQuon->Write(var, 0, &n);
                 auto* pObject = static_cast<QuonStream*>(pQuon.Get());
                 cbCapacity = pObject->BufferCapacity();
                 cbCommitted = pObject->BufferCommitted();
             }},
            {"memcpy", [&] {
                 const size_t cb = static_cast<size_t>(cMiB) * 1024 * 1024;
                 auto* pb = static_cast<BYTE*>(VirtualAlloc(nullptr, cb, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
                 for (long i = 0; i < cWrites; ++i) std::memcpy(pb + static_cast<size_t>(i) * 64, bytes, 64);
                 VirtualFree(pb, 0, MEM_RELEASE);
             }},
        };
        // Wine's HGLOBAL stream grows its block to the exact size on every write, which is
        // quadratic: past 16 MiB it would take hours, so the peer stops there.
        const bool fPeer = cMiB <= 16;
        if (fPeer) {
            contenders.push_back({"IStream", [&] {
                                      ComPtr<IStream> pPeer;
                                      CreateStreamOnHGlobal(nullptr, TRUE, &pPeer);
                                      ULONG n = 0;
                                      for (long i = 0; i < cWrites; ++i) pPeer->Write(bytes, 64, &n);
                                  }});
        }
        // More repetitions where one is short, so that the noise of a shared machine averages out.
        const int cRepetitions = cMiB >= 256 ? 3 : cMiB >= 64 ? 5 : cMiB >= 16 ? 7 : cMiB >= 4 ? 15 : 31;
        const auto t = MeasureInterleaved(contenders, fSmoke ? 1 : cRepetitions);
        std::vector<std::pair<std::string, double>> peers = {{"memcpy", t[1] / cMiB}};
        if (fPeer) peers.push_back({"IStream", t[2] / cMiB});
        table.Row("fill to " + std::to_string(cMiB) + " MiB", t[0] / cMiB, peers, "per MiB");
        char sz[160];
        std::snprintf(sz, sizeof sz, "%ld MiB: capacity %ld, committed %zu (+%zu, chunk %zu)", cMiB, cbCapacity,
                      cbCommitted, cbCommitted - static_cast<size_t>(cbCapacity),
                      ModuleHeap::CommitAhead(static_cast<size_t>(cbCapacity)));
        table.Note(sz);
        const double perMiB = t[0] / cMiB, ratio = t[1] > 0 ? t[0] / t[1] : 0;
        if (perMiBMin == 0) {
            perMiBMin = perMiBMax = perMiB;
            ratioMin = ratioMax = ratio;
        }
        perMiBMax = perMiB > perMiBMax ? perMiB : perMiBMax;
        perMiBMin = perMiB < perMiBMin ? perMiB : perMiBMin;
        ratioMax = ratio > ratioMax ? ratio : ratioMax;
        ratioMin = ratio < ratioMin ? ratio : ratioMin;
    }
    char sz[160];
    std::snprintf(sz, sizeof sz, "flat: slowest size over fastest, time per MiB x%.2f, ratio to memcpy x%.2f",
                  perMiBMin > 0 ? perMiBMax / perMiBMin : 0.0, ratioMin > 0 ? ratioMax / ratioMin : 0.0);
    table.Note(sz);
    VariantClear(&var);
}

}  // namespace quon::bench
