#pragma once
// Bytes as text and back: lower-case hex digits with no separators, and standard Base64 (the
// standard alphabet, padded, no line breaks). Encoding goes through crypt32, which makes both
// forms exactly; decoding is done here: crypt32 cannot decode raw hex, and its Base64 decoder
// accepts text that is not well formed and is some 15 times slower (docs/performance.md, row 9).
//
// Decoding reads UTF-16 text in which white space (space, tab, CR, LF) is ignored anywhere: hex
// in either case, Base64 with or without its padding. The text is checked whole first, by the
// function that tells its decoded length; only text it accepts is then decoded, so a caller that
// checks first writes nothing when the text is not well formed. Not well formed: in hex, any other
// character and an odd number of digits; in Base64, any character outside the alphabet (the URL
// alphabet's "-" and "_" too), padding anywhere but at the end, more than two "=", padding that
// leaves a length no encoder makes (anything but a multiple of four with it), data after the
// padding, and a single character beyond a multiple of four. Bits below the last whole byte in
// the last character need not be zero ("QR==" is "A", as crypt32 decodes it): the bytes the
// text stands for are not in doubt, and an encoder that fills them is not refused.
#include <windows.h>
#include <oleauto.h>

#include <cstddef>

namespace quon {

// The longest string the automation runtime makes, in UTF-16 units (about 2^30: its size in
// bytes stays below 2 GiB). Wine's SysAllocStringLen makes 0x3FFFFFFB units and refuses
// 0x3FFFFFFC; a text longer than this cannot be handed out as a string.
constexpr size_t kMaxBstrLength = 0x3FFFFFFB;

// White space that decoding ignores: space, tab, CR and LF, nothing else.
constexpr bool IsTextSpace(wchar_t ch) noexcept
{
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n';
}

// --- encoding ----------------------------------------------------------------------------------
// The exact number of UTF-16 units that cb bytes become, in *pcch; false (and *pcch 0) when that
// is more than a string can hold (kMaxBstrLength), whatever cb is: the arithmetic never wraps.
bool HexLength(size_t cb, size_t* pcch) noexcept;
bool Base64Length(size_t cb, size_t* pcch) noexcept;

// Writes the cch units that HexLength or Base64Length gave for cb bytes, then a null: pwch holds
// cch + 1 units (a string from SysAllocStringLen(nullptr, cch) has that room). Base64 of a long
// run can be made piece by piece from pieces whose sizes are multiples of 3, hex from any pieces.
// The failure of the system's encoder (E_INVALIDARG when cch is not the length for cb).
HRESULT EncodeHex(const BYTE* pb, size_t cb, wchar_t* pwch, size_t cch) noexcept;
HRESULT EncodeBase64(const BYTE* pb, size_t cb, wchar_t* pwch, size_t cch) noexcept;

// A new string of cb bytes as text, in *pbstr (null on failure): E_OUTOFMEMORY when it is too
// long for a string or memory runs out, or the encoder's failure.
HRESULT HexString(const BYTE* pb, size_t cb, BSTR* pbstr) noexcept;
HRESULT Base64String(const BYTE* pb, size_t cb, BSTR* pbstr) noexcept;

// --- decoding ----------------------------------------------------------------------------------
// Whether cch units of text are well formed, and if so the exact number of bytes they stand for
// in *pcb (0 otherwise). Nothing is written anywhere.
bool HexDecodedLength(const wchar_t* pwch, size_t cch, size_t* pcb) noexcept;
bool Base64DecodedLength(const wchar_t* pwch, size_t cch, size_t* pcb) noexcept;

// Writes the cb bytes that text accepted by HexDecodedLength or Base64DecodedLength stands for
// (cb as it told) to pb, and returns the bytes written: cb for such text, never more than cb.
size_t DecodeHex(const wchar_t* pwch, size_t cch, BYTE* pb, size_t cb) noexcept;
size_t DecodeBase64(const wchar_t* pwch, size_t cch, BYTE* pb, size_t cb) noexcept;

}  // namespace quon
