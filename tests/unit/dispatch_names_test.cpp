// GetIDsOfNames against the type description's own lookup: every member name of both interfaces
// (the inherited IUnknown and IDispatch ones too) in every casing, with each character changed
// to each ASCII character and to letters beyond ASCII that case rules treat specially (dotted
// and dotless i, long s, the Kelvin sign, sharp s, full-width letters), cut and extended. The
// same names resolve to the same identifiers and the same names fail.
#include "test_support.h"

#include <random>
#include <string>
#include <vector>

#include "hostile_values.h"
#include "late_bound_test.h"
#include "typelib_support.h"

namespace quon::test {
namespace {

class DispatchNamesTest : public LateBoundTest {};

struct Lookup {
    HRESULT hr;
    DISPID dispid;
};

Lookup ProductLookup(IDispatch* pDispatch, const std::wstring& name)
{
    LPOLESTR pwsz = const_cast<LPOLESTR>(name.c_str());
    Lookup lookup = {E_FAIL, 12345};
    lookup.hr = pDispatch->GetIDsOfNames(IID_NULL, &pwsz, 1, LOCALE_USER_DEFAULT, &lookup.dispid);
    return lookup;
}

Lookup DescriptionLookup(ITypeInfo* pInfo, const std::wstring& name)
{
    LPOLESTR pwsz = const_cast<LPOLESTR>(name.c_str());
    Lookup lookup = {E_FAIL, 12345};
    lookup.hr = pInfo->GetIDsOfNames(&pwsz, 1, &lookup.dispid);
    return lookup;
}

// The names of every function of a description.
std::vector<std::wstring> MemberNames(ITypeInfo* pInfo)
{
    std::vector<std::wstring> names;
    TYPEATTR* pAttr = nullptr;
    if (FAILED(pInfo->GetTypeAttr(&pAttr))) return names;
    for (UINT i = 0; i < pAttr->cFuncs; ++i) {
        FUNCDESC* pFunc = nullptr;
        if (FAILED(pInfo->GetFuncDesc(i, &pFunc))) continue;
        BSTR bstrName = nullptr;
        if (SUCCEEDED(pInfo->GetDocumentation(pFunc->memid, &bstrName, nullptr, nullptr, nullptr))) {
            names.emplace_back(bstrName);
        }
        SysFreeString(bstrName);
        pInfo->ReleaseFuncDesc(pFunc);
    }
    pInfo->ReleaseTypeAttr(pAttr);
    return names;
}

// Letters beyond ASCII that case rules treat specially, and full-width forms.
const wchar_t kTrickyLetters[] = {0x0130, 0x0131, 0x017F, 0x212A, 0x00DF, 0x1E9E, 0x00C5, 0x212B,
                                  0x00E9, 0x00C9, 0x03A3, 0x03C2, 0x0399, 0x1FBE, 0xFB00, 0x0000};

wchar_t FullWidth(wchar_t ch)
{
    return ch >= 0x21 && ch <= 0x7E ? static_cast<wchar_t>(ch - 0x21 + 0xFF01) : ch;
}

// Variants of a name: its casings, each character replaced by every ASCII character and by the
// tricky letters, each letter in full width, "ss" as sharp s, the name cut and extended.
std::vector<std::wstring> VariantsOf(const std::wstring& name, std::mt19937& random)
{
    std::vector<std::wstring> variants = {name, L"", L" " + name, name + L" ", name + L"x",
                                          name.substr(0, name.size() - 1), name + name};
    std::wstring lower = name, upper = name;
    for (wchar_t& ch : lower) ch = static_cast<wchar_t>(towlower(ch));
    for (wchar_t& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
    variants.push_back(lower);
    variants.push_back(upper);
    for (int i = 0; i < 4; ++i) {
        std::wstring mixed = name;
        for (wchar_t& ch : mixed) ch = static_cast<wchar_t>(random() % 2 ? towlower(ch) : towupper(ch));
        variants.push_back(mixed);
    }
    for (size_t i = 0; i < name.size(); ++i) {
        for (wchar_t ch = 1; ch < 0x80; ++ch) {
            std::wstring changed = name;
            changed[i] = ch;
            variants.push_back(changed);
        }
        for (const wchar_t* pch = kTrickyLetters; *pch != 0; ++pch) {
            std::wstring changed = lower;
            changed[i] = *pch;
            variants.push_back(changed);
        }
        std::wstring wide = name;
        wide[i] = FullWidth(wide[i]);
        variants.push_back(wide);
    }
    std::wstring allWide = name;
    for (wchar_t& ch : allWide) ch = FullWidth(ch);
    variants.push_back(allWide);
    for (size_t at = lower.find(L"ss"); at != std::wstring::npos; at = lower.find(L"ss", at + 1)) {
        variants.push_back(lower.substr(0, at) + L"\x00DF" + lower.substr(at + 2));
        variants.push_back(upper.substr(0, at) + L"\x1E9E" + upper.substr(at + 2));
    }
    return variants;
}

TEST_F(DispatchNamesTest, EveryNameResolvesOrFailsAsTheDescriptionDecides)
{
    std::mt19937 random(FuzzSeed(2718));
    const ComPtr<IUnknown> objects[] = {NewStream(), NewCollection()};
    size_t cCompared = 0, cResolved = 0;
    for (const ComPtr<IUnknown>& pObject : objects) {
        ComPtr<IDispatch> pDispatch;
        ASSERT_EQ(S_OK, pObject.As(&pDispatch));
        ComPtr<ITypeInfo> pInfo;
        ASSERT_EQ(S_OK, pDispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pInfo));
        const std::vector<std::wstring> names = MemberNames(pInfo.Get());
        ASSERT_GE(names.size(), 13u);
        for (const std::wstring& name : names) {
            for (const std::wstring& variant : VariantsOf(name, random)) {
                const Lookup expected = DescriptionLookup(pInfo.Get(), variant);
                const Lookup actual = ProductLookup(pDispatch.Get(), variant);
                ASSERT_EQ(expected.hr, actual.hr) << "\"" << testing::PrintToString(variant) << "\"";
                ASSERT_EQ(expected.dispid, actual.dispid) << testing::PrintToString(variant);
                ++cCompared;
                if (expected.hr == S_OK) ++cResolved;
            }
        }
    }
    EXPECT_GT(cResolved, 100u);
    EXPECT_GT(cCompared, 10000u);
}

TEST_F(DispatchNamesTest, LettersBeyondAsciiMatchAsTheDescriptionMatchesThem)
{
    // Seen with the description's lookup: which lookalikes of ASCII letters resolve.
    const struct {
        const wchar_t* pwszName;
        DISPID dispid;  // DISPID_UNKNOWN: fails
    } cases[] = {
        {L"Position", 5},
        {L"POSITION", 5},
        {L"pos\x0130tion", DISPID_UNKNOWN},   // capital I with dot
        {L"pos\x0131tion", DISPID_UNKNOWN},   // dotless i
        {L"Po\x017Fition", DISPID_UNKNOWN},   // long s
        {L"Po\x00DFition", DISPID_UNKNOWN},   // sharp s for "ss"
        {L"\xFF30osition", DISPID_UNKNOWN},   // full-width P
        {L"INVO\x212A" L"E", 0x60010003},   // the Kelvin sign stands for the k of Invoke
        {L"\x0130NVOKE", DISPID_UNKNOWN},
        {L"\x0131nvoke", DISPID_UNKNOWN},
        {L"invoke", 0x60010003},
        {L"readstring", 11},
        {L"READ\x017FTRING", DISPID_UNKNOWN},
        {L"ReadString\x0000x", 11},            // the name ends at its first null
    };
    ComPtr<IQuonStream> pStream = NewStream();
    ComPtr<IDispatch> pDispatch;
    ASSERT_EQ(S_OK, pStream.As(&pDispatch));
    ComPtr<ITypeInfo> pInfo;
    ASSERT_EQ(S_OK, pDispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &pInfo));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.pwszName)));
        const Lookup expected = DescriptionLookup(pInfo.Get(), c.pwszName);
        const Lookup actual = ProductLookup(pDispatch.Get(), c.pwszName);
        EXPECT_EQ(expected.hr, actual.hr);
        EXPECT_EQ(expected.dispid, actual.dispid);
        EXPECT_EQ(c.dispid == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK, actual.hr);
        EXPECT_EQ(c.dispid, actual.dispid);
    }
}

}  // namespace
}  // namespace quon::test
