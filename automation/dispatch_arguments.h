#pragma once
// A late-bound caller's arguments completed for the type description's Invoke: an optional
// long parameter that the caller leaves out, or passes as "missing" (VT_ERROR
// DISP_E_PARAMNOTFOUND), is given as 0, which the objects read as "everything", and a parameter
// with a declared default as that default. Without this the description's Invoke hands the
// callee DISP_E_PARAMNOTFOUND converted to a long (for a default, when passed as "missing").
//
// The caller's DISPPARAMS are not changed: the call gets a shallow copy in which every argument
// stands in its parameter's position (only a property put's value stays named), since Wine's
// Invoke mistakes the places of some named arguments. A reference to a VARIANT given for a
// parameter of another type is passed as the value it refers to. ReturnToCaller puts the
// caller's arguments back as the callee left them, since an [in, out] VARIANT* parameter may
// have been written through.
#include <windows.h>
#include <oaidl.h>

#include "memory/raii.h"
#include "automation/dispatch_description.h"

namespace quon {

// The counts and the arrays agree: no more named arguments than arguments, and an array for
// every count above 0.
bool AreWellFormed(const DISPPARAMS* pParams) noexcept;

// Failures that the description's Invoke would find only after copying the arguments before
// the faulty one (copies that Wine's Invoke then never gives back), found first: a named
// argument that names no parameter of the member, or one that another argument already stands
// for (DISP_E_PARAMNOTFOUND), a reference that points nowhere (also behind a reference to a
// VARIANT, where the runtime's conversion reads through it) or an array, for a parameter that is
// not a VARIANT (DISP_E_TYPEMISMATCH, the description's Invoke's answer to a null reference; a
// VARIANT parameter gets either as it is), and an argument for an optional long parameter that does not convert
// to long (the conversion's failure). *puArgErr, when given, receives the caller's index of the
// argument.
HRESULT CheckArguments(const DispatchMember& member, const DISPPARAMS* pCaller,
                       UINT* puArgErr) noexcept;

class CompletedArguments {
public:
    CompletedArguments() noexcept = default;
    CompletedArguments(const CompletedArguments&) = delete;
    CompletedArguments& operator=(const CompletedArguments&) = delete;

    // E_OUTOFMEMORY when the copy cannot be made; DISP_E_BADPARAMCOUNT (DISP_E_PARAMNOTFOUND
    // among named arguments) when a required parameter before one that is given or completed
    // has no argument. Malformed DISPPARAMS (which DispatchInvoke refuses before) are passed on
    // unchanged.
    HRESULT Prepare(const DispatchMember& member, DISPPARAMS* pCaller) noexcept;

    // The arguments to invoke with: the copy, or the caller's own when nothing was changed.
    DISPPARAMS* Params() noexcept { return m_fCopied ? &m_params : m_pCaller; }
    // Copies the caller's arguments back from the copy (after the call).
    void ReturnToCaller() noexcept;
    // The caller's index of an argument index of Params() (for puArgErr).
    UINT CallerIndex(UINT iArg) const noexcept;

private:
    static constexpr UINT kAddedHere = ~0u;

    struct Plan {
        bool fPutValue = false;     // the caller names a property put's value
        bool fNamedOthers = false;  // named arguments other than the put value
        UINT cPass = 0;       // positional parameters passed
        ULONG fGiven = 0;     // bit i: the caller gives parameter i
        ULONG fInHere = 0;    // bit i: completed with 0, or a reference passed as its value
    };
    static Plan PlanArguments(const DispatchMember& member, const DISPPARAMS& caller,
                              UINT cParams) noexcept;
    static HRESULT CheckRequired(const Plan& plan) noexcept;
    HRESULT Copy(const DispatchMember& member, const Plan& plan, UINT cParams) noexcept;

    DISPPARAMS* m_pCaller = nullptr;
    DISPPARAMS m_params = {};
    UniqueHeapBlock m_block;
    // Per argument of the copy: the caller's argument it is and goes back to, or kAddedHere
    // for a value put in here (0 for a "missing" or left-out Count, the value a reference
    // refers to), of which nothing goes back.
    UINT* m_piCaller = nullptr;
    bool m_fCopied = false;
};

}  // namespace quon
