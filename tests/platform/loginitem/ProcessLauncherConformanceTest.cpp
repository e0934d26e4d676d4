// One suite for every ProcessLauncher, so the double behaves as the real child processes do.
#include "platform/loginitem/LoginItemError.hpp"
#include "platform/loginitem/PosixProcessLauncher.hpp"
#include "platform/loginitem/ScriptedProcessLauncher.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace lumora::loginitem {
namespace {

// The real launcher needs no preparation, but its tests rely on the machine having /bin/true,
// /bin/false and /usr/bin/test.
struct PosixFactory {
    std::unique_ptr<ProcessLauncher> make() { return std::make_unique<PosixProcessLauncher>(); }
};

// The double with the few programs the suite runs, played as the system's own.
struct ScriptedLauncherFactory {
    std::unique_ptr<ProcessLauncher> make()
    {
        auto launcher = std::make_unique<ScriptedProcessLauncher>();
        launcher->install("/bin/true", 0);
        launcher->install("/bin/false", 1);
        // Plays only the string comparison of that program: three arguments with = in the middle
        // give 0 when the outer two are equal, anything else gives 1. The size is tested first so
        // that the indexes stay in range.
        launcher->install("/usr/bin/test", [](std::vector<std::string> const& arguments) {
            return arguments.size() == 3 && arguments[1] == "=" && arguments[0] == arguments[2] ? 0 : 1;
        });
        return launcher;
    }
};

template <typename Factory>
class ProcessLauncherConformance : public ::testing::Test {
protected:
    // The temporary factory is gone after this line, so a launcher must not refer back to the
    // factory that made it.
    std::unique_ptr<ProcessLauncher> launcher = Factory().make();
};

using LauncherImplementations = ::testing::Types<PosixFactory, ScriptedLauncherFactory>;
// Runs each typed test once per factory in the list above, so a new launcher joins the suite by
// adding its factory there.
TYPED_TEST_SUITE(ProcessLauncherConformance, LauncherImplementations);

TYPED_TEST(ProcessLauncherConformance, ReturnsTheExitStatus)
{
    EXPECT_EQ(this->launcher->run("/bin/true", {}), 0);
    EXPECT_EQ(this->launcher->run("/bin/false", {}), 1);
}

// A shell would split the first word, expand the variable and end the command at the semicolon.
TYPED_TEST(ProcessLauncherConformance, PassesEachArgumentUnchanged)
{
    std::string const word = "a b;$HOME 'c'";
    EXPECT_EQ(this->launcher->run("/usr/bin/test", { word, "=", word }), 0);
    // Shows that the 0 above came from a real comparison: the word and a differ, so the status is
    // 1.
    EXPECT_EQ(this->launcher->run("/usr/bin/test", { word, "=", "a" }), 1);
}

TYPED_TEST(ProcessLauncherConformance, ThrowsWhenTheProgramCannotStart)
{
    // The second name has no folder. A program called true is normally found through PATH, so this
    // case holds launchers to the path as given, without a search.
    for (auto const* program : { "/nonexistent/launchctl", "true" }) {
        SCOPED_TRACE(program);
        try {
            this->launcher->run(program, {});
            ADD_FAILURE() << "no LoginItemError thrown";
        } catch (LoginItemError const& error) {
            EXPECT_EQ(error.kind(), LoginItemError::Kind::launchFailed);
            // The message has to name the program, so that a reader of the error can tell which
            // launch failed.
            EXPECT_NE(std::string(error.what()).find(program), std::string::npos) << error.what();
        }
    }
}

TEST(ScriptedProcessLauncher, RecordsEveryRunStartedOrNot)
{
    ScriptedProcessLauncher launcher;
    launcher.install("/bin/launchctl", 5);
    EXPECT_EQ(launcher.run("/bin/launchctl", { "bootout", "gui/1000/x" }), 5);
    // A program that was not installed counts as one that cannot start. The run has to be noted
    // before the throw, or the second entry below would be missing.
    EXPECT_THROW(launcher.run("/bin/missing", { "a" }), LoginItemError);
    using Invocation = ScriptedProcessLauncher::Invocation;
    EXPECT_EQ(launcher.invocations(),
        (std::vector<Invocation> { { "/bin/launchctl", { "bootout", "gui/1000/x" } }, { "/bin/missing", { "a" } } }));
}

} // namespace
} // namespace lumora::loginitem
