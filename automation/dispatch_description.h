#pragma once
// The loaded type description of one dual interface, with a table of its members built once
// from it: names for GetIDsOfNames, invocation kinds and the optional long parameters that
// Invoke completes for late-bound callers.
#include <windows.h>
#include <oaidl.h>

#include "automation/dispatch_direct.h"

namespace quon {

struct DispatchMember {
    MEMBERID memid;
    INVOKEKIND invkind;
    BSTR bstrName;         // owned by the description
    UINT cCallerParams;    // parameters a caller passes (retval and locale parameters excluded)
    ULONG fOptionalLongs;  // bit i: caller parameter i is an optional long without a default
    ULONG fDefaultLongs;   // bit i: caller parameter i is a long with a default
    ULONG fVariants;       // bit i: caller parameter i is a VARIANT or a VARIANT*
    ULONG fStrings;        // bit i: caller parameter i is a string
    bool fInherited;       // IUnknown's or IDispatch's, which the description answers for
    DirectCall direct;     // how the dispatch layer calls the member itself
};

// Trivially destructible on purpose: descriptions live in a module-wide cache, and a static
// destructor would release them at process exit, when oleaut32 may already be gone. The owner
// calls Reset.
class DispatchDescription {
public:
    DispatchDescription() noexcept = default;
    DispatchDescription(const DispatchDescription&) = delete;
    DispatchDescription& operator=(const DispatchDescription&) = delete;

    // Takes over the caller's reference on pTypeInfo and builds the member table. On failure
    // the description stays empty and the reference is released.
    HRESULT Build(ITypeInfo* pTypeInfo) noexcept;
    void Reset() noexcept;

    ITypeInfo* TypeInfo() const noexcept { return m_pTypeInfo; }

    // A member name equal but for the case of ASCII letters (all member names are ASCII); a
    // name with any other character is not answered here (false), so the description's own
    // comparison, with its rules for letters beyond ASCII, decides it.
    bool FindName(const wchar_t* pwszName, MEMBERID* pmemid) const noexcept;
    // The first member (in description order) with memid whose invocation kind is in wFlags.
    const DispatchMember* FindMember(MEMBERID memid, WORD wFlags) const noexcept;
    bool HasMember(MEMBERID memid, INVOKEKIND invkind) const noexcept
    {
        return FindMember(memid, static_cast<WORD>(invkind)) != nullptr;
    }

private:
    HRESULT BuildMembers() noexcept;
    // The direct calls, from the functions of the interface half of the dual interface and of
    // the dual interfaces it derives from; DescribeDirectCallsOf takes one interface half.
    HRESULT DescribeDirectCalls() noexcept;
    HRESULT DescribeDirectCallsOf(ITypeInfo* pHalf) noexcept;

    ITypeInfo* m_pTypeInfo = nullptr;
    DispatchMember* m_pMembers = nullptr;
    UINT m_cMembers = 0;
    // For the small identifiers members have (DISPID_NEWENUM to 31): the index of the first
    // member with it, kNone when no member has it; Invoke finds its member without a walk.
    static constexpr MEMBERID kFirstIndexed = DISPID_NEWENUM;
    static constexpr UINT kIndexed = 36;
    static constexpr BYTE kNone = 0xFF;
    BYTE m_iFirstOf[kIndexed] = {};
    static ULONG IndexOf(MEMBERID memid) noexcept
    {
        return static_cast<ULONG>(memid) - static_cast<ULONG>(kFirstIndexed);  // wraps when below
    }
};

}  // namespace quon
