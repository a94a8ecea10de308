#pragma once
// A test whose objects are bound late: the built type library is registered under a scratch key
// for the test's scope (see ScratchTypeLibRegistration), and the module's cached descriptions go
// with it, before the leak check.
#include <memory>

#include "test_support.h"
#include "typelib_support.h"

namespace quon::test {

class LateBoundTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        m_registration = std::make_unique<ScratchTypeLibRegistration>();
        ASSERT_EQ(S_OK, m_registration->Register());
    }
    void TearDown() override
    {
        m_registration.reset();  // before the apartment goes
        QuonTest::TearDown();
    }

private:
    std::unique_ptr<ScratchTypeLibRegistration> m_registration;
};

}  // namespace quon::test
