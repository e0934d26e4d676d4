#pragma once

#include "support/ChildProcess.hpp"

#include <chrono>
#include <stdexcept>
#include <string>

namespace lumora::test {

// A null sink "speaker" loaded on a sound server and made its default output, unloaded again at the end: where the
// system audio of a meeting comes from. Throws std::runtime_error when the server refuses either step.
class DefaultSpeakerSink {
public:
    explicit DefaultSpeakerSink(std::string address)
        : address_(std::move(address))
    {
        using namespace std::chrono_literals;
        ChildProcess load({ { "pactl", "load-module", "module-null-sink", "sink_name=speaker" },
            { { "PULSE_SERVER", address_ } }, false, true, std::nullopt });
        auto const module = load.readLine(20s);
        if (load.wait(20s) != 0 || !module) {
            throw std::runtime_error("the sound server did not load the speaker sink");
        }
        module_ = *module;
        ChildProcess makeDefault({ { "pactl", "set-default-sink", "speaker" }, { { "PULSE_SERVER", address_ } }, false,
            false, std::nullopt });
        if (makeDefault.wait(20s) != 0) {
            throw std::runtime_error("the speaker sink did not become the default output");
        }
    }
    ~DefaultSpeakerSink()
    {
        using namespace std::chrono_literals;
        ChildProcess unload(
            { { "pactl", "unload-module", module_ }, { { "PULSE_SERVER", address_ } }, false, false, std::nullopt });
        (void)unload.wait(20s);
    }
    DefaultSpeakerSink(DefaultSpeakerSink const&) = delete;
    DefaultSpeakerSink& operator=(DefaultSpeakerSink const&) = delete;

private:
    std::string address_;
    std::string module_;
};

} // namespace lumora::test
