// An early-bound C++ client of QuonObjects: both objects created with CoCreateInstance and used
// through their vtables (the stream through IQuonStream2, which extends IQuonStream with the
// text members), with the SDK's header and GUID definitions (SDK/include) and nothing else of
// the product. Build it in the SDK folder with MinGW-w64 (i686-w64-mingw32-g++ for the
// 32-bit DLL):
//   x86_64-w64-mingw32-g++ -std=c++17 -I include examples/early_bound.cpp include/QuonObjects_i.c
//       -lole32 -loleaut32 -static -o early_bound.exe
// or with MSVC (a Developer Command Prompt of the bitness wanted):
//   cl /std:c++17 /EHsc /I include examples\early_bound.cpp include\QuonObjects_i.c
//       ole32.lib oleaut32.lib
// Run it where QuonObjects.dll of the same bitness is registered. Prints what it does; exits 0
// when every step gave what it should.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>

#include "QuonObjects.h"

using Microsoft::WRL::ComPtr;

namespace {

int g_failures = 0;

void Expect(bool condition, const char* what)
{
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    if (!condition) ++g_failures;
}

// A BSTR freed when it goes out of scope.
class Bstr {
public:
    explicit Bstr(const wchar_t* text = nullptr) : m_bstr(text ? SysAllocString(text) : nullptr) {}
    ~Bstr() { SysFreeString(m_bstr); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return m_bstr; }
    BSTR* Put()
    {
        SysFreeString(m_bstr);
        m_bstr = nullptr;
        return &m_bstr;
    }
    bool Equals(const wchar_t* text) const { return m_bstr && std::wcscmp(m_bstr, text) == 0; }

private:
    BSTR m_bstr;
};

void UseStreams()
{
    ComPtr<IQuonStream2> stream;
    HRESULT hr = CoCreateInstance(CLSID_QuonStream, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IQuonStream2, reinterpret_cast<void**>(stream.GetAddressOf()));
    Expect(SUCCEEDED(hr), "CoCreateInstance(CLSID_QuonStream) for IQuonStream2");
    if (FAILED(hr)) return;

    // The text settings: lines are written with CR LF unless told otherwise, and no byte order
    // mark is written unless asked for.
    LineSeparatorConstants separator = separatorLf;
    stream->get_LineSeparator(&separator);
    Expect(separator == separatorCrLf, "LineSeparator is separatorCrLf at first");
    hr = stream->put_LineSeparator(separatorLf);
    stream->get_LineSeparator(&separator);
    Expect(SUCCEEDED(hr) && separator == separatorLf, "LineSeparator set to separatorLf");
    hr = stream->put_LineSeparator(static_cast<LineSeparatorConstants>(5));
    Expect(hr == static_cast<HRESULT>(0x800A2EE1), "a LineSeparator of 5 fails with 0x800A2EE1");
    VARIANT_BOOL mark = VARIANT_TRUE;
    stream->get_ByteOrderMark(&mark);
    Expect(mark == VARIANT_FALSE, "ByteOrderMark is False at first");
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    stream->get_EOS(&atEnd);
    Expect(atEnd == VARIANT_TRUE, "EOS on an empty stream");

    // Write takes a VARIANT: a string is stored as bytes in the system's ANSI code page.
    Bstr text(L"early-bound bytes");
    VARIANT buffer;
    VariantInit(&buffer);
    buffer.vt = VT_BSTR;
    buffer.bstrVal = text.Get();  // borrowed: Write only reads it
    long written = 0;
    hr = stream->Write(buffer, 0, &written);
    Expect(SUCCEEDED(hr) && written == 17, "Write a string of 17 characters");

    long size = 0;
    stream->get_Size(&size);
    Expect(size == 17, "Size is 17");
    stream->put_Position(0);
    stream->get_EOS(&atEnd);
    Expect(atEnd == VARIANT_FALSE, "EOS is False at Position 0");
    Bstr back;
    hr = stream->ReadString(0, back.Put());
    Expect(SUCCEEDED(hr) && back.Equals(L"early-bound bytes"), "ReadString gives the text back");

    // Text in UTF-8, line by line: WriteLine writes the text and the separator (LF, set above)
    // and returns the bytes written; ReadLine takes any line end; ReadText(-1) reads the rest.
    Bstr utf8(L"utf-8");
    hr = stream->put_Charset(utf8.Get());
    Expect(SUCCEEDED(hr), "Charset set to utf-8");
    stream->Clear();
    Bstr line(L"caf\u00E9");
    hr = stream->WriteLine(line.Get(), &written);
    Expect(SUCCEEDED(hr) && written == 6, "WriteLine of 4 characters writes 6 bytes in UTF-8");
    Bstr rest(L"more");
    stream->WriteText(rest.Get(), 0, &written);
    stream->put_Position(0);
    hr = stream->ReadLine(back.Put());
    Expect(SUCCEEDED(hr) && back.Equals(L"caf\u00E9"), "ReadLine gives the line without its end");
    hr = stream->ReadText(-1, back.Put());
    Expect(SUCCEEDED(hr) && back.Equals(L"more"), "ReadText(-1) gives the rest");

    ComPtr<IQuonStreams> streams;
    hr = CoCreateInstance(CLSID_QuonStreams, nullptr, CLSCTX_INPROC_SERVER, IID_IQuonStreams,
                          reinterpret_cast<void**>(streams.GetAddressOf()));
    Expect(SUCCEEDED(hr), "CoCreateInstance(CLSID_QuonStreams)");
    if (FAILED(hr)) return;
    // The collection holds IQuonStream pointers: an IQuonStream2 is one.
    streams->Add(stream.Get());
    streams->Add(stream.Get());
    long count = 0;
    streams->get_Count(&count);
    Expect(count == 2, "the collection counts 2 members");
    ComPtr<IQuonStream> first;
    hr = streams->Item(1, first.GetAddressOf());
    Expect(SUCCEEDED(hr) && first.Get() == stream.Get(), "Item(1) is the stream added");
    ComPtr<IQuonStream2> firstText;
    hr = first.As(&firstText);
    Expect(SUCCEEDED(hr) && firstText.Get() == stream.Get(), "Item(1) answers IQuonStream2");

    // A failure comes back as an HRESULT, with an error object that carries its description.
    stream->put_FileMode(createExisting);
    Bstr missing(L"C:\\no such folder\\missing.bin");
    hr = stream->put_FileName(missing.Get());
    Expect(hr == static_cast<HRESULT>(0x800A2B5E), "binding a missing file fails with 0x800A2B5E");
    ComPtr<IErrorInfo> error;
    Bstr description;
    if (GetErrorInfo(0, error.GetAddressOf()) == S_OK) error->GetDescription(description.Put());
    Expect(description.Get() != nullptr && SysStringLen(description.Get()) > 0,
           "the error object has a description");
    if (description.Get() != nullptr) std::printf("   description: %ls\n", description.Get());
}

}  // namespace

int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    UseStreams();
    CoUninitialize();
    std::printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
