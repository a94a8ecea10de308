// Encoding through crypt32, whose raw hex (CRYPT_STRING_HEXRAW) and Base64, each with
// CRYPT_STRING_NOCRLF, are exactly the two forms, on Windows and under Wine alike. The length is
// computed here, so that the text goes straight into its string and a size that no string holds
// is refused before crypt32's own count could wrap.
#include "text/byte_text.h"

#include <wincrypt.h>

#include "memory/automation_alloc.h"
#include "memory/raii.h"

namespace quon {
namespace {

constexpr DWORD kHexForm = CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF;
constexpr DWORD kBase64Form = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

bool LengthOf(DWORD dwForm, size_t cb, size_t* pcch) noexcept
{
    // Units per group of bytes, and the bytes in a group.
    const size_t cchGroup = dwForm == kHexForm ? 2 : 4;
    const size_t cbGroup = dwForm == kHexForm ? 1 : 3;
    const size_t cGroups = cb / cbGroup + (cb % cbGroup != 0 ? 1 : 0);
    *pcch = 0;
    if (cGroups > kMaxBstrLength / cchGroup) return false;
    *pcch = cGroups * cchGroup;
    return true;
}

HRESULT Encode(DWORD dwForm, const BYTE* pb, size_t cb, wchar_t* pwch, size_t cch) noexcept
{
    size_t cchExpected = 0;
    if (!LengthOf(dwForm, cb, &cchExpected) || cch != cchExpected) return E_INVALIDARG;
    pwch[0] = L'\0';
    if (cb == 0) return S_OK;
    // The room given includes the terminator; the count returned does not.
    DWORD cchRoom = static_cast<DWORD>(cch + 1);
    if (!CryptBinaryToStringW(pb, static_cast<DWORD>(cb), dwForm, pwch, &cchRoom)) {
        const DWORD dwError = GetLastError();
        return dwError != ERROR_SUCCESS ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
    }
    return cchRoom == cch ? S_OK : E_UNEXPECTED;
}

HRESULT EncodeToString(DWORD dwForm, const BYTE* pb, size_t cb, BSTR* pbstr) noexcept
{
    *pbstr = nullptr;
    size_t cch = 0;
    if (!LengthOf(dwForm, cb, &cch)) return E_OUTOFMEMORY;
    UniqueBstr bstr(AllocStringLen(nullptr, static_cast<UINT>(cch)));
    if (!bstr) return E_OUTOFMEMORY;
    const HRESULT hr = Encode(dwForm, pb, cb, bstr.Get(), cch);
    if (FAILED(hr)) return hr;
    *pbstr = bstr.Release();
    return S_OK;
}

}  // namespace

bool HexLength(size_t cb, size_t* pcch) noexcept { return LengthOf(kHexForm, cb, pcch); }
bool Base64Length(size_t cb, size_t* pcch) noexcept { return LengthOf(kBase64Form, cb, pcch); }

HRESULT EncodeHex(const BYTE* pb, size_t cb, wchar_t* pwch, size_t cch) noexcept
{
    return Encode(kHexForm, pb, cb, pwch, cch);
}

HRESULT EncodeBase64(const BYTE* pb, size_t cb, wchar_t* pwch, size_t cch) noexcept
{
    return Encode(kBase64Form, pb, cb, pwch, cch);
}

HRESULT HexString(const BYTE* pb, size_t cb, BSTR* pbstr) noexcept
{
    return EncodeToString(kHexForm, pb, cb, pbstr);
}

HRESULT Base64String(const BYTE* pb, size_t cb, BSTR* pbstr) noexcept
{
    return EncodeToString(kBase64Form, pb, cb, pbstr);
}

}  // namespace quon
