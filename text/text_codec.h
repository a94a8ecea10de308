#pragma once
// Stream text between UTF-16 and the bytes of a charset, whole: UTF-16LE is copied, UTF-16BE
// swapped, UTF-8 and the code pages go through ansi_text (the ASCII runs direct, the rest through
// the system's conversions, whose replacements for bad input they keep). BOMs and the line
// separators in a charset's bytes.
#include <windows.h>
#include <oleauto.h>

#include "text/charset.h"

namespace quon {

// Most bytes cch units can take (3 per unit in UTF-8, 2 in UTF-16 and a double-byte code page);
// -1 past INT_MAX.
int MaxEncodedLength(const Charset& charset, int cch) noexcept;
// Bytes the cch units at pwch take: what one WideCharToMultiByte call (no flags, "?" for what a
// code page lacks, nothing for UTF-8, whose lone surrogates become EF BF BD) makes; 0 past INT_MAX.
int EncodedLength(const Charset& charset, const wchar_t* pwch, int cch) noexcept;
// Writes them into cb bytes of room at pb (EncodedLength or MaxEncodedLength); returns the bytes
// written (-1 when the room was too small). One pass: with MaxEncodedLength of room, no
// measuring first.
int Encode(const Charset& charset, const wchar_t* pwch, int cch, char* pb, int cb) noexcept;

// Most units cb bytes can become: never more than the bytes (half of them, the odd one rounded
// up, in UTF-16).
int MaxDecodedLength(const Charset& charset, int cb) noexcept;
// Writes the UTF-16 form of the cb bytes at pb into cch units of room (MaxDecodedLength) and
// returns the units written (-1 when the room was too small): what one MultiByteToWideChar call
// (no flags) makes; in UTF-16 an odd last byte becomes U+FFFD.
int Decode(const Charset& charset, const char* pb, int cb, wchar_t* pwch, int cch) noexcept;
// A new BSTR of the cb bytes' text: one allocation (in UTF-8 of the units valid bytes make, else
// of MaxDecodedLength), one conversion into it, the string then cut to the units written in
// place. Null when memory runs out; no bytes give "". fFollowed: more bytes follow them (a
// line's text before its line end), which they are decoded as within (DecodeFollowed).
BSTR DecodeToBstr(const Charset& charset, const char* pb, int cb, bool fFollowed = false) noexcept;

// The BOM of a Unicode charset (EF BB BF; FF FE; FE FF) and its length; 0 for a code page.
int ByteOrderMark(const Charset& charset, const char** ppbBom) noexcept;
// Length of the charset's BOM when the cb bytes at pb start with it, else 0.
int LeadingByteOrderMark(const Charset& charset, const char* pb, int cb) noexcept;

// The line separator a value stands for, in the charset's bytes: -1 CR LF, 10 LF, 13 CR.
// Writes up to 4 bytes to rgb and returns their count; 0 for any other value.
int LineSeparatorBytes(const Charset& charset, long lSeparator, char (&rgb)[4]) noexcept;

}  // namespace quon
