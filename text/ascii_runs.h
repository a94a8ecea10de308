#pragma once
// Runs of ASCII characters (0x00-0x7F) between UTF-16 and bytes, 16 at a time. These characters
// stand for themselves in every ANSI code page, so a run of them needs no code-page function.
// Each routine stops at the first character outside ASCII and returns how many it handled.
namespace quon {

// ASCII units at the start of the cch units at pwch.
int AsciiUnits(const wchar_t* pwch, int cch) noexcept;
// Copies the ASCII units at the start of pwch to pch as bytes.
int NarrowAscii(const wchar_t* pwch, int cch, char* pch) noexcept;
// ASCII bytes at the start of the cb bytes at pch.
int AsciiBytes(const char* pch, int cb) noexcept;
// Copies the ASCII bytes at the start of pch to pwch as UTF-16 units.
int WidenAscii(const char* pch, int cb, wchar_t* pwch) noexcept;
// Where a long run of ASCII starts to show: the first block of 16 ASCII units (bytes) at
// iFrom, iFrom + 16, iFrom + 32, ... that lies wholly inside the text; its length when none does.
// Any run of 31 or more holds such a block, so a search for the runs worth copying directly
// looks at 16 characters a step, not one.
int AsciiBlockUnits(const wchar_t* pwch, int iFrom, int cch) noexcept;
int AsciiBlockBytes(const char* pch, int iFrom, int cb) noexcept;
// UTF-16 units that cb bytes of valid UTF-8 make: the bytes that start a character (all but the
// continuation bytes 80-BF), one more for each four-byte lead (F0-FF). Bad bytes can make more.
int Utf8Units(const char* pch, int cb) noexcept;
// Index of the first LF (0x0A) or CR (0x0D) byte in the cb bytes at pch; cb when there is none.
int LineEndByte(const char* pch, int cb) noexcept;

}  // namespace quon
