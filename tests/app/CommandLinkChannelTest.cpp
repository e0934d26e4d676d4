/*
 * Checks how a link reaches a running instance over a Unix socket, and which links are turned
 * away. The fixture runs a real channel beside the test; tests reach it through handOver(), or
 * through a bare connection that can send an oversize line or stop halfway. Delivered links are
 * gathered in `links` under a mutex and read back with waitForLinks(). The channel's clock moves
 * only when a test advances it, so deadlines pass on demand. Several tests end with a good link,
 * which shows both that the channel still serves and that nothing refused was delivered before it.
 * The table at the end checks the text rule without a socket.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/CommandLinkChannel.hpp"
#include "app/OrvalinCommandLink.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WatchedClock.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Gives a connected socket that the caller must close, or -1 when nobody accepts connections at
// `path`.
int connectTo(std::filesystem::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies one byte less than the field holds: the address starts zeroed, so the path always
    // ends in a NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The channel with its loop on its own thread, as in the application; links arrive in `links`.
class CommandLinkSocket : public testing::Test {
protected:
    ~CommandLinkSocket() override
    {
        // The channel holds a callback into this fixture and was given `main`, so it goes while
        // both are whole. The loop is then stopped before the members that the callback uses are
        // destroyed.
        channel.reset();
        main.stop();
    }

    // Returns nothing because ASSERT_NE needs a void function: on failure it leaves listen()
    // before the loop starts.
    void listen()
    {
        channel = CommandLinkChannel::listen(socketPath, main, clock, [this](std::string const& link) {
            {
                std::lock_guard lock(mutex);
                links.push_back(link);
            }
            arrived.notify_all();
        });
        ASSERT_NE(channel, nullptr);
        main.start();
    }

    // Gives a copy of all links received so far, made under the lock. After a timeout the list is
    // short, and the caller's comparison fails on it.
    std::vector<std::string> waitForLinks(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // Bounded only so that a channel that never delivers fails the test instead of hanging the suite.
        arrived.wait_for(lock, 60s, [&] { return links.size() >= count; });
        return links;
    }

    test::TemporaryFolder folder;
    // Built from `folder`, so it must be declared after it. The "lumora" folder does not exist
    // yet, so these tests also expect listen() to create it.
    std::filesystem::path socketPath = folder.path() / "lumora" / "command.sock";
    test::WatchedClock clock; // the channel's only
    // Separate from `clock`, so advancing the channel's deadline does not move the loop's time.
    ManualClock loopClock;
    MainExecutor main { loopClock };
    std::mutex mutex; // guards: links
    std::condition_variable arrived;
    std::vector<std::string> links;
    std::unique_ptr<CommandLinkChannel> channel;
};

TEST_F(CommandLinkSocket, HandsALinkToTheRunningInstanceAndKeepsASecondListenerOut)
{
    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, "lumora://dictate"), CommandLinkChannel::HandOver::noInstance);
    listen();
    // This second listener ignores its links. Had it taken the socket over, the link below would
    // never reach `links`.
    EXPECT_EQ(CommandLinkChannel::listen(socketPath, main, clock, [](std::string const&) {}), nullptr);
    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, "lumora://dictate"), CommandLinkChannel::HandOver::delivered);
    EXPECT_EQ(waitForLinks(1), std::vector<std::string> { "lumora://dictate" });
}

TEST_F(CommandLinkSocket, ReplacesTheStaleSocketOfAnInstanceThatEnded)
{
    std::filesystem::create_directories(socketPath.parent_path());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    int const stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind() creates the socket file, and closing the descriptor does not remove it. A later
    // bind() to the same path fails while the file is there, so listen() has to clear it away
    // first.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr const*>(&address), sizeof(address)), 0);
    ::close(stale); // the file stays, nobody listens
    ASSERT_TRUE(std::filesystem::exists(socketPath));

    listen();
    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, "lumora://scratchpad"), CommandLinkChannel::HandOver::delivered);
    EXPECT_EQ(waitForLinks(1), std::vector<std::string> { "lumora://scratchpad" });
}

TEST_F(CommandLinkSocket, ALinkOverTheSizeLimitIsRefusedOnBothSides)
{
    listen();
    // The part before the x's is 17 bytes long, so the link is 17 bytes over the limit.
    std::string const oversize = "lumora://dictate?" + std::string(CommandLinkChannel::maximumLinkBytes, 'x');
    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, oversize), CommandLinkChannel::HandOver::refused);

    // A peer that writes it anyway is dropped; the next link still arrives.
    int const peer = connectTo(socketPath);
    ASSERT_GE(peer, 0);
    auto const line = oversize + "\n";
    ASSERT_EQ(::send(peer, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    char byte = 0;
    // Blocks until the channel ends the connection: 0 is an orderly close, -1 a reset, and either
    // will do.
    EXPECT_LE(::recv(peer, &byte, 1, 0), 0); // closed by the channel
    ::close(peer);
    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, "lumora://copy-last"), CommandLinkChannel::HandOver::delivered);
    EXPECT_EQ(waitForLinks(1), std::vector<std::string> { "lumora://copy-last" });
}

TEST_F(CommandLinkSocket, ASlowPeerHasOneDeadlineForItsWholeLine)
{
    listen();
    int const slow = connectTo(socketPath);
    ASSERT_GE(slow, 0);
    ASSERT_EQ(::send(slow, "lumora://scr", 12, MSG_NOSIGNAL), 12);
    // Without this wait the clock could move before the deadline is set. The deadline would then
    // count from the later time and not pass.
    clock.waitForReads(); // the channel took the connection and started its deadline
    clock.advance(CommandLinkChannel::defaultDeadline + 1ms);
    // Every byte came in good time after the one before, but the line as a whole is late: the channel may already
    // have closed the connection, so the rest of the line may not even be taken.
    auto const sent = ::send(slow, "atchpad\n", 8, MSG_NOSIGNAL);
    // MSG_NOSIGNAL makes a send to a closed connection return an error instead of ending the test
    // program with SIGPIPE.
    EXPECT_TRUE(sent == 8 || sent < 0) << sent;
    char byte = 0;
    EXPECT_LE(::recv(slow, &byte, 1, 0), 0);
    ::close(slow);

    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, "lumora://dictate"), CommandLinkChannel::HandOver::delivered);
    EXPECT_EQ(waitForLinks(1), std::vector<std::string> { "lumora://dictate" });
}

TEST_F(CommandLinkSocket, SlowPeersDelayNoOtherLink)
{
    listen();
    std::vector<int> slowPeers;
    for (int i = 0; i < 20; ++i) {
        int const peer = connectTo(socketPath);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(::send(peer, "lumora://dic", 12, MSG_NOSIGNAL), 12);
        slowPeers.push_back(peer);
    }

    // No time passes on the channel's clock: the link must not wait for any slow peer's deadline.
    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, "lumora://copy-last"), CommandLinkChannel::HandOver::delivered);
    EXPECT_EQ(waitForLinks(1), std::vector<std::string> { "lumora://copy-last" });

    // Each slow peer still has its own deadline: once past it, its line no longer counts.
    clock.advance(CommandLinkChannel::defaultDeadline + 1ms);
    for (int peer : slowPeers) {
        (void)::send(peer, "tate\n", 5, MSG_NOSIGNAL);
        char byte = 0;
        EXPECT_LE(::recv(peer, &byte, 1, 0), 0);
        ::close(peer);
    }
    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, "lumora://scratchpad"), CommandLinkChannel::HandOver::delivered);
    EXPECT_EQ(waitForLinks(2), (std::vector<std::string> { "lumora://copy-last", "lumora://scratchpad" }));
}

TEST_F(CommandLinkSocket, LinesWithUnsafeTextAreRefused)
{
    listen();
    // The length 18 is given because a string built from the bare literal would stop at the NUL.
    // In the second line \xC3 opens a two-byte UTF-8 sequence, which \x28, an opening parenthesis,
    // cannot continue. The third holds U+202E, the right-to-left override.
    for (auto const& line : { std::string("lumora://dictate\0x", 18), std::string("lumora://dictate?q=\xC3\x28"),
             std::string("lumora://auth?next=\xE2\x80\xAEtxt.exe") }) {
        int const peer = connectTo(socketPath);
        ASSERT_GE(peer, 0);
        auto const sent = line + "\n";
        ASSERT_EQ(::send(peer, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
        char byte = 0;
        EXPECT_LE(::recv(peer, &byte, 1, 0), 0); // closed by the channel
        ::close(peer);
    }
    EXPECT_EQ(CommandLinkChannel::handOver(socketPath, "lumora://dictate"), CommandLinkChannel::HandOver::delivered);
    EXPECT_EQ(waitForLinks(1), std::vector<std::string> { "lumora://dictate" });
}

// `link` is a std::string rather than a char pointer so that it can carry a NUL.
struct LinkTextCase {
    char const* name;
    std::string link;
    bool safe;
};

class OrvalinCommandLinkText : public testing::TestWithParam<LinkTextCase> { };

TEST_P(OrvalinCommandLinkText, RefusesNulIllFormedUtf8AndDirectionControls)
{
    EXPECT_EQ(OrvalinCommandLink::isSafeText(GetParam().link), GetParam().safe);
}

// The same faults appear raw and percent-escaped, so the check must also judge the decoded text.
// %C0%AF is an overlong form of "/", and %E2%81%A7 is U+2067, the right-to-left isolate. Hebrew
// letters pass: right-to-left text is allowed, its direction controls are not. "evil" stands in a
// literal of its own because its "e" would otherwise be read as part of the \xAE escape.
INSTANTIATE_TEST_SUITE_P(Links, OrvalinCommandLinkText,
    testing::Values(LinkTextCase { "Plain", "lumora://dictate", true },
        LinkTextCase { "AccentedValue", "lumora://auth?name=Ren%C3%A9e&next=caf\xC3\xA9", true },
        LinkTextCase { "HebrewValue", "lumora://invite?team=%D7%A6%D7%95%D7%95%D7%AA", true },
        LinkTextCase { "RawNul", std::string("lumora://dictate\0", 17), false },
        LinkTextCase { "EscapedNul", "lumora://auth?code=ab%00cd", false },
        LinkTextCase { "RawIllFormed", "lumora://auth?code=\xC3\x28", false },
        LinkTextCase { "EscapedIllFormed", "lumora://auth?code=%C3%28", false },
        LinkTextCase { "EscapedOverlong", "lumora://auth?code=%C0%AF", false },
        LinkTextCase { "RawRightToLeftOverride",
            "lumora://invite?team=\xE2\x80\xAE"
            "evil",
            false },
        LinkTextCase { "EscapedRightToLeftOverride", "lumora://invite?team=%E2%80%AEevil", false },
        LinkTextCase { "EscapedRightToLeftIsolate", "lumora://invite?team=%E2%81%A7evil", false }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
