/*
 * Runs the offline recognisers from download to text. No bundle is placed beforehand, so each
 * manager's load has to fetch its models from the loopback hub before it can transcribe the
 * designed tone recordings. The same managers are then given audio without words, repeated calls
 * or two callers at once.
 */
#include "engine/HubFixture.hpp"
#include "engine/OfflineAsrTestModels.hpp"
#include "engine/asr/paraformer/ParaformerManager.hpp"
#include "engine/asr/sensevoice/SenseVoiceManager.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using test::OfflineAsrTestModels;

// Every recogniser downloads what it loads.
class OfflineAsrEndToEnd : public test::OfflineBundlesHubTest {
protected:
    static fs::path recording(std::string const& name) { return OfflineAsrTestModels::shared().recording(name); }
};

// Audio no recogniser can make words of: never a crash, and no text.
std::vector<std::vector<float>> wordlessOfflineAudio()
{
    // No samples, a single sample, 4000 NaN values, and 4000 zeros, which last a quarter of a
    // second at 16 kHz.
    return { {}, { 0.5F }, std::vector<float>(4000, std::numeric_limits<float>::quiet_NaN()),
        std::vector<float>(4000, 0.0F) };
}

TEST_F(OfflineAsrEndToEnd, ParaformerInt8DownloadsAndTurnsTheTonesIntoItsSentence)
{
    auto const manager = lumora::syncWait(ParaformerManager::load(ParaformerPrecision::int8));
    EXPECT_EQ(manager->transcribe(recording("paraformer")), "\u4f60\u597d \u4e16\u754c");
    EXPECT_EQ(manager->transcribe(recording("paraformer")), "\u4f60\u597d \u4e16\u754c") << "calls are independent";
    for (auto const& audio : wordlessOfflineAudio()) {
        EXPECT_EQ(manager->transcribe(std::span<float const>(audio)), "") << audio.size() << " samples";
    }
}

// The hub fixture is already a GoogleTest fixture, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SenseVoicePrecisions : public OfflineAsrEndToEnd,
                             public testing::WithParamInterface<SenseVoiceEncoderPrecision> { };

TEST_P(SenseVoicePrecisions, DownloadAndTurnTheTonesIntoTextWithoutTheTags)
{
    auto const manager = lumora::syncWait(SenseVoiceManager::load(GetParam()));
    // Loading with a precision alone leaves the language and text normalisation at these defaults.
    EXPECT_EQ(manager->language(), 0);
    EXPECT_EQ(manager->textNorm(), 15);
    EXPECT_EQ(manager->transcribe(recording("sensevoice")), "hello world");
    EXPECT_EQ(manager->transcribe(recording("sensevoice_44k")), "hello world") << "a 44.1 kHz file is converted";
    for (auto const& audio : wordlessOfflineAudio()) {
        EXPECT_EQ(manager->transcribe(std::span<float const>(audio)), "") << audio.size() << " samples";
    }
}

// The int8 encoder is not in this list; the two-thread test below loads it.
INSTANTIATE_TEST_SUITE_P(Encoders, SenseVoicePrecisions,
    testing::Values(SenseVoiceEncoderPrecision::fp16, SenseVoiceEncoderPrecision::fp32),
    [](auto const& info) { return std::string(rawValue(info.param)); });

TEST_F(OfflineAsrEndToEnd, TwoThreadsOnOneManagerEachGetTheirWholeText)
{
    auto const manager = lumora::syncWait(SenseVoiceManager::load(SenseVoiceEncoderPrecision::int8));
    std::string first;
    std::string second;
    // Each thread writes only its own string, and `first` is read after the join, so the strings
    // need no lock. The manager is the one object both calls share.
    std::thread other([&] { first = manager->transcribe(recording("sensevoice")); });
    second = manager->transcribe(recording("sensevoice_44k"));
    other.join();
    EXPECT_EQ(first, "hello world");
    EXPECT_EQ(second, "hello world");
}

} // namespace
} // namespace velquor
