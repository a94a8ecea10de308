// Long parameters declared [optional, defaultvalue(x)]: a dual interface made here with
// CreateTypeLib2 (saved, then loaded as a registered library would be) and a small object that
// implements it. The dispatch layer's direct call against the type description's Invoke on the
// same object: an argument left out gets the description's default, and the call is made
// directly; given arguments, the missing marker among them, answer as the description answers.
#include "test_support.h"

#include <string>
#include <vector>

#include "automation/dispatch_description.h"
#include "automation/dispatch_direct.h"

namespace quon::test {
namespace {

// Writes a two-method type library to a scratch file, loads its dual interface back as a dispatch
// view, builds a DispatchDescription from that view, and runs one argument list after another
// through InvokeDirectly and through ITypeInfo::Invoke on a single Defaults object. The steps
// depend on each other in that order. The method order in IDefaults, the vtable offsets and
// default values that WriteLibrary records, and the member ids and expected results in the test's
// table describe the same two methods, so they have to change together.
class DispatchDefaultTest : public QuonTest {};

// {6B1C4B1E-2F0A-4C39-9D57-1F3C2A7E5D01}
const IID kIidDefaults = {0x6b1c4b1e, 0x2f0a, 0x4c39, {0x9d, 0x57, 0x1f, 0x3c, 0x2a, 0x7e, 0x5d, 0x01}};

// Slots 7 and on: Scale([optional, defaultvalue(7)] long n) and Mix(long a,
// [optional, defaultvalue(-5)] long b), each returning a long.
struct IDefaults : public IDispatch {
    // IUnknown fills slots 0 to 2 and IDispatch 3 to 6, so this method lands in slot 7 and Mix in
    // 8. WriteLibrary computes its offsets from that order; a method inserted before it would send
    // calls to the wrong function.
    virtual HRESULT STDMETHODCALLTYPE Scale(LONG n, LONG* pResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE Mix(LONG a, LONG b, LONG* pResult) = 0;
};

// Lives on the test's stack, so AddRef and Release return fixed numbers and nothing deletes it.
class Defaults : public IDefaults {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != kIidDefaults) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IDefaults*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The object's own late-bound entry points refuse, so a number in a result can have come only
    // from a vtable call to Scale or Mix.
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    // A left-out n filled with the default 7 gives 70, while one filled with 0 would give 0, so
    // the result shows which value arrived.
    STDMETHODIMP Scale(LONG n, LONG* pResult) override
    {
        *pResult = n * 10;
        return S_OK;
    }
    // The two arguments stay apart in the result: 2 and 9 give 2009, swapped they would give 9002,
    // and 2 with the default -5 gives 1995.
    STDMETHODIMP Mix(LONG a, LONG b, LONG* pResult) override
    {
        *pResult = a * 1000 + b;
        return S_OK;
    }
};

// A null pDefault describes a required long. Otherwise the ELEMDESC stores the pointer itself, so
// the PARAMDESCEX must live until AddFuncDesc has been called with it.
ELEMDESC LongParam(PARAMDESCEX* pDefault)
{
    ELEMDESC param = {};
    param.tdesc.vt = VT_I4;
    param.paramdesc.wParamFlags = PARAMFLAG_FIN;
    if (pDefault != nullptr) {
        param.paramdesc.wParamFlags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
        param.paramdesc.pparamdescex = pDefault;
    }
    return param;
}

// Writes the library to path; empty on success, else what failed.
std::string WriteLibrary(const std::wstring& path)
{
    ComPtr<ICreateTypeLib2> pLib;
    // The system kind follows the pointer size of this build, as the vtable offsets below do.
    if (FAILED(CreateTypeLib2(sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32, path.c_str(), &pLib))) return "CreateTypeLib2";
    // {6B1C4B1E-2F0A-4C39-9D57-1F3C2A7E5D02}
    const GUID libid = {0x6b1c4b1e, 0x2f0a, 0x4c39, {0x9d, 0x57, 0x1f, 0x3c, 0x2a, 0x7e, 0x5d, 0x02}};
    pLib->SetGuid(libid);
    pLib->SetName(const_cast<LPOLESTR>(L"DefaultsLib"));
    pLib->SetVersion(1, 0);
    ComPtr<ICreateTypeInfo> pInfo;
    if (FAILED(pLib->CreateTypeInfo(const_cast<LPOLESTR>(L"IDefaults"), TKIND_INTERFACE, &pInfo))) return "CreateTypeInfo";
    pInfo->SetGuid(kIidDefaults);
    // The dual flag is what gives the interface a second, dispatch view for DispatchView to fetch.
    pInfo->SetTypeFlags(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
    ComPtr<ITypeLib> pStdOle;
    ComPtr<ITypeInfo> pDispatchInfo;
    HREFTYPE hDispatch = 0;
    if (FAILED(LoadTypeLib(L"stdole2.tlb", &pStdOle)) ||
        FAILED(pStdOle->GetTypeInfoOfGuid(IID_IDispatch, &pDispatchInfo)) ||
        FAILED(pInfo->AddRefTypeInfo(pDispatchInfo.Get(), &hDispatch)) ||
        FAILED(pInfo->AddImplType(0, hDispatch))) {
        return "IDispatch as the base";
    }
    PARAMDESCEX seven = {sizeof(PARAMDESCEX), {}};
    V_VT(&seven.varDefaultValue) = VT_I4;
    V_I4(&seven.varDefaultValue) = 7;
    PARAMDESCEX minusFive = {sizeof(PARAMDESCEX), {}};
    V_VT(&minusFive.varDefaultValue) = VT_I4;
    V_I4(&minusFive.varDefaultValue) = -5;
    TYPEDESC longType = {};
    longType.vt = VT_I4;
    // The trailing pointer to a long is marked as the return value, so a late-bound caller gets it
    // as the result and does not count it as an argument: Scale has two parameters here but takes
    // one.
    ELEMDESC retval = {};
    retval.tdesc.vt = VT_PTR;
    retval.tdesc.lptdesc = &longType;
    retval.paramdesc.wParamFlags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

    struct Function {
        MEMBERID memid;
        std::vector<ELEMDESC> params;
        std::vector<LPOLESTR> names;
    };
    // Names start with the method's own and leave the return value unnamed, so Scale has two names
    // and Mix three.
    const Function functions[] = {
        {1, {LongParam(&seven), retval}, {const_cast<LPOLESTR>(L"Scale"), const_cast<LPOLESTR>(L"n")}},
        {2, {LongParam(nullptr), LongParam(&minusFive), retval},
         {const_cast<LPOLESTR>(L"Mix"), const_cast<LPOLESTR>(L"a"), const_cast<LPOLESTR>(L"b")}},
    };
    UINT iFunc = 0;
    for (const Function& function : functions) {
        FUNCDESC func = {};
        func.memid = function.memid;
        func.funckind = FUNC_PUREVIRTUAL;
        func.invkind = INVOKE_FUNC;
        func.callconv = CC_STDCALL;
        func.cParams = static_cast<SHORT>(function.params.size());
        func.lprgelemdescParam = const_cast<ELEMDESC*>(function.params.data());
        // On a 64-bit build this gives 56 for Scale and 64 for Mix, matching slots 7 and 8.
        func.oVft = static_cast<SHORT>((7 + iFunc) * sizeof(void*));
        func.elemdescFunc.tdesc.vt = VT_HRESULT;
        if (FAILED(pInfo->AddFuncDesc(iFunc, &func)) ||
            FAILED(pInfo->SetFuncAndParamNames(iFunc, const_cast<LPOLESTR*>(function.names.data()),
                                               static_cast<UINT>(function.names.size())))) {
            return "function " + std::to_string(iFunc);
        }
        ++iFunc;
    }
    if (FAILED(pInfo->LayOut())) return "LayOut";
    if (FAILED(pLib->SaveAllChanges())) return "SaveAllChanges";
    return "";
}

// The dispatch view of the library's dual interface.
ComPtr<ITypeInfo> DispatchView(const std::wstring& path)
{
    ComPtr<ITypeLib> pLib;
    ComPtr<ITypeInfo> pInfo;
    if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &pLib)) ||
        FAILED(pLib->GetTypeInfoOfGuid(kIidDefaults, &pInfo))) {
        return nullptr;
    }
    TYPEATTR* pAttr = nullptr;
    if (FAILED(pInfo->GetTypeAttr(&pAttr))) return nullptr;
    // Copied out first, because the TYPEATTR may not be read once it has been released.
    const TYPEKIND kind = pAttr->typekind;
    pInfo->ReleaseTypeAttr(pAttr);
    if (kind == TKIND_DISPATCH) return pInfo;
    HREFTYPE hView = 0;
    ComPtr<ITypeInfo> pView;
    // Index -1 asks a dual interface for the handle of its other view, here the dispatch one.
    if (FAILED(pInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &hView)) ||
        FAILED(pInfo->GetRefTypeInfo(hView, &pView))) {
        return nullptr;
    }
    return pView;
}

// For VT_ERROR the number is ignored and the value is the missing-argument marker.
VARIANT Arg(VARTYPE vt, LONG l)
{
    VARIANT var;
    VariantInit(&var);
    V_VT(&var) = vt;
    if (vt == VT_I4) V_I4(&var) = l;
    if (vt == VT_I2) V_I2(&var) = static_cast<SHORT>(l);
    if (vt == VT_ERROR) V_ERROR(&var) = DISP_E_PARAMNOTFOUND;
    return var;
}

TEST_F(DispatchDefaultTest, LeftOutLongsGetTheDescriptionsDefault)
{
    const std::wstring path = ScratchPath(L"defaults.tlb");
    ASSERT_EQ("", WriteLibrary(path));
    ComPtr<ITypeInfo> pView = DispatchView(path);
    ASSERT_NE(nullptr, pView.Get());
    pView->AddRef();  // the description takes this reference over
    DispatchDescription description;
    ASSERT_EQ(S_OK, description.Build(pView.Get()));
    Defaults object;
    void* pInterface = static_cast<IDefaults*>(&object);

    const struct {
        const char* pszName;
        MEMBERID memid;
        std::vector<VARIANT> args;  // in the caller's order
        bool fDirect;               // served without the description's Invoke
        LONG lExpected;             // the result (both paths)
    } cases[] = {
        {"Scale()", 1, {}, true, 70},
        {"Scale(3)", 1, {Arg(VT_I4, 3)}, true, 30},
        {"Scale(an integer 4)", 1, {Arg(VT_I2, 4)}, true, 40},
        {"Mix(2)", 2, {Arg(VT_I4, 2)}, true, 1995},
        {"Mix(2, 9)", 2, {Arg(VT_I4, 2), Arg(VT_I4, 9)}, true, 2009},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // DISPPARAMS holds arguments last first, so Mix(2, 9) is passed as 9, 2.
        std::vector<VARIANT> args(c.args.rbegin(), c.args.rend());
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        const DispatchMember* pMember = description.FindMember(c.memid, DISPATCH_METHOD);
        ASSERT_NE(nullptr, pMember);
        EXPECT_EQ(0u, pMember->fOptionalLongs) << "a long with a default is not completed with 0";

        VARIANT direct, reference;
        VariantInit(&direct);
        VariantInit(&reference);
        // Starts as a failure, so that a direct path which declines the call cannot match the
        // reference's S_OK below.
        HRESULT hrDirect = E_FAIL;
        const bool fDirect = InvokeDirectly(pMember->direct, pMember->fOptionalLongs, false, pInterface,
                                            params, &direct, nullptr, &hrDirect);
        const HRESULT hrReference = pView->Invoke(pInterface, c.memid, DISPATCH_METHOD, &params,
                                                  &reference, nullptr, nullptr);
        EXPECT_EQ(c.fDirect, fDirect);
        EXPECT_EQ(S_OK, hrReference);
        EXPECT_EQ(hrReference, hrDirect);
        // The reference's type and value are pinned first and the direct result is then compared
        // with them, so two equally wrong answers still fail.
        EXPECT_EQ(VT_I4, V_VT(&reference));
        EXPECT_EQ(V_VT(&reference), V_VT(&direct));
        EXPECT_EQ(c.lExpected, V_I4(&reference));
        EXPECT_EQ(V_I4(&reference), V_I4(&direct));
    }
    // The missing marker given for a long with a default is an argument like any other: the
    // description decides what it is (the direct path leaves it to the description).
    VARIANT missing = Arg(VT_ERROR, 0);
    DISPPARAMS params = {&missing, nullptr, 1, 0};
    const DispatchMember* pScale = description.FindMember(1, DISPATCH_METHOD);
    HRESULT hrDirect = E_FAIL;
    VARIANT result;
    VariantInit(&result);
    EXPECT_FALSE(InvokeDirectly(pScale->direct, pScale->fOptionalLongs, false, pInterface, params,
                                &result, nullptr, &hrDirect));
    description.Reset();
}

}  // namespace
}  // namespace quon::test
