/*
 * Runs recordings with designed tokens through the streaming pipeline and compares tokens and
 * frame numbers with the design. In the first test audio passes from windower to mel extractor to
 * encoder to decoder, and the decoded frame count goes back into the windower to place the next
 * decoding range. The second test decodes a whole recording in one window, and the third skips
 * audio and feeds spelled encoder frames to the end-of-utterance decoder. Models come from the
 * shared RnntTestModels, while decoders are built anew because they carry state.
 */
#include "engine/RnntTestModels.hpp"
#include "engine/asr/streaming/RnntDecoder.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/streaming/unified/UnifiedEncoderFeatureProvider.hpp"
#include "engine/asr/streaming/unified/UnifiedMelExtractor.hpp"
#include "engine/asr/streaming/unified/UnifiedRnntDecoder.hpp"
#include "engine/asr/streaming/unified/UnifiedStreamingWindower.hpp"
#include "support/WavContents.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace velquor::unified_end_to_end_test {
namespace {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using test::RnntTestModels;

using TokenFrames = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct Recording {
    std::vector<float> samples;
    TokenFrames spoken; // designed tokens and their first encoder frames
};

// Reads the audio and its design from two files of the same base name. Dividing by 32768 brings
// 16-bit samples into the range from -1 to just under 1, so 16384 becomes 0.5.
Recording recording(std::string const& name)
{
    auto const folder = RnntTestModels::shared().folder();
    auto const wav = lumora::test::WavContents::read(folder / (name + ".wav"));
    Recording out;
    for (auto const sample : wav.samples) {
        out.samples.push_back(static_cast<float>(sample) / 32768.0F);
    }
    auto const design = nlohmann::json::parse(std::ifstream(folder / (name + ".json")));
    for (auto const& pair : design.at("tokens")) {
        out.spoken.emplace_back(pair.at(0).get<std::int64_t>(), pair.at(1).get<std::int64_t>());
    }
    return out;
}

UnifiedConfig streamingConfig() { return { 70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10 }; }

// The encoder stand-in over one window: its "encoder" output and the count of valid encoder frames.
std::pair<std::shared_ptr<MLMultiArray>, std::int64_t> encode(
    UnifiedMelExtractor const& extractor, std::vector<float> const& window, std::int64_t validSamples)
{
    // Static, so the encoder is fetched once and shared by all later calls.
    static auto const encoder = RnntTestModels::shared().model("UnifiedEncoder");
    auto const [mel, melLength] = extractor.extract(window, validSamples);
    UnifiedEncoderFeatureProvider const input(
        { "mel", "mel_length" }, MLFeatureValue::make(mel), MLFeatureValue::make(melLength));
    auto const output = encoder->prediction(input);
    return { output->featureValue("encoder")->multiArrayValue(),
        static_cast<std::int64_t>(output->featureValue("encoder_length")->multiArrayValue()->value(0)) };
}

// Keeps only token and frame, the form in which the design is stored, so the two lists compare
// directly.
TokenFrames tokenFrames(std::vector<UnifiedRnntDecoder::Emission> const& emissions)
{
    TokenFrames out;
    for (auto const& emission : emissions) {
        out.emplace_back(emission.token, emission.frame);
    }
    return out;
}

std::string text(TokenFrames const& tokens)
{
    std::vector<std::int64_t> ids;
    for (auto const& [token, frame] : tokens) {
        ids.push_back(token);
    }
    return Tokenizer::load(RnntTestModels::shared().folder() / "vocab.json")->decode(ids);
}

// Each call gives a decoder with state of its own, so tests do not affect one another.
UnifiedRnntDecoder unifiedDecoder()
{
    auto const& models = RnntTestModels::shared();
    return UnifiedRnntDecoder(models.model("UnifiedDecoder"), models.model("UnifiedJoint"), streamingConfig());
}

TEST(UnifiedEndToEnd, AToneRecordingStreamedWindowByWindowGivesTheDesignedTokensFramesAndText)
{
    auto const [samples, spoken] = recording("tones_15s");
    auto const config = streamingConfig();
    UnifiedMelExtractor const extractor(config.melFeatures, config.windowSamples());
    UnifiedStreamingWindower windower(config);
    auto rnnt = unifiedDecoder();
    auto const total = static_cast<std::int64_t>(samples.size());

    std::vector<std::pair<std::int64_t, std::int64_t>> decodedRanges;
    TokenFrames heard;
    // Tones cross the windows' decoding boundaries (frame 13 holds the second frame of "sat"), so only the state
    // carried from window to window keeps a token from being heard twice. Audio arrives a tenth of a second at a time;
    // the end of the stream is known once the last piece is in.
    for (std::int64_t received = 1600;; received = std::min(total, received + 1600)) {
        bool const isFinal = received == total;
        // One arrival may release several windows, above all at the end, so windows are drained
        // until none is due.
        while (auto const window = windower.nextWindow(received, isFinal)) {
            // The extractor is built for full windows, so early and final ones are filled with
            // zeros at the end. The real sample count goes along separately to mark where the
            // audio stops.
            std::vector<float> padded(static_cast<std::size_t>(config.windowSamples()), 0.0F);
            std::copy(samples.begin() + window->startSample, samples.begin() + window->endSample, padded.begin());
            auto const [encoded, validFrames] = encode(extractor, padded, window->endSample - window->startSample);
            // Stream frames become window frames here. For the window starting at frame 8 with 78
            // frames decoded, first is 70, which leaves 70 frames of left context; with 96 valid
            // frames and 13 of right context, last is 83.
            auto const first = windower.decodedFrames - window->startFrame;
            // A final window may add less than a whole frame. The lower bound then gives an empty
            // range instead of one that runs backwards.
            auto const last = std::max(first, validFrames - window->rightContextFrames);
            auto const emissions = rnnt.decode(*encoded, first, last, window->startFrame);
            auto const found = tokenFrames(emissions);
            heard.insert(heard.end(), found.begin(), found.end());
            decodedRanges.emplace_back(window->startFrame + first, window->startFrame + last);
            // The caller has to store this: the next window's first is computed from it, and a
            // stale value would decode frames twice.
            windower.decodedFrames = window->startFrame + last;
        }
        if (isFinal) {
            break;
        }
    }

    // Fatal, because front() and back() below need at least one range.
    ASSERT_FALSE(decodedRanges.empty());
    EXPECT_EQ(decodedRanges.front().first, 0);
    for (std::size_t i = 1; i < decodedRanges.size(); ++i) {
        // Ranges are half-open, so an equal end and start mean neither gap nor overlap.
        EXPECT_EQ(decodedRanges[i].first, decodedRanges[i - 1].second) << "window " << i << " decodes each frame once";
    }
    // Integer division drops a partial last frame: 240000 samples would give 187, not 187.5.
    EXPECT_EQ(decodedRanges.back().second, total / 1280);
    EXPECT_EQ(heard, spoken);
    EXPECT_EQ(
        text(TokenFrames(spoken.begin(), spoken.begin() + 17)), "the cat sat on a mat. the dog ran far, the cats sat.");
}

TEST(UnifiedEndToEnd, OneFifteenSecondWindowFromAResetDecoderGivesTheSame)
{
    auto const [samples, spoken] = recording("tones_15s");
    // 240000 samples are 15 seconds at 16 kHz, so the recording goes in as one window without
    // padding.
    UnifiedMelExtractor const extractor(128, 240000);
    auto const [encoded, validFrames] = encode(extractor, samples, static_cast<std::int64_t>(samples.size()));
    auto rnnt = unifiedDecoder();
    (void)rnnt.decode(*encoded, 0, 5, 0);
    // Decoding starts again at frame 0, so state left from the first five frames must be gone for
    // the result to match the design.
    rnnt.reset();
    EXPECT_EQ(tokenFrames(rnnt.decode(*encoded, 0, validFrames, 0)), spoken);
}

TEST(UnifiedEndToEnd, TheEndOfUtteranceDecoderSeparateAndFusedGiveTheTokensUpToTheEndOfUtterance)
{
    auto const [samples, spoken] = recording("tones_6s");
    // The designed tokens as end-of-utterance frames, the utterance ending two frames after the tenth token.
    auto const eouFrame = spoken[9].second + 2;
    std::int64_t const frames = spoken.back().second + 3;
    test::SpelledFrames designed(test::SpelledFrames::Family::eou, frames);
    TokenFrames expected;
    for (auto const& [token, frame] : spoken) {
        // Each token fills three frames but is expected once, at its first.
        for (std::int64_t f = frame; f < frame + 3; ++f) {
            designed.spell(f, token);
        }
        // Tokens after the end of utterance are still spelled but not expected, so a decoder that
        // ran on past it would fail the comparison.
        if (frame < eouFrame) {
            expected.emplace_back(token, frame);
        }
    }
    // Must follow the loop: a tenth token at frame 40 also fills 41 and 42, and 42 is where the
    // end of utterance goes.
    designed.spell(eouFrame, RnntDecoder::eouId);
    auto const& models = RnntTestModels::shared();
    // Without a fused model the decoder has only the separate decoder and joint; both setups must
    // give the same tokens.
    for (bool const fused : { false, true }) {
        RnntDecoder rnnt(
            models.model("EouDecoder"), models.model("EouJoint"), fused ? models.model("EouFused") : nullptr);
        TokenFrames heard;
        bool ended = false;
        // 16-frame chunks, as the 1280 ms recogniser cuts them.
        for (std::int64_t start = 0; start < frames && !ended; start += 16) {
            // The last chunk may be shorter: 37 frames are cut into 16, 16 and 5.
            auto const count = std::min<std::int64_t>(16, frames - start);
            auto chunk = MLMultiArray::make({ 1, RnntTestModels::hidden, count }, designed.array()->dataType());
            for (std::int64_t i = 0; i < RnntTestModels::hidden; ++i) {
                for (std::int64_t t = 0; t < count; ++t) {
                    std::vector<std::int64_t> const to { 0, i, t };
                    std::vector<std::int64_t> const from { 0, i, start + t };
                    chunk->setValue(to, designed.array()->value(from));
                }
            }
            auto const result = rnnt.decodeWithEOU(*chunk, start, 0, 16);
            for (std::size_t i = 0; i < result.tokenIds.size(); ++i) {
                // Token frames count from the start of the chunk, so start is added to match the
                // design's numbering.
                heard.emplace_back(result.tokenIds[i], start + result.tokenFrames[i]);
            }
            ended = result.eouDetected;
        }
        EXPECT_TRUE(ended) << (fused ? "fused" : "separate");
        EXPECT_EQ(heard, expected) << (fused ? "fused" : "separate");
    }
}

} // namespace
} // namespace velquor::unified_end_to_end_test
