#pragma once
// Owners for the descriptions that type libraries and type descriptions lend out (TLIBATTR,
// TYPEATTR, FUNCDESC, VARDESC): each goes back to the object that lent it, and that object is
// kept alive until then.
#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

namespace quon {

// How each description goes back to its lender.
inline void GiveBack(ITypeLib* pLib, TLIBATTR* pAttr) noexcept { pLib->ReleaseTLibAttr(pAttr); }
inline void GiveBack(ITypeInfo* pInfo, TYPEATTR* pAttr) noexcept { pInfo->ReleaseTypeAttr(pAttr); }
inline void GiveBack(ITypeInfo* pInfo, FUNCDESC* pFunc) noexcept { pInfo->ReleaseFuncDesc(pFunc); }
inline void GiveBack(ITypeInfo* pInfo, VARDESC* pVar) noexcept { pInfo->ReleaseVarDesc(pVar); }

template <typename Owner, typename Desc>
class LentDescription {
public:
    LentDescription() noexcept = default;
    LentDescription(const LentDescription&) = delete;
    LentDescription& operator=(const LentDescription&) = delete;
    ~LentDescription() { Reset(); }

    // Gives back what is held and returns the slot for the lender's getter.
    Desc** Put(Owner* pOwner) noexcept
    {
        Reset();
        m_pOwner = pOwner;
        return &m_pDesc;
    }

    void Reset() noexcept
    {
        if (m_pDesc != nullptr) GiveBack(m_pOwner.Get(), m_pDesc);
        m_pDesc = nullptr;
        m_pOwner.Reset();
    }

    const Desc* Get() const noexcept { return m_pDesc; }
    const Desc* operator->() const noexcept { return m_pDesc; }

private:
    Microsoft::WRL::ComPtr<Owner> m_pOwner;
    Desc* m_pDesc = nullptr;
};

using LibAttr = LentDescription<ITypeLib, TLIBATTR>;
using TypeAttr = LentDescription<ITypeInfo, TYPEATTR>;
using FuncDesc = LentDescription<ITypeInfo, FUNCDESC>;
using VarDesc = LentDescription<ITypeInfo, VARDESC>;

}  // namespace quon
