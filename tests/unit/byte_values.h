#pragma once
// Automation values that carry stream data, made and read back for tests: strings, single bytes
// and byte arrays, held directly or by reference.
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "memory/raii.h"

namespace quon::test {

// A one-dimensional byte array with lower bound 0 holding the bytes.
SAFEARRAY* NewByteArray(const std::string& bytes);
// A byte array of the given dimensions (element counts), filled with 0, 1, 2, ... in memory order.
SAFEARRAY* NewByteArray(const std::vector<ULONG>& counts);
// The array's data in memory order.
std::string ArrayBytes(SAFEARRAY* psa);
// The element counts of each dimension, first dimension first, and the lower bounds.
std::vector<LONG> ArrayCounts(SAFEARRAY* psa);
std::vector<LONG> ArrayLowerBounds(SAFEARRAY* psa);

void SetText(VARIANT* pvar, const wchar_t* pwsz);
void SetBytes(VARIANT* pvar, const std::string& bytes);
void SetByte(VARIANT* pvar, BYTE b);
void SetI4(VARIANT* pvar, LONG l);
// VT_ARRAY|VT_VARIANT with one element.
void SetVariantArray(VARIANT* pvar);
// VT_BYREF|VT_VARIANT referring to pvarTarget.
void SetReference(VARIANT* pvar, VARIANT* pvarTarget);

// The text of a BSTR; null counts as empty.
std::wstring TextOf(BSTR bstr);

}  // namespace quon::test
