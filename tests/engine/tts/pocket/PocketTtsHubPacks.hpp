/*
 * Puts the designed PocketTTS models on the loopback hub and turns the resulting audio streams
 * into plain vectors for tests to compare. The serving helpers walk a local model folder and
 * register each regular file under its path relative to that folder, so the hub mirrors the tree;
 * drainFrames and joinedSamples then collect what a synthesis produced.
 */
#pragma once

#include "engine/HubFixture.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/pocket/PocketTtsSynthesis.hpp"
#include "engine/tts/pocket/PocketTtsTestSupport.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace velquor::test {

// Offers a designed pack ("gpu" or "aneState", 6 layers) as the English language pack of the loopback hub.
inline void servePocketPack(lumora::test::LoopbackHub& hub, std::string const& pack)
{
    // The layer count is fixed at 6, matching the depth of the English pack whose folder is used
    // below.
    auto const local = designedPocketModels("pack 6 " + pack);
    for (auto const& entry : std::filesystem::recursive_directory_iterator(local)) {
        if (entry.is_regular_file()) {
            hub.addFile(remotePath(Repo::pocketTts),
                "v2.1/english/" + std::filesystem::relative(entry.path(), local).generic_string(),
                readFile(entry.path()));
        }
    }
}

// Offers the designed voice-cloning encoder at the repository root, beside the language packs.
inline void servePocketEncoder(lumora::test::LoopbackHub& hub, std::string const& variant = "")
{
    auto const local = designedPocketModels("mimi_encoder" + (variant.empty() ? "" : " " + variant));
    for (auto const& entry : std::filesystem::recursive_directory_iterator(local)) {
        if (entry.is_regular_file()) {
            hub.addFile(remotePath(Repo::pocketTts), std::filesystem::relative(entry.path(), local).generic_string(),
                readFile(entry.path()));
        }
    }
}

// Takes the stream by value so that the coroutine frame owns it across suspensions. An empty
// result from next() ends the loop.
inline lumora::Task<std::vector<PocketTtsSynthesizer::AudioFrame>> drainFrames(PocketTtsSynthesizer::FrameStream stream)
{
    std::vector<PocketTtsSynthesizer::AudioFrame> frames;
    while (auto frame = co_await stream.next()) {
        frames.push_back(std::move(*frame));
    }
    co_return frames;
}

inline std::vector<float> joinedSamples(std::vector<PocketTtsSynthesizer::AudioFrame> const& frames)
{
    std::vector<float> samples;
    for (auto const& frame : frames) {
        samples.insert(samples.end(), frame.samples.begin(), frame.samples.end());
    }
    return samples;
}

inline char const* packName(PocketTtsModelPlacement placement)
{
    // Every placement other than aneState maps to "gpu", including ane.
    return placement == PocketTtsModelPlacement::aneState ? "aneState" : "gpu";
}

} // namespace velquor::test
