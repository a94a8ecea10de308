#pragma once
// A small outer object for aggregation tests. It answers IUnknown itself and passes the IIDs it
// exposes to the inner object's non-delegating IUnknown, as a real aggregating object does.
// Its reference count is plain and visible, so tests can see which object a call counted on.
// It lives on the test's stack; it releases the inner object when it goes out of scope.
#include <windows.h>
#include <unknwn.h>

#include <initializer_list>
#include <vector>

namespace quon::test {

class TestOuter final : public IUnknown {
public:
    // Blind delegation: every IID but IUnknown goes to the inner object.
    TestOuter() noexcept = default;
    // Selective delegation: only the IIDs listed.
    explicit TestOuter(std::initializer_list<IID> exposed) : m_fBlind(false), m_exposed(exposed) {}
    TestOuter(const TestOuter&) = delete;
    TestOuter& operator=(const TestOuter&) = delete;
    ~TestOuter() { ReleaseInner(); }

    // Creates the inner object through a class object; the outer keeps its IUnknown.
    HRESULT Aggregate(IClassFactory* pFactory)
    {
        return pFactory->CreateInstance(this, IID_IUnknown, reinterpret_cast<void**>(&m_pInner));
    }
    void ReleaseInner()
    {
        if (m_pInner != nullptr) m_pInner->Release();
        m_pInner = nullptr;
    }
    IUnknown* Inner() const { return m_pInner; }
    ULONG RefCount() const { return m_cRef; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (m_pInner == nullptr || !Exposes(riid)) return E_NOINTERFACE;
        return m_pInner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }

private:
    bool Exposes(REFIID riid) const
    {
        if (m_fBlind) return true;
        for (const IID& iid : m_exposed) {
            if (iid == riid) return true;
        }
        return false;
    }

    bool m_fBlind = true;
    std::vector<IID> m_exposed;
    IUnknown* m_pInner = nullptr;
    ULONG m_cRef = 1;  // the test's own reference
};

}  // namespace quon::test
