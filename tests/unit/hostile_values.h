#pragma once
// Random automation values for hostile-input tests: every type code with and without the array
// and reference flags, chains and circles of references to VARIANTs, null strings, arrays and
// references, arrays of every element type and shape, and array descriptors built by hand with
// claimed bounds that pass 2 GiB. Every value is one that the runtime's own routines can clear
// and (unless it claims more than it holds) copy; nothing else about it is promised.
#include <windows.h>
#include <oleauto.h>

#include <array>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace quon::test {

// The number of rounds of a randomised test: cDefault (a few seconds in the suite), or
// QUON_FUZZ_ITERATIONS when it is set.
int FuzzIterations(int cDefault);
// The first seed: QUON_FUZZ_SEED when it is set, or cDefault.
unsigned FuzzSeed(unsigned cDefault);

struct HostileOptions {
    // References (VT_BYREF) that point nowhere.
    bool fNullReferences = true;
    // Hand-built arrays that claim more than 2 GiB over a small buffer, or data over no buffer.
    // Only code that refuses such sizes before reading may be given them, and nothing that
    // destroys or copies them: the runtime would clear or read them whole.
    bool fOverclaims = true;
    // Characters a file name may hold, and no device name: strings may become file names in
    // the current directory.
    bool fNameSafeText = false;
};

class HostileValues {
public:
    HostileValues(std::mt19937& random, const HostileOptions& options);
    HostileValues(const HostileValues&) = delete;
    HostileValues& operator=(const HostileValues&) = delete;
    // Clears every value made and frees every place that references point to.
    ~HostileValues();

    // A new random value, kept by the maker (the caller may change what it holds, as a callee
    // would through an [in, out] parameter).
    VARIANT* Make();
    // A reference of a random by-reference type that points nowhere, given directly or behind
    // one or two references to VARIANTs; kept by the maker like Make's values.
    VARIANT* MakeNullReference();
    // A random string (null now and then).
    BSTR MakeText();
    std::mt19937& Random() { return m_random; }

private:
    size_t Below(size_t n) { return static_cast<size_t>(m_random() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }
    void Fill(VARIANT* pvar, int depth);
    VARTYPE BaseType();
    void FillReference(VARIANT* pvar, VARTYPE vt, int depth);
    SAFEARRAY* MakeArray();
    SAFEARRAY* MakeCreatedArray();
    SAFEARRAY* MakeHandBuiltArray();
    IUnknown* MakeObject();

    std::mt19937& m_random;
    HostileOptions m_options;
    std::deque<VARIANT> m_variants;     // values made and VARIANTs that references point to
    std::deque<BSTR> m_bstrs;           // strings that references point to
    std::deque<SAFEARRAY*> m_arrays;    // arrays that references point to
    std::deque<IUnknown*> m_objects;    // objects that references point to
    std::deque<std::array<BYTE, 16>> m_scalars;
    std::deque<std::vector<BYTE>> m_buffers;  // data of hand-built arrays
    std::vector<SAFEARRAY*> m_overclaimed;
};

// The bytes that a value carries as stream data (text in the ANSI code page, a byte, the data of
// a byte array), following references to VARIANTs; false for a kind that carries none. An array
// that claims more than 2 GiB sets *pfTooLarge and returns false.
bool StreamBytesOf(const VARIANT* pvar, std::string* pBytes, bool* pfTooLarge);

}  // namespace quon::test
