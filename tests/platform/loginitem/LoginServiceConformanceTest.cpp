// One suite for every LoginService, so the double behaves as the desktop's login service does.
#include "platform/loginitem/LoginItemError.hpp"
#include "platform/loginitem/ScriptedLoginService.hpp"
#include "platform/loginitem/XdgAutostartLoginService.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace lumora::loginitem {
namespace {

// Each factory offers the same two functions, make for a working service and makeRefusing for one
// that rejects changes. The suite calls them by name without a common base, so a further
// implementation needs both.
struct ScriptedFactory {
    std::unique_ptr<LoginService> make() { return std::make_unique<ScriptedLoginService>(); }
    // A service that refuses every change, as a desktop whose login settings cannot be written does.
    std::unique_ptr<LoginService> makeRefusing()
    {
        // Held by its own type at first, because the refusals are set on the double and not
        // through LoginService.
        auto service = std::make_unique<ScriptedLoginService>();
        service->refuseRegistration("read-only login settings");
        service->refuseUnregistration("read-only login settings");
        return service;
    }
};

struct XdgAutostartFactory {
    std::unique_ptr<LoginService> make()
    {
        // Neither config nor autostart is created here, so status has to read a missing folder as
        // not registered and registering has to make it.
        return std::make_unique<XdgAutostartLoginService>(home.path() / "config" / "autostart", "/usr/bin/lumora");
    }
    // The autostart folder's place is taken by a file: nothing can be written or removed in it.
    std::unique_ptr<LoginService> makeRefusing()
    {
        auto blocked = home.path() / "autostart";
        std::ofstream(blocked) << "not a folder";
        return std::make_unique<XdgAutostartLoginService>(blocked, "/usr/bin/lumora");
    }
    // The services write below this folder, so it must outlive them: it belongs to the fixture,
    // while each service is a local of the test body and goes first.
    test::TemporaryFolder home;
};

template <typename Factory>
class LoginServiceConformance : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so no entry is left over from another one.
    Factory factory;
};

using Implementations = ::testing::Types<ScriptedFactory, XdgAutostartFactory>;
TYPED_TEST_SUITE(LoginServiceConformance, Implementations);

TYPED_TEST(LoginServiceConformance, RegistrationTurnsOpeningAtLoginOnAndOff)
{
    // The fixture is a dependent base class here, so its members are found only through this.
    auto service = this->factory.make();
    EXPECT_EQ(service->status(), LoginServiceStatus::notRegistered);
    service->registerApplication();
    auto const on = service->status();
    // Either answer counts as on, so a service that waits for the user's approval conforms too.
    EXPECT_TRUE(on == LoginServiceStatus::enabled || on == LoginServiceStatus::requiresApproval)
        << static_cast<int>(on);
    service->unregisterApplication();
    EXPECT_EQ(service->status(), LoginServiceStatus::notRegistered);
}

TYPED_TEST(LoginServiceConformance, RefusalsThrowTheirKindAndKeepTheStatus)
{
    auto service = this->factory.makeRefusing();
    // Taken from the service instead of written down, since the rule is only that a refused change
    // leaves the status as it was.
    auto const before = service->status();
    struct Case {
        char const* name;
        // A pointer to member lets one loop make both calls and check the error kind that belongs
        // to each.
        void (LoginService::*call)();
        LoginItemError::Kind kind;
    };
    for (auto const& c :
        { Case { "register", &LoginService::registerApplication, LoginItemError::Kind::registrationFailed },
            Case { "unregister", &LoginService::unregisterApplication, LoginItemError::Kind::unregistrationFailed } }) {
        SCOPED_TRACE(c.name);
        try {
            ((*service).*c.call)();
            // Reached only when the call returned normally. It records the failure without leaving
            // the test, so the status is still compared below.
            ADD_FAILURE() << "no LoginItemError thrown";
        } catch (LoginItemError const& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
        EXPECT_EQ(service->status(), before);
    }
}

} // namespace
} // namespace lumora::loginitem
