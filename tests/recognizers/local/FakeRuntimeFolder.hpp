#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "support/FakeWhisperRuntimeReply.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::test {

// An installation of these two files as they are now, with no manifest.
inline LocalWhisperModelManager::Installation installationOf(
    std::filesystem::path const& runtime, std::filesystem::path const& model)
{
    using FileIdentity = LocalWhisperModelManager::FileIdentity;
    return { {}, runtime, model, FileIdentity::of(runtime).value_or(FileIdentity {}),
        FileIdentity::of(model).value_or(FileIdentity {}) };
}

// A temporary installation of the fake Whisper runtime whose model file is its script, with a record of what it
// was launched with and asked.
class FakeRuntimeFolder {
public:
    // `directives`: the script's lines (see FakeWhisperRuntime.cpp); recording is always on.
    LocalWhisperModelManager::Installation install(std::vector<std::string> const& directives)
    {
        auto const model = folder_.path() / ("model-" + std::to_string(++scripts_) + ".bin");
        std::ofstream out(model);
        out << "record " << recordFile().string() << "\n";
        for (auto const& line : directives) {
            out << line << "\n";
        }
        return installationOf(LUMORA_FAKE_WHISPER_RUNTIME, model);
    }

    std::filesystem::path recordFile() const { return folder_.path() / "record.txt"; }

    // Each recorded line split at its tabs: "launch", pid, arguments... or "request", pid, language.
    std::vector<std::vector<std::string>> records() const
    {
        std::vector<std::vector<std::string>> lines;
        std::ifstream in(recordFile());
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::stringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');) {
                fields.push_back(field);
            }
            lines.push_back(fields);
        }
        return lines;
    }

    std::vector<std::vector<std::string>> recordsOf(std::string const& kind) const
    {
        std::vector<std::vector<std::string>> matching;
        for (auto& line : records()) {
            if (!line.empty() && line[0] == kind) {
                matching.push_back(line);
            }
        }
        return matching;
    }

    // Waits, ten seconds at most, until `count` launches are recorded: a launched runtime has then read its script
    // and set itself up. Whether they were.
    bool waitForLaunches(std::size_t count) const
    {
        for (int i = 0; i < 1000 && recordsOf("launch").size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return recordsOf("launch").size() >= count;
    }

    std::set<std::string> requestPids() const
    {
        std::set<std::string> pids;
        for (auto const& line : recordsOf("request")) {
            pids.insert(line.at(1));
        }
        return pids;
    }

private:
    TemporaryFolder folder_ { "lumora-whisper" };
    int scripts_ = 0;
};

// Speech-like 16 kHz audio whose bytes differ from sample to sample, so that a shifted or cut frame shows.
inline std::vector<std::uint8_t> runtimeAudio(double seconds)
{
    std::vector<std::uint8_t> bytes;
    auto const count = static_cast<std::size_t>(seconds * 16000);
    bytes.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        auto const sample = static_cast<std::int16_t>(
            std::lround(9000 * std::sin(2 * std::numbers::pi * 220.0 * i / 16000.0) + static_cast<double>(i % 97)));
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(sample) >> 8) & 0xFF));
    }
    return bytes;
}

// What the fake runtime answers for these samples, cleaned as the recogniser cleans it.
inline std::string heardText(std::vector<std::uint8_t> const& pcm) { return fakeWhisperReply(pcm); }

} // namespace lumora::test
