/*
 * Checks how AutomationSettingsModel turns opening at login on and off by two routes: the login
 * service, and a launch agent file loaded with launchctl when the service can't do it. An agent
 * file in the home folder goes before the service's status, both when the state is read and when
 * it is turned off. The model reads its state when it is made, so a test arranges the service,
 * files and launcher before makeModel(). Doubles play the service and launchctl, and the tests
 * look at the published state and error, the calls made and the file.
 */
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/files/Files.hpp"
#include "platform/loginitem/ScriptedLoginService.hpp"
#include "platform/loginitem/ScriptedProcessLauncher.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "system/GlobalShortcutManager.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace lumora {
namespace {

using loginitem::LoginServiceStatus;
using Invocation = loginitem::ScriptedProcessLauncher::Invocation;
using State = AutomationSettingsModel::LoginItemState;

constexpr char const* bundleIdentifier = "com.orvalin.desktop";

// The launchctl domain of the user running the tests, such as gui/1000 for user id 1000, so the
// expected arguments match on any account.
std::string userDomain() { return "gui/" + std::to_string(::getuid()); }

// A temporary home, the login service double and a launchctl that the double plays.
struct LoginItemWorld {
    std::unique_ptr<AutomationSettingsModel> makeModel()
    {
        return std::make_unique<AutomationSettingsModel>(main, defaults, shortcuts,
            AutomationSettingsModel::LoginItemParts {
                service, LaunchAgentFallback(home.path(), bundleIdentifier, "/opt/Orvalin/Orvalin", processes) });
    }

    std::filesystem::path agentFile() const
    {
        return home / "Library" / "LaunchAgents" / (std::string(bundleIdentifier) + ".plist");
    }

    std::string agentText() const
    {
        auto const bytes = files::readFile(agentFile());
        return { bytes.begin(), bytes.end() };
    }

    // The content isn't a plist, and the tests still expect State::enabled from it, so it is the
    // file's presence that counts.
    void leaveAgentFile() const
    {
        files::createDirectories(agentFile().parent_path());
        files::atomicWrite(agentFile(), std::string_view("left by an earlier version"));
    }

    // Members are built in this order and destroyed in reverse, so whatever a later one is given
    // in its initialiser, such as clock for main or desktop for shortcuts, must stand above it.
    test::TemporaryFolder home;
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    events::SimulatedDesktopEvents desktop { main };
    events::SimulatedKeyboardLayouts layouts;
    GlobalShortcutManager shortcuts { desktop, layouts, defaults, main };
    std::shared_ptr<loginitem::ScriptedLoginService> service = std::make_shared<loginitem::ScriptedLoginService>();
    // launchctl has to be installed in the double, otherwise starting it fails. The failure test
    // relies on that by using a launcher without this step.
    std::shared_ptr<loginitem::ScriptedProcessLauncher> processes = [] {
        auto launcher = std::make_shared<loginitem::ScriptedProcessLauncher>();
        launcher->install(LaunchAgentFallback::launchctlPath, 0);
        return launcher;
    }();
};

// The world is a plain struct apart from the fixture, so the failure test can build a new one for
// each case.
class LoginItemTest : public ::testing::Test, protected LoginItemWorld { };

TEST_F(LoginItemTest, StateComesFromTheAgentFileThenTheService)
{
    struct Case {
        char const* name;
        // A plain integer, so that a case can hold a status the model doesn't know. Status 7 alone
        // gives unavailable, while -1 with a file gives enabled, because the file decides first.
        int status;
        bool agentFile;
        State state;
        bool launchesAtLogin;
    };
    Case const cases[] {
        { "not registered", 0, false, State::disabled, false },
        { "enabled", 1, false, State::enabled, true },
        { "requires approval", 2, false, State::requiresApproval, true },
        { "not found", 3, false, State::disabled, false },
        { "unknown status", 7, false, State::unavailable, false },
        { "leftover file, not registered", 0, true, State::enabled, true },
        { "leftover file, unknown status", -1, true, State::enabled, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The home folder is shared by the cases, so a file from the case before must go first.
        // remove() just returns false when there is none.
        std::filesystem::remove(agentFile());
        if (c.agentFile) {
            leaveAgentFile();
        }
        service->setStatus(static_cast<LoginServiceStatus>(c.status));
        auto const model = makeModel();
        EXPECT_EQ(*model->loginItemState, c.state);
        EXPECT_EQ(model->launchesAtLogin(), c.launchesAtLogin);
    }
}

TEST_F(LoginItemTest, ServiceWithoutTheApplicationUsesTheLaunchAgent)
{
    service->setStatus(LoginServiceStatus::notFound);
    auto const model = makeModel();

    model->setLoginItemEnabled(true);
    EXPECT_EQ(*model->loginItemState, State::enabled);
    EXPECT_EQ(*model->loginItemError, std::nullopt);
    // Compared as whole text, so a changed tab, line break or key order in the written plist fails
    // here.
    EXPECT_EQ(agentText(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>Label</key>\n"
        "\t<string>com.orvalin.desktop</string>\n"
        "\t<key>ProgramArguments</key>\n"
        "\t<array>\n"
        "\t\t<string>/usr/bin/open</string>\n"
        "\t\t<string>/opt/Orvalin/Orvalin</string>\n"
        "\t</array>\n"
        "\t<key>RunAtLoad</key>\n"
        "\t<true/>\n"
        "</dict>\n"
        "</plist>\n");
    EXPECT_EQ(processes->invocations(),
        (std::vector<Invocation> { { "/bin/launchctl", { "bootstrap", userDomain(), agentFile().string() } } }));

    model->setLoginItemEnabled(false);
    EXPECT_EQ(*model->loginItemState, State::disabled);
    EXPECT_EQ(*model->loginItemError, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(agentFile()));
    // bootout names the agent by domain and label, for example gui/1000/com.orvalin.desktop,
    // whereas bootstrap was given the domain and the file path.
    EXPECT_EQ(processes->invocations().back(),
        (Invocation { "/bin/launchctl", { "bootout", userDomain() + "/" + bundleIdentifier } }));
    EXPECT_EQ(service->registrations() + service->unregistrations(), 0);
}

TEST_F(LoginItemTest, RefusedRegistrationFallsBackToTheAgentWithoutAnError)
{
    service->refuseRegistration("Operation not permitted");
    auto const model = makeModel();
    model->setLoginItemEnabled(true);
    // The one registration shows that the service is tried first. Since the agent then succeeds,
    // the refusal isn't published as an error.
    EXPECT_EQ(service->registrations(), 1);
    EXPECT_TRUE(std::filesystem::exists(agentFile()));
    EXPECT_EQ(processes->invocations().size(), 1U);
    EXPECT_EQ(*model->loginItemState, State::enabled);
    EXPECT_EQ(*model->loginItemError, std::nullopt);
}

TEST_F(LoginItemTest, ServiceTurnsOpeningAtLoginOnAndOffWhileItFindsTheApplication)
{
    auto const model = makeModel();
    model->setLoginItemEnabled(true);
    EXPECT_EQ(*model->loginItemState, State::enabled);
    model->setLoginItemEnabled(false);
    EXPECT_EQ(*model->loginItemState, State::disabled);
    EXPECT_EQ(service->registrations(), 1);
    EXPECT_EQ(service->unregistrations(), 1);
    EXPECT_TRUE(processes->invocations().empty());
    EXPECT_FALSE(std::filesystem::exists(agentFile().parent_path()));
}

// With the file left in place, turning off goes through the agent even though the service finds the application.
TEST_F(LoginItemTest, LeftoverAgentFileIsTurnedOffThroughTheAgent)
{
    leaveAgentFile();
    // Both sources say the item is on here, so the result shows which of them turning off goes to.
    service->setStatus(LoginServiceStatus::enabled);
    auto const model = makeModel();
    model->setLoginItemEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(agentFile()));
    EXPECT_EQ(service->unregistrations(), 0);
    EXPECT_EQ(*model->loginItemState, State::enabled) << "the service still opens it";
}

TEST_F(LoginItemTest, FailuresArePublishedAndTheStateIsReadAgain)
{
    struct Case {
        char const* name;
        void (*arrange)(LoginItemWorld&);
        bool enable;
        char const* errorStart;
        State state;
    };
    Case const cases[] {
        { "unregistration refused",
            [](LoginItemWorld& t) {
                t.service->setStatus(LoginServiceStatus::enabled);
                t.service->refuseUnregistration("busy");
            },
            false, "The login item could not be unregistered: busy", State::enabled },
        { "launchctl missing after the file is written",
            [](LoginItemWorld& t) {
                t.service->setStatus(LoginServiceStatus::notFound);
                // Has to be replaced before makeModel(), which hands the pointer on. The file is
                // written before launchctl is started, so the state read afterwards is enabled
                // despite the error.
                t.processes = std::make_shared<loginitem::ScriptedProcessLauncher>();
            },
            true, "The program could not be started: /bin/launchctl", State::enabled },
        { "agent folder cannot be made",
            [](LoginItemWorld& t) {
                t.service->refuseRegistration("denied");
                // A regular file named Library makes it impossible to create Library/LaunchAgents.
                // With registration refused as well, both routes fail and the state stays
                // disabled.
                files::atomicWrite(t.home / "Library", std::string_view("a file where the folder goes"));
            },
            true, "create", State::disabled },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LoginItemWorld fresh;
        c.arrange(fresh);
        auto const model = fresh.makeModel();
        model->setLoginItemEnabled(c.enable);
        // value() would throw on an empty optional, so a missing error ends the test here, along
        // with the cases still to come.
        ASSERT_TRUE(model->loginItemError->has_value());
        EXPECT_TRUE(model->loginItemError->value().starts_with(c.errorStart)) << model->loginItemError->value();
        EXPECT_EQ(*model->loginItemState, c.state);
    }
}

TEST(LoginItemStateTitle, EachStateHasItsCatalogKey)
{
    using Row = std::pair<State, char const*>;
    for (auto const& [state, key] :
        { Row { State::enabled, "settings.loginItem.enabled" }, Row { State::disabled, "settings.loginItem.disabled" },
            Row { State::requiresApproval, "settings.loginItem.requiresApproval" },
            Row { State::unavailable, "settings.loginItem.unavailable" } }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(titleKey(state), key);
        EXPECT_NE(title(state), key) << "the catalog has a text for it";
    }
}

} // namespace
} // namespace lumora
