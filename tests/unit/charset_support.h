#pragma once
// Charsets and the system's own conversions, for the tests of the text core: every result of the
// core is compared with what one WideCharToMultiByte / MultiByteToWideChar call over the whole
// text gives (for UTF-16, which those calls do not take under Wine, the units' own bytes).
#include <windows.h>

#include <string>
#include <vector>

#include "text/charset.h"

namespace quon::test {

// The charset a name resolves to; fails the test when it does not resolve.
Charset CharsetNamed(const wchar_t* pwszName);
// Every name of the built-in table and the database names of 1252, 1251, 932, 936, 949, 950,
// 20866 and 28591.
const std::vector<std::wstring>& TestedCharsetNames();

std::string SystemEncode(const Charset& charset, const std::wstring& text);
std::wstring SystemDecode(const Charset& charset, const std::string& bytes);

// Texts of every kind (ASCII, Latin, Cyrillic, CJK, supplementary-plane characters, lone
// surrogates, embedded nulls, a long mixed one) and bad byte runs (overlong and truncated
// UTF-8, encoded surrogates, stray continuation bytes, an odd UTF-16 tail, lead bytes at the end
// and before a line end).
const std::vector<std::wstring>& SampleTexts();
const std::vector<std::string>& BadByteRuns();

std::string HexOf(const std::string& bytes);
std::string HexOf(const std::wstring& text);
std::string NameOf(const Charset& charset);

}  // namespace quon::test
