// Row 5: positional access and enumeration of a stream collection, per member, at three sizes,
// against an array of the same interface pointers (the limit).
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>
#include <vector>

#include "QuonObjects.h"
#include "collection/quon_streams.h"
#include "measure.h"
#include "com/object.h"
#include "stream/quon_stream.h"

using Microsoft::WRL::ComPtr;

namespace quon::bench {

void CollectionRows(bool fSmoke)
{
    Table table("5. collection: For i = 1 To Count: Item(i), and For Each, early-bound, per member, vs an array of pointers (limit)");
    // The same stream may stand in several entries: past 10000 the streams repeat, in the array
    // as in the collection, so that both touch the same objects.
    const long cDistinctMax = fSmoke ? 50 : 10000;
    std::vector<ComPtr<IQuonStream>> streams;
    // Per member at the smallest and the largest size: the loop's, and the loop's beyond the
    // array's (the array, too, misses the cache once the streams no longer fit in it).
    double perMemberFirst = 0, perMemberLast = 0, beyondFirst = 0, beyondLast = 0;
    std::vector<long> sizes = fSmoke ? std::vector<long>{50, 200} : std::vector<long>{1000, 10000, 100000};
    for (long cMembers : sizes) {
        ComPtr<IQuonStreams> pStreams;
        CreatePlainObject<QuonStreams>(IID_IQuonStreams, &pStreams);
        std::vector<IQuonStream*> members;
        for (long i = 0; i < cMembers; ++i) {
            if (i < cDistinctMax && static_cast<size_t>(i) == streams.size()) {
                streams.emplace_back();
                CreatePlainObject<QuonStream>(IID_IQuonStream, &streams.back());
            }
            members.push_back(streams[static_cast<size_t>(i % cDistinctMax)].Get());
            pStreams->Add(members.back());
        }
        // Small collections are walked several times over in one repetition, so that every
        // repetition visits about as many members.
        const long cPasses = fSmoke || cMembers >= 100000 ? 1 : 100000 / cMembers;
        std::vector<Contender> contenders = {
            {"Item", [&] {
                 for (long pass = 0; pass < cPasses; ++pass) {
                     LONG cCount = 0;
                     pStreams->get_Count(&cCount);
                     for (LONG i = 1; i <= cCount; ++i) {
                         IQuonStream* p = nullptr;
                         pStreams->Item(i, &p);
                         p->Release();
                     }
                 }
             }},
            {"For Each", [&] {
                 for (long pass = 0; pass < cPasses; ++pass) {
                     ComPtr<IUnknown> pUnknown;
                     pStreams->get__NewEnum(&pUnknown);
                     ComPtr<IEnumVARIANT> pEnum;
                     pUnknown.As(&pEnum);
                     VARIANT var;
                     VariantInit(&var);
                     while (pEnum->Next(1, &var, nullptr) == S_OK) VariantClear(&var);
                 }
             }},
            {"array", [&] {
                 for (long pass = 0; pass < cPasses; ++pass) {
                     for (IQuonStream* p : members) {
                         p->AddRef();
                         p->Release();
                     }
                 }
             }},
        };
        auto t = MeasureInterleaved(contenders, fSmoke ? 1 : 7);
        for (double& seconds : t) seconds /= static_cast<double>(cPasses);
        const std::string label = std::to_string(cMembers) + " members";
        table.Row("Item(i), " + label, t[0] / cMembers, {{"array", t[2] / cMembers}}, "per member");
        table.Row("For Each, " + label, t[1] / cMembers, {{"array", t[2] / cMembers}}, "per member");
        if (perMemberFirst == 0) {
            perMemberFirst = t[0] / cMembers;
            beyondFirst = (t[0] - t[2]) / cMembers;
        }
        perMemberLast = t[0] / cMembers;
        beyondLast = (t[0] - t[2]) / cMembers;
    }
    char sz[200];
    std::snprintf(sz, sizeof sz, "Item(i) per member at %ld members over %ld: x%.2f; beyond the array's: x%.2f",
                  sizes.back(), sizes.front(), perMemberFirst > 0 ? perMemberLast / perMemberFirst : 0.0,
                  beyondFirst > 0 ? beyondLast / beyondFirst : 0.0);
    table.Note(sz);
}

}  // namespace quon::bench
