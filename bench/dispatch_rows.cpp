// Late-bound rows: IDispatch::Invoke and GetIDsOfNames of the objects against the type
// description's own ITypeInfo::Invoke and ITypeInfo::GetIDsOfNames (the peer), called directly.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include "QuonObjects.h"
#include "collection/quon_streams.h"
#include "devsupport/build_paths.h"
#include "measure.h"
#include "com/object.h"
#include "stream/quon_stream.h"

using Microsoft::WRL::ComPtr;

namespace quon::bench {
namespace {

// Separate from the flag of the same name in bench_main.cpp, since each unnamed namespace has its
// own. DispatchRows sets it before it calls the helpers that read it.
bool g_fSmoke = false;

// The type library registered (the objects' late binding loads it from the registry).
bool RegisterTypeLibrary()
{
    // Needed just for the call: the library is released on return, while its registration stays in
    // the registry.
    ComPtr<ITypeLib> pTypeLib;
    const std::string tlb = quon::test::WindowsPathOf(QUON_TYPELIB);
    const std::wstring wideTlb(tlb.begin(), tlb.end());
    return SUCCEEDED(LoadTypeLibEx(wideTlb.c_str(), REGKIND_REGISTER, &pTypeLib));
}

template <typename Object, typename I>
ComPtr<I> NewObject()
{
    ComPtr<I> p;
    CreatePlainObject<Object>(__uuidof(I), &p);
    return p;
}

// The arguments of one Invoke, prepared once outside the timed loop and reused for all its calls.
// params points to the caller's VARIANTs and does not own them, so they must outlive the
// measurement.
struct Call {
    DISPID dispid;
    WORD wFlags;
    DISPPARAMS params;
};

// One Invoke through the object and one through its description; the result is cleared.
HRESULT InvokeObject(IDispatch* pDispatch, Call& call)
{
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = pDispatch->Invoke(call.dispid, IID_NULL, LOCALE_USER_DEFAULT, call.wFlags,
                                         &call.params, &result, nullptr, nullptr);
    // ReadString returns a string through this result; without the clear each such call would leak
    // one. InvokeDescription does the same, so both sides carry equal cost.
    VariantClear(&result);
    return hr;
}

// pInterface must be the interface that pInfo describes, because ITypeInfo::Invoke calls the
// member through that interface's function table. This is why callers pass the stream pointer
// itself.
HRESULT InvokeDescription(ITypeInfo* pInfo, void* pInterface, Call& call)
{
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = pInfo->Invoke(pInterface, call.dispid, call.wFlags, &call.params, &result,
                                     nullptr, nullptr);
    VariantClear(&result);
    return hr;
}

void InvokeRows(Table& table)
{
    ComPtr<IQuonStream2> pStream = NewObject<QuonStream, IQuonStream2>();
    ComPtr<IDispatch> pDispatch;
    pStream.As(&pDispatch);
    ComPtr<ITypeInfo> pInfo;
    if (FAILED(pDispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pInfo))) {
        table.Note("no type description; rows skipped");
        return;
    }
    const long cCalls = g_fSmoke ? 10 : 20000;
    const int cRepetitions = g_fSmoke ? 1 : 7;
    const std::function<void()> nothing = [] {};

    // One row: cCalls calls through the object's Invoke, the description's and early bound
    // (early makes its cCalls calls itself); each repetition starts with prepare.
    const auto row = [&](const char* pszLabel, Call& call, const std::function<void()>& prepare,
                         const std::function<void()>& early) {
        const auto t = MeasureInterleaved(
            {{"product", [&] {
                  prepare();
                  for (long i = 0; i < cCalls; ++i) InvokeObject(pDispatch.Get(), call);
              }},
             {"ITypeInfo", [&] {
                  prepare();
                  for (long i = 0; i < cCalls; ++i) InvokeDescription(pInfo.Get(), pStream.Get(), call);
              }},
             {"early", [&] {
                  prepare();
                  early();
              }}},
            cRepetitions);
        table.Row(pszLabel, t[0] / cCalls, {{"ITypeInfo::Invoke", t[1] / cCalls}, {"early-bound", t[2] / cCalls}});
    };

    // Position get.
    {
        Call call = {5, DISPATCH_PROPERTYGET, {}};
        row("Invoke Position get  ", call, nothing, [&] {
            LONG l = 0;
            for (long i = 0; i < cCalls; ++i) pStream->get_Position(&l);
        });
    }
    // Write(bytes, 64) of a 64-byte array, into a stream emptied before each repetition (the
    // Count is given: without the dispatch layer's mend the description passes the callee an
    // omitted one as an error code).
    {
        VARIANT args[2];  // reversed: Count, then the buffer
        VariantInit(&args[0]);
        V_VT(&args[0]) = VT_I4;
        V_I4(&args[0]) = 64;
        VariantInit(&args[1]);
        V_VT(&args[1]) = VT_ARRAY | VT_UI1;
        V_ARRAY(&args[1]) = SafeArrayCreateVector(VT_UI1, 0, 64);
        Call call = {9, DISPATCH_METHOD, {args, nullptr, 2, 0}};
        row("Invoke Write(64 bytes)", call, [&] { pStream->Clear(); }, [&] {
            LONG cb = 0;
            for (long i = 0; i < cCalls; ++i) pStream->Write(args[1], 64, &cb);
        });
        VariantClear(&args[1]);
    }
    // ReadString(3) over text that lasts the repetition.
    {
        pStream->Clear();
        VARIANT text;
        VariantInit(&text);
        V_VT(&text) = VT_BSTR;
        V_BSTR(&text) = SysAllocStringLen(nullptr, static_cast<UINT>(3 * cCalls));
        for (long i = 0; i < 3 * cCalls; ++i) V_BSTR(&text)[i] = static_cast<wchar_t>('a' + i % 26);
        LONG cb = 0;
        pStream->Write(text, 0, &cb);
        VariantClear(&text);
        VARIANT three;
        VariantInit(&three);
        V_VT(&three) = VT_I4;
        V_I4(&three) = 3;
        Call call = {11, DISPATCH_METHOD, {&three, nullptr, 1, 0}};
        row("Invoke ReadString(3)  ", call, [&] { pStream->put_Position(0); }, [&] {
            for (long i = 0; i < cCalls; ++i) {
                BSTR bstr = nullptr;
                pStream->ReadString(3, &bstr);
                SysFreeString(bstr);
            }
        });
    }
    // The members of IQuonStream2: a property get and put, and a method whose Count is left out
    // (its declared default, -1, is passed; the member itself is not measured here, only the
    // path the call takes).
    {
        Call call = {15, DISPATCH_PROPERTYGET, {}};
        row("Invoke LineSeparator get", call, nothing, [&] {
            LineSeparatorConstants separator = separatorCrLf;
            for (long i = 0; i < cCalls; ++i) pStream->get_LineSeparator(&separator);
        });
    }
    {
        VARIANT ten;
        VariantInit(&ten);
        V_VT(&ten) = VT_I4;
        V_I4(&ten) = 10;
        DISPID dispidPut = DISPID_PROPERTYPUT;
        Call call = {15, DISPATCH_PROPERTYPUT, {&ten, &dispidPut, 1, 1}};
        row("Invoke LineSeparator put", call, nothing, [&] {
            for (long i = 0; i < cCalls; ++i) pStream->put_LineSeparator(separatorLf);
        });
    }
    {
        Call call = {16, DISPATCH_PROPERTYGET, {}};
        row("Invoke EOS get        ", call, nothing, [&] {
            VARIANT_BOOL atEnd = VARIANT_FALSE;
            for (long i = 0; i < cCalls; ++i) pStream->get_EOS(&atEnd);
        });
    }
    {
        Call call = {17, DISPATCH_METHOD, {}};
        row("Invoke ReadText() path", call, nothing, [&] {
            for (long i = 0; i < cCalls; ++i) {
                BSTR bstr = nullptr;
                pStream->ReadText(-1, &bstr);
                SysFreeString(bstr);
            }
        });
    }
    // ReadLine at the end (the path only), and WriteLine with its text left out (the empty
    // default, which the dispatch layer passes itself).
    for (DISPID dispid : {DISPID(19), DISPID(21)}) {
        Call call = {dispid, DISPATCH_METHOD, {}};
        row(dispid == 19 ? "Invoke ReadLine path  " : "Invoke WriteLine()    ", call, nothing, [&] {
            for (long i = 0; i < cCalls; ++i) {
                BSTR bstr = nullptr;
                LONG cb = 0;
                if (dispid == 19) pStream->ReadLine(&bstr);
                else pStream->WriteLine(nullptr, &cb);
                SysFreeString(bstr);
            }
        });
    }
}

// Works on a copy and leaves the declared names as they are. Characters without case stay
// unchanged: "_NewEnum" becomes "_newenum" or "_NEWENUM".
std::vector<std::wstring> Recased(const std::vector<std::wstring>& names, bool fUpper)
{
    std::vector<std::wstring> recased = names;
    for (std::wstring& name : recased) {
        for (wchar_t& ch : name) ch = static_cast<wchar_t>(fUpper ? std::towupper(ch) : std::towlower(ch));
    }
    return recased;
}

// Dispatch names are looked up without regard to case, so the same names are timed in three
// spellings to show whether a spelling other than the declared one costs more. declared must hold
// at least one name, as its size ends up in a divisor.
void NamesRows(Table& table, IDispatch* pDispatch, const char* pszInterface,
               const std::vector<std::wstring>& declared)
{
    ComPtr<ITypeInfo> pInfo;
    if (FAILED(pDispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pInfo))) return;
    const long cRounds = g_fSmoke ? 2 : 2000;
    const struct {
        const char* pszCase;
        std::vector<std::wstring> names;
    } casings[] = {{"declared case", declared}, {"lower case", Recased(declared, false)},
                   {"upper case", Recased(declared, true)}};
    for (const auto& casing : casings) {
        // Scales with the list: the stream's 12 names give 24000 lookups in 2000 rounds, the
        // collection's 6 give 12000.
        const long cCalls = cRounds * static_cast<long>(casing.names.size());
        const auto t = MeasureInterleaved(
            {{"product", [&] {
                  for (long r = 0; r < cRounds; ++r)
                      for (const std::wstring& name : casing.names) {
                          LPOLESTR p = const_cast<LPOLESTR>(name.c_str());
                          DISPID id;
                          pDispatch->GetIDsOfNames(IID_NULL, &p, 1, LOCALE_USER_DEFAULT, &id);
                      }
              }},
             {"ITypeInfo", [&] {
                  for (long r = 0; r < cRounds; ++r)
                      for (const std::wstring& name : casing.names) {
                          LPOLESTR p = const_cast<LPOLESTR>(name.c_str());
                          MEMBERID id;
                          pInfo->GetIDsOfNames(&p, 1, &id);
                      }
              }}},
            g_fSmoke ? 1 : 7);
        table.Row(std::string("names ") + pszInterface + ", " + casing.pszCase,
                  t[0] / cCalls, {{"ITypeInfo", t[1] / cCalls}}, "per name");
    }
}

}  // namespace

void DispatchRows(bool fSmoke)
{
    g_fSmoke = fSmoke;
    Table table("7. late binding: IDispatch of the objects vs ITypeInfo::Invoke / GetIDsOfNames of their description (peer) and the early-bound call (limit), per call");
    if (!RegisterTypeLibrary()) {
        table.Note("type library could not be registered; rows skipped");
        return;
    }
    InvokeRows(table);
    ComPtr<IQuonStream> pStream = NewObject<QuonStream, IQuonStream>();
    ComPtr<IQuonStreams> pCollection = NewObject<QuonStreams, IQuonStreams>();
    NamesRows(table, pStream.Get(), "stream",
              {L"FileName", L"DeleteOnDestroy", L"FileMode", L"Ref", L"Position", L"Size",
               L"UniqueName", L"Read", L"Write", L"Clear", L"ReadString", L"ReadBytes"});
    NamesRows(table, pStream.Get(), "stream, IQuonStream2's",
              {L"Charset", L"ByteOrderMark", L"LineSeparator", L"EOS", L"ReadText", L"WriteText",
               L"ReadLine", L"SkipLine", L"WriteLine"});
    NamesRows(table, pCollection.Get(), "collection",
              {L"_NewEnum", L"Item", L"Add", L"Remove", L"Clear", L"Count"});
}

}  // namespace quon::bench
