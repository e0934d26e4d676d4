/*
 * Exercises the loading of the initial decoder state from disk and the decoding of single latent
 * frames against a scripted model. Decoder plays the Core ML model: its callback records the
 * inputs of a call and hands back fresh audio and state tensors, which the tests then compare by
 * identity. A MimiState passes from one decodeMimiFrame call to the next, so the order of calls
 * decides which tensor the model sees. The table of failures checks both the error text and that
 * the caller's state tensors stay in place.
 */
#include "engine/tts/pocket/PocketTtsMimiDecoding.hpp"

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velquor::PocketTtsSynthesizer {
namespace {

namespace fs = std::filesystem;
using lumora::syncWait;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Writes the raw bytes of the floats without the last `cut` bytes, so a cut that is not a multiple
// of four ends the file inside a value. Parent folders are created first, because opening an
// ofstream does not create them.
void writeFloats(fs::path const& file, std::vector<float> const& values, std::size_t cut = 0)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<char const*>(values.data()),
        static_cast<std::streamsize>(values.size() * sizeof(float) - cut));
}

TEST(PocketMimiDecoding, InitialStateReadsWholeFilesAndStartsTheRestAsZeros)
{
    lumora::test::TemporaryFolder repo { "pocket-mimi" };
    auto const folder = repo.path() / "constants_bin" / "mimi_init_state";
    writeFloats(folder / "whole.bin", { 1.5F, -2.0F, 3.0F });
    // Eleven bytes instead of the twelve that three floats need. The file then counts for nothing:
    // the first element reads 0.0, not the 1.5 that is on disk.
    writeFloats(folder / "short.bin", { 1.5F, -2.0F, 3.0F }, 1);
    fs::create_directories(folder / "empty.bin"); // a zero dimension must not look at its path at all
    auto const tensors = loadMimiInitialState(
        repo.path(), { { "whole", { 1, 3 } }, { "short", { 3 } }, { "absent", { 2 } }, { "empty", { 1, 0 } } });
    ASSERT_EQ(tensors.size(), 4U);
    EXPECT_EQ(tensors.at("whole")->value(2), 3.0);
    for (auto const* name : { "short", "absent" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tensors.at(name)->value(0), 0.0);
    }
    EXPECT_EQ(tensors.at("empty")->count(), 0);
}

// A decoder whose audio is `audioType` values i / 1920 (or `audioCount` of them) and whose state outputs are fresh
// tensors, recording what it was given.
struct Decoder {
    MLMultiArrayDataType audioType = MLMultiArrayDataType::float32;
    std::int64_t audioCount = 1920;
    bool withAudio = true;
    std::vector<std::map<std::string, std::shared_ptr<MLMultiArray>>> calls;
    std::vector<std::shared_ptr<MLMultiArray>> returned;
    // The callback captures this, so a Decoder must stay where it was built; a copy or move would
    // leave the model writing into the old object. The settings above are read during a call,
    // which lets a test change them after construction.
    std::shared_ptr<MLModel> model
        = MLModel::scriptedForTesting({}, [this](MLFeatureProvider const& input, auto const&, auto) {
              std::map<std::string, std::shared_ptr<MLMultiArray>> seen;
              for (auto const& name : input.featureNames()) {
                  seen[name] = input.featureValue(name)->multiArrayValue();
              }
              calls.push_back(seen);
              std::map<std::string, std::shared_ptr<MLFeatureValue>> out;
              if (withAudio) {
                  auto audio = MLMultiArray::make({ 1, 1, audioCount }, audioType);
                  for (std::int64_t i = 0; i < audioCount; ++i) {
                      // Dividing by 2048 keeps the samples exact in all three element types: with
                      // at most 1920 samples, i fits the 11 significant bits of float16. 1919 /
                      // 2048 therefore comes back as the same float whichever type carried it.
                      audio->setValue(i, static_cast<double>(i) / 2048.0);
                  }
                  out["audio"] = MLFeatureValue::make(audio);
              }
              auto next = MLMultiArray::make({ 1 }, MLMultiArrayDataType::float32);
              // Kept so that a test can tell by pointer which call produced the tensor it finds in
              // the state.
              returned.push_back(next);
              out["state_out"] = MLFeatureValue::make(next);
              return std::make_shared<MLDictionaryFeatureProvider>(std::move(out));
          });
};

std::vector<std::pair<std::string, std::string>> const mapping { { "state_in", "state_out" } };

MimiState initial() { return { { { "state_in", MLMultiArray::make({ 1 }, MLMultiArrayDataType::float32) } } }; }

TEST(PocketMimiDecoding, EachFrameHandsTheReturnedStateToTheNext)
{
    Decoder decoder;
    auto state = initial();
    auto const first = syncWait(decodeMimiFrame(std::vector<float>(32, 0.25F), state, decoder.model, "audio", mapping));
    syncWait(decodeMimiFrame(std::vector<float>(32), state, decoder.model, "audio", mapping));
    ASSERT_EQ(first.size(), 1920U);
    EXPECT_EQ(first[1919], 1919.0F / 2048.0F);
    ASSERT_EQ(decoder.calls.size(), 2U);
    EXPECT_EQ(decoder.calls[0]["latent"]->value(31), 0.25);
    EXPECT_EQ(decoder.calls[1]["state_in"], decoder.returned[0]); // the very tensor, not a copy
    EXPECT_EQ(state.tensors["state_in"], decoder.returned[1]);

    auto untouched = initial();
    auto const before = untouched.tensors["state_in"];
    // With an empty mapping no state tensor is passed in or taken over, so the model sees one
    // input and the state keeps its tensor.
    syncWait(decodeMimiFrame(std::vector<float>(32), untouched, decoder.model, "audio", {}));
    EXPECT_EQ(decoder.calls.back().size(), 1U); // only the latent
    EXPECT_EQ(untouched.tensors["state_in"], before);
}

TEST(PocketMimiDecoding, AudioOfAnyElementTypeGivesTheSameSamples)
{
    std::vector<float> reference;
    for (auto type : { MLMultiArrayDataType::float32, MLMultiArrayDataType::float16, MLMultiArrayDataType::float64 }) {
        SCOPED_TRACE(std::string(name(type)));
        Decoder decoder;
        decoder.audioType = type;
        auto state = initial();
        auto const samples = syncWait(decodeMimiFrame(std::vector<float>(32), state, decoder.model, "audio", mapping));
        // The float32 run comes first and sets the reference, which the float16 and float64 runs
        // must then match exactly.
        if (reference.empty()) {
            reference = samples;
        }
        EXPECT_EQ(samples, reference);
    }
}

TEST(PocketMimiDecoding, FailuresLeaveTheStateAsItWas)
{
    struct Row {
        char const* name;
        bool withAudio;
        std::int64_t audioCount;
        std::size_t latent;
        MimiState state;
        std::string message;
    };
    Row rows[] = {
        { "audio missing", false, 1920, 32, initial(), "Missing Mimi audio output" },
        { "audio short", true, 1919, 32, initial(), "Mimi audio output has 1919 values, expected 1920" },
        { "latent short", true, 1920, 31, initial(), "Mimi latent has 31 values, expected 32" },
        { "state absent", true, 1920, 32, {}, "Mimi state missing tensor 'state_in'" },
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Decoder decoder;
        decoder.withAudio = row.withAudio;
        decoder.audioCount = row.audioCount;
        // Copies the map but shares the tensors, so the comparison below checks that the same
        // tensor objects are still in place, not that their contents are equal.
        auto const before = row.state.tensors;
        try {
            syncWait(decodeMimiFrame(std::vector<float>(row.latent), row.state, decoder.model, "audio", mapping));
            ADD_FAILURE() << "no failure";
        } catch (PocketTTSError const& error) {
            EXPECT_EQ(error.text(), row.message);
        }
        EXPECT_EQ(row.state.tensors, before);
    }
    Decoder decoder;
    auto state = initial();
    try {
        // The scripted model returns state_out and never gone, so the mapped output cannot be
        // found; the message names both sides of the pair.
        syncWait(decodeMimiFrame(std::vector<float>(32), state, decoder.model, "audio", { { "state_in", "gone" } }));
        ADD_FAILURE() << "no failure";
    } catch (PocketTTSError const& error) {
        EXPECT_EQ(error.text(), "Missing Mimi state output: gone (for state_in)");
    }
}

} // namespace
} // namespace velquor::PocketTtsSynthesizer
