/*
 * Starts real system programs and checks how they end, what they inherit and how bytes cross their
 * pipes. A test launches a child, takes the pipe ends it needs, and then reads or writes against a
 * deadline, so that a stuck pipe ends in an outcome instead of a hang. Exit results pair a number
 * with a reason, because an exit status and a signal number could otherwise be confused. The last
 * test puts a drain on a child's output to show that collecting can stop although the pipe never
 * reaches its end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/ChildProcess.hpp"
#include "platform/process/PipeDrain.hpp"
#include "platform/process/PipeIO.hpp"
#include "platform/process/ProcessError.hpp"

namespace lumora::process {
namespace {

using namespace std::chrono_literals;

// The script travels as one argument after -c, so the shell alone splits and expands it. The
// streams are left at their default, pipes of the child's own.
std::unique_ptr<ChildProcess> shell(std::string const& script)
{
    return ChildProcess::launch("/bin/sh", { "-c", script });
}

struct ExitCase {
    char const* name;
    std::string script;
    // The number is an exit status or a signal number, depending on the reason: 3 with exit, 9
    // with uncaughtSignal.
    ProcessExit expected;
};

class ChildProcessExit : public ::testing::TestWithParam<ExitCase> { };

TEST_P(ChildProcessExit, ReportsStatusAndReason)
{
    auto const child = shell(GetParam().script);
    EXPECT_EQ(child->waitForExit(), GetParam().expected);
    EXPECT_FALSE(child->isRunning());
    // The result must stay readable after the wait that first returned it.
    EXPECT_EQ(child->exit(), GetParam().expected);
}

// In the third script $$ is the shell's own process id, so the shell kills itself. The case names
// become part of the test names, which googletest wants free of spaces.
INSTANTIATE_TEST_SUITE_P(Process, ChildProcessExit,
    ::testing::Values(ExitCase { "Status0", "exit 0", { 0, TerminationReason::exit } },
        ExitCase { "Status3", "exit 3", { 3, TerminationReason::exit } },
        ExitCase { "KilledBySignal9", "kill -9 $$", { 9, TerminationReason::uncaughtSignal } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ChildProcess, AMissingProgramIsALaunchFailure)
{
    // The failure must come out of launch itself, not later as an exit status of a child that
    // never ran the program.
    try {
        ChildProcess::launch("/nonexistent/lumora-whisper", {});
        ADD_FAILURE() << "launched";
    } catch (ProcessError const& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::launchFailed);
        EXPECT_NE(error.detail().find("No such file"), std::string::npos) << error.detail();
    }
}

TEST(ChildProcess, ArgumentsReachTheProgramWithoutAShell)
{
    // A shell would change each of these: squeeze the double space, expand $HOME, end the command
    // at the semicolon and replace the star with file names.
    auto child = ChildProcess::launch("/bin/echo", { "a  b", "$HOME;", "*" });
    std::string const expected = "a  b $HOME; *\n";
    // Sized to the expected line, since readExactly fills the whole buffer: 4 + 1 + 6 + 1 + 1
    // characters and the newline make 14.
    std::vector<std::uint8_t> line(expected.size());
    auto const output = child->takeOutput();
    EXPECT_EQ(readExactly(output.get(), line, deadlineAfter(20s)).kind, PipeOutcome::Kind::complete);
    EXPECT_EQ(std::string(line.begin(), line.end()), expected);
    EXPECT_EQ(child->waitForExit(), (ProcessExit { 0, TerminationReason::exit }));
}

TEST(ChildProcess, TerminateThenKillAProgramThatIgnoresTermination)
{
    auto const child = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    auto const output = child->takeOutput();
    std::vector<std::uint8_t> ready(6);
    // The script prints this line (five letters and a newline) after setting its trap. Without
    // waiting for it, the signal could arrive first and end the shell.
    ASSERT_EQ(readExactly(output.get(), ready, deadlineAfter(20s)).kind, PipeOutcome::Kind::complete);
    child->terminate();
    // An empty result means that the child was still running when the time was up.
    EXPECT_EQ(child->waitForExit(200ms), std::nullopt);
    child->kill();
    EXPECT_EQ(child->waitForExit(), (ProcessExit { SIGKILL, TerminationReason::uncaughtSignal }));
    EXPECT_NO_THROW(child->terminate()) << "signals after the end go nowhere";
}

// The launching thread blocks SIGTERM (as a writer blocks SIGPIPE): the child must not inherit the mask.
TEST(ChildProcess, ChildStartsWithNoBlockedSignals)
{
    sigset_t terminate, previous;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, &previous);
    auto const child = ChildProcess::launch("/bin/sleep", { "30" });
    // The mask is restored once the child exists, so only the launch happens with SIGTERM blocked.
    // Had the child inherited that, the signal would stay pending and sleep would end normally
    // after its 30 seconds.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    child->terminate();
    EXPECT_EQ(child->waitForExit(), (ProcessExit { SIGTERM, TerminationReason::uncaughtSignal }));
}

// The child's standard error leads to the very file ours does when inherited, to a pipe of its own otherwise.
TEST(ChildProcess, InheritedStreamsAreThisProcesssOwn)
{
    auto const ours = std::filesystem::read_symlink("/proc/self/fd/2").string();
    // The shell compares the target of its own descriptor 2 with ours and exits with 0 if they are
    // equal, 1 if not. The same script therefore serves both launches below with opposite results.
    std::string const sameError = "[ \"$(readlink /proc/$$/fd/2)\" = '" + ours + "' ]";
    auto const inherited = ChildProcess::launch("/bin/sh", { "-c", sameError }, StandardStreams::inherited);
    EXPECT_EQ(inherited->waitForExit(), (ProcessExit { 0, TerminationReason::exit }));
    // With inherited streams there is no pipe to hand over, so the end taken is closed.
    EXPECT_FALSE(inherited->takeError().isOpen());
    EXPECT_EQ(shell(sameError)->waitForExit(), (ProcessExit { 1, TerminationReason::exit }));
}

TEST(PipeIO, WritingToAnEndedReaderFailsWithoutKillingTheWriter)
{
    auto const child = ChildProcess::launch("/bin/true", {});
    auto const input = child->takeInput();
    // The reader must be gone before the write starts. Otherwise the pipe could accept some bytes
    // first.
    child->waitForExit();
    std::vector<std::uint8_t> const bytes(200'000, 7);
    auto const outcome = writeAll(input.get(), bytes, deadlineAfter(20s));
    EXPECT_EQ(outcome.kind, PipeOutcome::Kind::failed);
    EXPECT_EQ(outcome.error, EPIPE);
    sigset_t pending;
    // A SIGPIPE raised while blocked stays pending and would strike when unblocked, so the writer
    // has to consume it before returning.
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the signal was taken back";
}

TEST(PipeIO, PiecesArriveAsOneStreamInOrder)
{
    auto child = ChildProcess::launch("/bin/cat", {});
    auto input = child->takeInput();
    auto const output = child->takeOutput();
    std::vector<std::uint8_t> const head { 'h', 'e', 'a', 'd' };
    std::vector<std::uint8_t> body(300'000);
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A period of 251 does not divide the usual block sizes: 4096 bytes further on, the
        // pattern is shifted by 80, so a lost or swapped block shows.
        body[i] = static_cast<std::uint8_t>(i % 251);
    }
    // The empty piece in the middle must neither end the write nor count as a failure.
    std::span<std::uint8_t const> const pieces[] { head, {}, body };
    std::vector<std::uint8_t> echoed(head.size() + body.size());
    // Reads at the same time as the write below. The data is larger than the pipes hold by
    // default, so without a reader cat would block on its output, stop reading, and leave the
    // writer waiting until its deadline.
    std::thread reader([&] { readExactly(output.get(), echoed, deadlineAfter(20s)); });
    EXPECT_EQ(writeAll(input.get(), pieces, deadlineAfter(20s)).kind, PipeOutcome::Kind::complete);
    input.close();
    reader.join();
    EXPECT_TRUE(std::equal(head.begin(), head.end(), echoed.begin()));
    EXPECT_TRUE(std::equal(body.begin(), body.end(), echoed.begin() + 4));
}

TEST(PipeIO, WaitsEndAtTheDeadline)
{
    // Sleep neither reads its input nor writes any output, so both directions can end only by the
    // deadline.
    auto const child = ChildProcess::launch("/bin/sleep", { "30" });
    auto const input = child->takeInput();
    auto const output = child->takeOutput();
    std::vector<std::uint8_t> const bytes(1'000'000, 7);
    auto const written = writeAll(input.get(), bytes, deadlineAfter(100ms));
    EXPECT_EQ(written.kind, PipeOutcome::Kind::timedOut);
    EXPECT_GT(written.transferred, 0u) << "the pipe took what it holds";
    std::vector<std::uint8_t> reply(4);
    EXPECT_EQ(readExactly(output.get(), reply, deadlineAfter(100ms)).kind, PipeOutcome::Kind::timedOut);
}

TEST(PipeDrain, CollectsEverythingAndStopsEvenWhileAGrandchildHoldsThePipe)
{
    std::string collected;
    std::mutex mutex;
    // The drained text is written before the shell exits, but the background sleep inherits
    // standard output and keeps its write end open. Its standard error is redirected so that it
    // holds only the one pipe.
    auto const child = shell("head -c 300000 /dev/zero | tr '\\0' x; sleep 5 2>/dev/null & exit 0");
    {
        PipeDrain drain(child->takeOutput(), [&](std::span<std::uint8_t const> bytes) {
            std::lock_guard lock(mutex);
            collected.append(bytes.begin(), bytes.end());
        });
        // The shell can finish only if the drain is already reading, because 300,000 bytes do not
        // fit in a pipe of default size.
        EXPECT_EQ(child->waitForExit(), (ProcessExit { 0, TerminationReason::exit }));
        EXPECT_FALSE(drain.waitForEnd(100ms)) << "the sleeping grandchild keeps the pipe open";
        // Takes what is still in the pipe without waiting for its end. The scope then destroys the
        // drain before the text is compared.
        drain.drainAvailable();
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(collected, std::string(300'000, 'x'));
}

} // namespace
} // namespace lumora::process
