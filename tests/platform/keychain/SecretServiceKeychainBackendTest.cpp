/*
 * Checks the choice between the Secret Service store and the file store, and runs the Secret
 * Service cases against a real daemon outside the user's session. One test starts this same
 * executable again under dbus-run-session, with an environment variable as the marker that tells
 * the two runs apart; tests that fit only one of the runs read it and skip. The exit code and the
 * printed output are all that the inner run hands back to the outer one. The remaining tests call
 * the chooser directly, with a forced answer or with the bus address pointed at a missing socket.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "platform/keychain/FileKeychainBackend.hpp"
#include "platform/keychain/KeychainStoreChoice.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::keychain {
namespace {

namespace fs = std::filesystem;

constexpr char const* privateBusVariable = "LUMORA_TEST_PRIVATE_SECRET_SERVICE";

// Only the presence of the variable counts, so an empty value marks the inner run too.
bool insidePrivateBus() { return std::getenv(privateBusVariable) != nullptr; }

bool toolInstalled(std::string const& name)
{
    char const* path = std::getenv("PATH");
    // An unset PATH falls back to two usual folders, while a set but empty PATH yields no folder
    // at all and so finds nothing.
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // With the error code overload, a folder that cannot be examined counts as not holding the
        // tool instead of throwing.
        std::error_code error;
        if (!folder.empty() && fs::exists(fs::path(folder) / name, error)) {
            return true;
        }
    }
    return false;
}

struct ShellRun {
    // Stays -1 when the shell could not be started and is set to -1 when a signal ended it, so
    // neither case passes for success.
    int exitCode = -1;
    std::string output; // standard output and error together
};

ShellRun runShell(std::string const& command)
{
    ShellRun run;
    // popen hands over standard output only, so the redirection is added to the command. It binds
    // to the last command of a list, which is enough here because the callers pass a single
    // command.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    // Everything is read before pclose, so a command with much output is neither stuck on a full
    // pipe nor cut off.
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, read);
    }
    int const status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string singleQuoted(std::string const& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so it closes the string, adds an
        // escaped quote and opens a new string: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs this test program's Secret Service cases again inside a private session bus with its own unlocked
// gnome-keyring whose files live in a temporary folder, so the user's keychain is never touched; the bus and
// the daemon end with the run.
TEST(SecretServiceKeychainBackend, PassesTheConformanceSuiteUnderAPrivateSessionBus)
{
    if (insidePrivateBus()) {
        GTEST_SKIP() << "this is the run inside the private bus";
    }
    if (!toolInstalled("dbus-run-session") || !toolInstalled("gnome-keyring-daemon")) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed (scripts/bootstrap installs them): "
                        "the Secret Service backend is not exercised";
    }
    // The tools may be installed where a bus still cannot start, so a trial run of true turns that
    // case into a skip instead of a failure.
    if (auto const probe = runShell("dbus-run-session -- true"); probe.exitCode != 0) {
        GTEST_SKIP() << "no private session bus can be started: " << probe.output;
    }
    // The daemon keeps its keyring files and socket under these: a folder of the test, never the user's.
    test::TemporaryFolder home;
    // Resolved in this process, because in the shell started below the same link would name the
    // shell.
    auto const self = fs::read_symlink("/proc/self/exe");
    // The daemon reads the unlock password from standard input. exec then replaces the shell with
    // the test program, whose exit code becomes the shell's own; $0 is the first word after the sh
    // -c script, which is the program path appended below.
    auto const inner = "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
                       "exec \"$0\" --gtest_filter='SecretService/*:SecretServiceInPrivateBus.*'";
    // The outer run may be one shard of this program: the inner run picks its cases by name, from all of them.
    auto const run = runShell(std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ") + privateBusVariable
        + "=1 XDG_DATA_HOME=" + singleQuoted((home / "data").string())
        + " XDG_RUNTIME_DIR=" + singleQuoted(home.path().string()) + " dbus-run-session -- sh -c " + singleQuoted(inner)
        + " " + singleQuoted(self.string()));

    EXPECT_EQ(run.exitCode, 0) << run.output;
    // By default gtest exits with 0 even when the filter matches nothing or the cases are skipped,
    // so the OK line of each expected case is looked for as well.
    for (auto const* name : { "SecretService/KeychainConformance.ItemLifecycle/secretService",
             "SecretService/KeychainConformance.ItemsAreKeyedByServiceAndAccount/secretService",
             "SecretServiceInPrivateBus.IsOfferedAndChosen" }) {
        EXPECT_NE(run.output.find(std::string("[       OK ] ") + name), std::string::npos) << name << "\n"
                                                                                           << run.output;
    }
}

TEST(SecretServiceInPrivateBus, IsOfferedAndChosen)
{
    if (!insidePrivateBus()) {
        GTEST_SKIP() << "runs inside the private bus only";
    }
    test::TemporaryFolder folder;
    EXPECT_TRUE(SecretServiceKeychainBackend::isAvailable());
    // Without a second argument the outcome depends on the bus; the test below fixes it by passing
    // true or false.
    auto const choice = KeychainStoreChoice::choose(folder.path());
    EXPECT_EQ(choice.kind, KeychainStoreChoice::Kind::secretService);
    EXPECT_NE(std::dynamic_pointer_cast<SecretServiceKeychainBackend>(choice.backend), nullptr);
}

TEST(KeychainStoreChoice, WithoutASecretServiceTheFileStoreIsUsed)
{
    test::TemporaryFolder folder;
    auto const file = KeychainStoreChoice::choose(folder.path(), false);
    EXPECT_EQ(file.kind, KeychainStoreChoice::Kind::file);
    auto const backend = std::dynamic_pointer_cast<FileKeychainBackend>(file.backend);
    // The cast gives null for another backend type, and the assertion ends the test before the
    // pointer is used.
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->fileURL(), folder / "Keychain" / "items.json");
    EXPECT_NE(file.description().find("owner-only file"), std::string_view::npos);

    // This test also runs without a private bus, so building the backend must not depend on a
    // daemon being there.
    auto const service = KeychainStoreChoice::choose(folder.path(), true);
    EXPECT_EQ(service.kind, KeychainStoreChoice::Kind::secretService);
    EXPECT_NE(std::dynamic_pointer_cast<SecretServiceKeychainBackend>(service.backend), nullptr);
}

TEST(KeychainStoreChoice, AnUnreachableSessionBusOffersNoSecretService)
{
    if (insidePrivateBus()) {
        GTEST_SKIP() << "the bus of this run is reachable";
    }
    test::TemporaryFolder folder;
    char const* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer from getenv. An empty optional keeps
    // an unset variable apart from an empty one.
    std::optional<std::string> const saved = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);

    // Both answers are taken while the address is changed and checked after it is restored, so the
    // false address lasts for these two calls only.
    bool const available = SecretServiceKeychainBackend::isAvailable();
    auto const choice = KeychainStoreChoice::choose(folder.path());

    if (saved) {
        setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    EXPECT_FALSE(available);
    EXPECT_EQ(choice.kind, KeychainStoreChoice::Kind::file);
}

} // namespace
} // namespace lumora::keychain
