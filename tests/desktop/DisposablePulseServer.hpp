#pragma once

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

namespace lumora::audio {

// A server of its own, whose sinks and life a test may end.
class DisposablePulseServer {
public:
    static constexpr std::chrono::seconds commandLimit { 20 };

    DisposablePulseServer()
    {
        auto const socket = folder_.path() / "native";
        {
            std::ofstream script(folder_.path() / "default.pa");
            script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n";
        }
        auto const root = folder_.path().string();
        test::ChildProcess server({ { "pulseaudio", "-n", "-F", (folder_.path() / "default.pa").string(),
                                        "--daemonize=yes", "--exit-idle-time=-1", "--log-level=0" },
            { { "HOME", root }, { "XDG_RUNTIME_DIR", root }, { "XDG_CONFIG_HOME", root },
                // Off the session bus, where the desktop's server already holds the name a server takes.
                { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus" } },
            false, false, std::nullopt, true });
        if (server.wait(commandLimit) != 0) {
            throw std::runtime_error("the disposable pulseaudio did not start");
        }
        std::ifstream pidFile(folder_.path() / "pulse" / "pid");
        if (!(pidFile >> pid_) || pid_ <= 0) {
            throw std::runtime_error("the disposable pulseaudio left no pid file");
        }
        address_ = "unix:" + socket.string();
    }
    ~DisposablePulseServer() { end(); }

    std::string const& address() const { return address_; }
    // Adds a null sink named "speaker", which becomes the default output; its module's index.
    std::string loadSpeaker()
    {
        test::ChildProcess load({ { "pactl", "load-module", "module-null-sink", "sink_name=speaker" },
            { { "PULSE_SERVER", address_ } }, false, true, std::nullopt });
        auto const index = load.readLine(commandLimit);
        if (load.wait(commandLimit) != 0 || !index) {
            throw std::runtime_error("pactl could not load a null sink");
        }
        return *index;
    }
    void unload(std::string const& module)
    {
        test::ChildProcess unload(
            { { "pactl", "unload-module", module }, { { "PULSE_SERVER", address_ } }, false, false, std::nullopt });
        ASSERT_EQ(unload.wait(commandLimit), 0);
    }
    // Stops or resumes the server's process: a server that answers nothing for a while.
    void freeze(bool frozen) { ::kill(pid_, frozen ? SIGSTOP : SIGCONT); }
    void end()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            pid_ = 0;
        }
    }

private:
    test::TemporaryFolder folder_ { "lumora-pulse" };
    pid_t pid_ = 0;
    std::string address_;
};

} // namespace lumora::audio
