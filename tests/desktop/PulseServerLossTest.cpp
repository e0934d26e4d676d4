// A sound server that stops answering, and one that goes away and comes back: a PulseAudio server of the test's own,
// paused with SIGSTOP and killed and started again on the same socket while the application's connection lives.
#include "app/AudioPlatform.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationAudioSession.hpp"
#include "audio/DictationAudioSessionError.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/PulseAudioEngine.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "runtime/Clock.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;
constexpr auto patience = 20s; // only a wait without a bound takes this long

// A PulseAudio server with a tone microphone, on a socket that stays the same across restarts.
class PrivateSoundServer {
public:
    PrivateSoundServer()
    {
        test::requireProgram("pulseaudio", "pulseaudio");
        std::ofstream script(root() / "default.pa");
        script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket().string() << "\n"
               << "load-module module-sine-source source_name=tone_mic rate=48000 frequency=440\n"
               << "set-default-source tone_mic\n";
    }
    ~PrivateSoundServer() { stop(); }

    std::string address() const { return "unix:" + socket().string(); }

    void start()
    {
        test::ChildProcess server({ { "pulseaudio", "-n", "-F", (root() / "default.pa").string(), "--daemonize=yes",
                                        "--exit-idle-time=-1", "--log-level=0" },
            // Off the session's bus, where the desktop's own server holds the server's name once a test has
            // reached it.
            { { "HOME", root().string() }, { "XDG_RUNTIME_DIR", root().string() },
                { "XDG_CONFIG_HOME", root().string() }, { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent" },
                { "PULSE_SERVER", address() } },
            false, false, std::nullopt, true });
        if (server.wait(patience) != 0) {
            throw std::runtime_error("pulseaudio did not start");
        }
        std::ifstream pidFile(root() / "pulse" / "pid");
        pid_t pid = 0;
        if (!(pidFile >> pid) || pid <= 0) {
            throw std::runtime_error("pulseaudio left no pid file");
        }
        pid_ = pid;
    }
    void pause() { ::kill(*pid_, SIGSTOP); }
    void resume() { ::kill(*pid_, SIGCONT); }
    // Killed and waited for, so that the socket is free for the next start.
    void stop()
    {
        if (!pid_) {
            return;
        }
        int const pidfd = int(::syscall(SYS_pidfd_open, *pid_, 0));
        ::kill(*pid_, SIGCONT);
        ::kill(*pid_, SIGKILL);
        if (pidfd >= 0) {
            pollWhileAlive(pidfd);
            ::close(pidfd);
        }
        std::filesystem::remove(socket());
        std::filesystem::remove(root() / "pulse" / "pid");
        pid_.reset();
    }

private:
    static void pollWhileAlive(int pidfd)
    {
        pollfd ended { pidfd, POLLIN, 0 };
        ::poll(&ended, 1, int(std::chrono::milliseconds(patience).count()));
    }
    std::filesystem::path root() const { return folder_.path(); }
    std::filesystem::path socket() const { return root() / "native"; }

    test::TemporaryFolder folder_ { "lumora-pulse" };
    std::optional<pid_t> pid_;
};

class SoundServerLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        hardware = audio::PulseAudioHardware::connect(server.address());
        ASSERT_TRUE(hardware);
        ASSERT_TRUE(hardware->deviceIDs().has_value());
    }

    // The call on a thread of its own, so that a wait without a bound fails the test instead of hanging it.
    template <typename Call>
    auto answered(Call call) -> std::optional<decltype(call())>
    {
        auto answer = std::async(std::launch::async, std::move(call));
        if (answer.wait_for(patience) != std::future_status::ready) {
            ADD_FAILURE() << "the call waited for the server without a bound";
            answer.wait(); // the server is resumed by the test's end at the latest
            return std::nullopt;
        }
        return answer.get();
    }

    // Starts and stops a capture; the error's kind when the start fails.
    std::optional<DictationAudioSessionError::Kind> captureFails()
    {
        DictationAudioSession session({ [this] { return std::make_unique<audio::PulseAudioEngine>(hardware); },
            *hardware, screens, clock, nullptr, nullptr });
        try {
            session.start({}, {}, [](DictationAudioFrame const&) {});
        } catch (DictationAudioSessionError const& error) {
            return error.kind();
        }
        session.stop();
        return std::nullopt;
    }

    PrivateSoundServer server;
    std::shared_ptr<audio::PulseAudioHardware> hardware;
    audio::InMemoryAudioHardware screens;
    ManualClock clock;
};

TEST_F(SoundServerLoss, AServerThatStopsAnsweringCostsABoundedWaitAndIsToldPlainly)
{
    server.pause();

    auto const devices = answered([this] { return hardware->deviceIDs(); });
    ASSERT_TRUE(devices.has_value());
    EXPECT_EQ(*devices, std::nullopt) << "no answer in time is no list";
    EXPECT_EQ(answered([this] { return hardware->isServerReachable(); }), false);
    auto const failure = answered([this] { return captureFails(); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, DictationAudioSessionError::Kind::soundServerUnreachable);

    server.resume();
    // The resumed server first works through what it was sent meanwhile.
    auto const deadline = std::chrono::steady_clock::now() + patience;
    while (!hardware->deviceIDs() && std::chrono::steady_clock::now() < deadline) { }
    EXPECT_TRUE(hardware->deviceIDs().has_value()) << "the same connection answers again";
    EXPECT_EQ(captureFails(), std::nullopt);
}

TEST_F(SoundServerLoss, AServerThatComesBackIsConnectedToAgain)
{
    server.stop();
    EXPECT_FALSE(hardware->isServerReachable());
    EXPECT_EQ(captureFails(), DictationAudioSessionError::Kind::soundServerUnreachable);

    server.start();
    EXPECT_TRUE(hardware->isServerReachable());
    EXPECT_TRUE(hardware->deviceIDs().has_value());
    EXPECT_EQ(captureFails(), std::nullopt) << "a dictation captures again without a restart of the application";
}

// Lumora started before the desktop's sound server: a dictation is refused as having no sound server, not as having
// a microphone it cannot convert, and the first capture after the server starts records, without a restart.
TEST(SoundServerAtLaunch, NoServerIsToldPlainlyAndOneStartedLaterIsUsed)
{
    PrivateSoundServer server;
    // The desktop's server, as the environment names it, for as long as the application runs.
    struct NamedServer {
        std::optional<std::string> earlier;
        explicit NamedServer(std::string const& address)
        {
            if (char const* const value = std::getenv("PULSE_SERVER")) {
                earlier = value;
            }
            ::setenv("PULSE_SERVER", address.c_str(), 1);
        }
        ~NamedServer()
        {
            if (earlier) {
                ::setenv("PULSE_SERVER", earlier->c_str(), 1);
            } else {
                ::unsetenv("PULSE_SERVER");
            }
        }
    } const named { server.address() };
    auto const platform = AudioPlatform::thisDesktop();
    ManualClock clock;
    auto const capture = [&]() -> std::optional<DictationAudioSessionError> {
        DictationAudioSession session(
            { platform.makeEngine, *platform.hardware, *platform.screens, clock, nullptr, nullptr });
        try {
            session.start({}, {}, [](DictationAudioFrame const&) {});
        } catch (DictationAudioSessionError const& error) {
            return error;
        }
        session.stop();
        return std::nullopt;
    };

    EXPECT_FALSE(platform.hardware->isServerReachable());
    auto const refused = capture();
    ASSERT_TRUE(refused.has_value()) << "no server, no capture";
    EXPECT_EQ(refused->kind(), DictationAudioSessionError::Kind::soundServerUnreachable);
    EXPECT_EQ(std::string(refused->what()), localizedText("error.audio.soundServerUnreachable", uiLanguageCode()));

    server.start();
    EXPECT_TRUE(platform.hardware->isServerReachable());
    EXPECT_FALSE(capture().has_value()) << "the server that started later records";
}

} // namespace
} // namespace lumora
