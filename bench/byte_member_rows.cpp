// The byte members through the stream's own interface: CopyTo of 64 MiB from memory into a
// stream bound to a file, against one WriteFile of the same bytes (limit) and the copy into the
// platform's file stream (peer); ReadHex/ReadBase64 of 1 MiB from memory against crypt32 into a
// new string (peer), and WriteHex/WriteBase64 of that text against crypt32's Base64 decoding or,
// for hex, which crypt32 cannot decode, a plain table loop (limit).
#include <windows.h>
#include <wincrypt.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "QuonObjects.h"
#include "measure.h"
#include "com/object.h"
#include "stream/quon_stream.h"

using Microsoft::WRL::ComPtr;

namespace quon::bench {
namespace {

ComPtr<IQuonStream2> NewStream2()
{
    ComPtr<IQuonStream2> pStream;
    CreatePlainObject<QuonStream>(IID_IQuonStream2, &pStream);
    return pStream;
}

std::wstring BenchPath(const char* pszWhat)
{
    wchar_t wszTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, wszTemp);
    const std::string what(pszWhat);
    return std::wstring(wszTemp) + L"quon-bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::wstring(what.begin(), what.end());
}

VARIANT Lent(IUnknown* pObject)
{
    VARIANT var;
    V_VT(&var) = VT_UNKNOWN;
    V_UNKNOWN(&var) = pObject;
    return var;
}

void CopyToFileRow(Table& table, bool fSmoke)
{
    const LONG cb = fSmoke ? 256 * 1024 : 64 * 1024 * 1024;
    std::vector<BYTE> bytes(static_cast<size_t>(cb));
    for (LONG i = 0; i < cb; ++i) bytes[static_cast<size_t>(i)] = static_cast<BYTE>(i * 7);
    // The source is filled once (its growth is not what the row measures).
    ComPtr<IQuonStream2> pSource = NewStream2();
    ComPtr<IStream> pSourceFace;
    pSource.As(&pSourceFace);
    ULONG n = 0;
    pSourceFace->Write(bytes.data(), static_cast<ULONG>(cb), &n);

    const std::wstring oursPath = BenchPath("copyto-ours.bin"), peerPath = BenchPath("copyto-peer.bin"),
                       limitPath = BenchPath("copyto-limit.bin");
    ComPtr<IQuonStream2> pBound = NewStream2();
    BSTR bstrName = SysAllocString(oursPath.c_str());
    pBound->put_FileName(bstrName);
    SysFreeString(bstrName);
    ComPtr<IStream> pPeer;
    SHCreateStreamOnFileEx(peerPath.c_str(), STGM_READWRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE,
                           FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &pPeer);
    HANDLE hLimit = CreateFileW(limitPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    LONG cbCopied = 0;
    const auto t = MeasureInterleaved(
        {{"ours", [&] {
              pBound->put_Position(0);
              pBound->SetEOS();
              pSource->put_Position(0);
              pSource->CopyTo(Lent(pBound.Get()), -1, &cbCopied);
          }},
         {"into the platform's file stream", [&] {
              ULARGE_INTEGER zero = {};
              pPeer->SetSize(zero);
              LARGE_INTEGER start = {};
              pPeer->Seek(start, STREAM_SEEK_SET, nullptr);
              pSource->put_Position(0);
              pSource->CopyTo(Lent(pPeer.Get()), -1, &cbCopied);
          }},
         {"WriteFile", [&] {
              SetFilePointer(hLimit, 0, nullptr, FILE_BEGIN);
              SetEndOfFile(hLimit);
              DWORD cbWritten = 0;
              WriteFile(hLimit, bytes.data(), static_cast<DWORD>(cb), &cbWritten, nullptr);
          }}},
        fSmoke ? 1 : 5);
    if (cbCopied != cb) table.Note("CopyTo did not copy every byte");
    table.Row(std::string("CopyTo ") + (fSmoke ? "256 KiB" : "64 MiB") + " into a bound QuonStream", t[0],
              {{"into SHCreateStreamOnFileEx", t[1]}, {"WriteFile", t[2]}}, "per copy");
    CloseHandle(hLimit);
    pPeer.Reset();
    BSTR bstrNone = SysAllocString(L"");
    pBound->put_FileName(bstrNone);
    SysFreeString(bstrNone);
    for (const std::wstring& path : {oursPath, peerPath, limitPath}) DeleteFileW(path.c_str());
}

__attribute__((noinline)) void HexLoop(const unsigned char (&values)[256], const wchar_t* pwch, BYTE* pb, size_t cb)
{
    for (size_t i = 0; i < cb; ++i) {
        pb[i] = static_cast<BYTE>(values[pwch[2 * i] & 0xFF] << 4 | values[pwch[2 * i + 1] & 0xFF]);
    }
}

void TextRows(Table& table, bool fSmoke)
{
    const size_t cb = fSmoke ? 4095 : 1048575;  // a multiple of 3
    std::vector<BYTE> bytes(cb);
    unsigned seed = 777;
    for (BYTE& b : bytes) b = static_cast<BYTE>((seed = seed * 1103515245 + 12345) >> 16);
    ComPtr<IQuonStream2> pStream = NewStream2();
    ComPtr<IStream> pFace;
    pStream.As(&pFace);
    ULONG n = 0;
    pFace->Write(bytes.data(), static_cast<ULONG>(cb), &n);
    std::vector<BYTE> out(cb);
    unsigned char hexValues[256] = {};
    for (int i = 0; i < 10; ++i) hexValues['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) hexValues['a' + i] = static_cast<unsigned char>(10 + i);

    for (const bool fHex : {true, false}) {
        const char* const pszName = fHex ? "hex" : "Base64";
        const DWORD dwForm = (fHex ? CRYPT_STRING_HEXRAW : CRYPT_STRING_BASE64) | CRYPT_STRING_NOCRLF;
        BSTR bstrText = nullptr;
        const auto r = MeasureInterleaved(
            {{"ours", [&] {
                  SysFreeString(bstrText);
                  bstrText = nullptr;
                  pStream->put_Position(0);
                  if (fHex) pStream->ReadHex(-1, &bstrText); else pStream->ReadBase64(-1, &bstrText);
              }},
             {"crypt32 into a new string", [&] {
                  DWORD cch = 0;
                  CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(cb), dwForm, nullptr, &cch);
                  BSTR bstr = SysAllocStringLen(nullptr, cch);
                  CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(cb), dwForm, bstr, &cch);
                  SysFreeString(bstr);
              }}},
            fSmoke ? 1 : 9);
        table.Row(std::string("Read") + (fHex ? "Hex" : "Base64") + " of 1 MiB", r[0], {{"crypt32", r[1]}}, "per call");

        ComPtr<IQuonStream2> pTarget = NewStream2();
        LONG cbWritten = 0;
        std::vector<Contender> writers = {
            {"ours", [&] {
                 pTarget->put_Position(0);
                 if (fHex) pTarget->WriteHex(bstrText, &cbWritten); else pTarget->WriteBase64(bstrText, &cbWritten);
             }}};
        if (fHex) {
            writers.push_back({"table loop", [&] { HexLoop(hexValues, bstrText, out.data(), cb); }});
        } else {
            writers.push_back({"crypt32", [&] {
                                   DWORD cbOut = static_cast<DWORD>(out.size());
                                   CryptStringToBinaryW(bstrText, SysStringLen(bstrText), CRYPT_STRING_BASE64,
                                                        out.data(), &cbOut, nullptr, nullptr);
                               }});
        }
        const auto w = MeasureInterleaved(writers, fSmoke ? 1 : 9);
        if (cbWritten != static_cast<LONG>(cb)) table.Note(std::string(pszName) + ": the bytes did not all come back");
        table.Row(std::string("Write") + (fHex ? "Hex" : "Base64") + " of 1 MiB", w[0],
                  {{fHex ? "table loop" : "crypt32", w[1]}}, "per call");
        SysFreeString(bstrText);
    }
}

}  // namespace

void ByteMemberRows(bool fSmoke)
{
    Table table("15. byte members: CopyTo memory to a bound file vs the platform's file stream (peer) and one "
                "WriteFile (limit); hex and Base64 of 1 MiB each way vs crypt32 (peer) or a table loop (limit)");
    CopyToFileRow(table, fSmoke);
    TextRows(table, fSmoke);
    table.Note("goals: CopyTo within x2 of one WriteFile; each hex and Base64 member within x2 of crypt32's call or the table loop");
}

}  // namespace quon::bench
