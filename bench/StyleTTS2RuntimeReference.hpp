/*
 * Opens the model sessions once, then lets pass() run them in dependency order, building the input
 * buffers afresh for each pass. The token count picks a padded bucket for two of the stages, while
 * the text encoder and the duration predictor take the exact length. The duration logits set the
 * frame count, which sizes the inputs of the stages after them. Style and the frame-wise inputs
 * are constants, so they carry the right shapes but no predicted content.
 */
#pragma once

// The runtime's own C API making the eight StyleTTS2 predictions of one pass over its own buffers: the same sessions'
// options, outputs fed on, the durations summed in a plain loop and the frame-wise inputs sized to match. The
// reference the StyleTTS2 benchmarks measure the engine against.

#include "RuntimeApi.hpp"
#include "engine/tts/styletts2/StyleTTS2Noise.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::bench {

class StyleTTS2RuntimeReference {
public:
    static constexpr std::int64_t textWidth = 512;
    static constexpr std::int64_t styleWidth = 256;
    static constexpr std::int64_t prosodyWidth = 640;

    // Over the random-weight stages of styletts2_pipeline.py in `repo`, with the buckets of `bucketSizes`.
    StyleTTS2RuntimeReference(std::filesystem::path const& repo, std::vector<int> const& bucketSizes)
        : repo_(repo)
    {
        textEncoder_ = calls_.open(model("text_encoder_fp16"));
        refEncoder_ = calls_.open(model("ref_encoder_fp16"));
        durationPredictor_ = calls_.open(model("duration_predictor_fp16"));
        f0Stage_ = calls_.open(model("fused_f0n_har_source"));
        decoderPre_ = calls_.open(model("decoder_pre_fp16"));
        decoderUpsample_ = calls_.open(model("decoder_upsample_fp16"));
        // This pair, without a suffix, takes up to 57 tokens and goes in first. pass() takes the
        // first bucket that fits, so `bucketSizes` has to ascend from here for the smallest fit to
        // win.
        buckets_.push_back({ 57, calls_.open(model("bert_fp16")), calls_.open(model("fused_diffusion_sampler_fp16")) });
        for (int const size : bucketSizes) {
            auto const suffix = "_t" + std::to_string(size);
            buckets_.push_back({ size, calls_.open(model("bert_fp16" + suffix)),
                calls_.open(model("fused_diffusion_sampler_fp16" + suffix)) });
        }
    }

    // One pass; returns a value of the outputs, so that nothing is optimised away.
    float pass(std::vector<std::int32_t> ids, std::vector<float> mel, std::int64_t melFrames)
    {
        // Must not be 0: the logit count is divided by it below.
        auto const t = static_cast<std::int64_t>(ids.size());
        // With sizes 57 and 128, 40 tokens take 57 and 60 take 128. The result is dereferenced at
        // once, so t must not exceed the largest size.
        auto const& bucket
            = *std::find_if(buckets_.begin(), buckets_.end(), [&](auto const& b) { return b.size >= t; });
        std::vector<std::int32_t> length { static_cast<std::int32_t>(t) };
        // Exactly t entries, all zero, with no padding to mark; `attention` below works the other
        // way, 1 for the t real tokens and 0 for the padding.
        std::vector<float> mask(static_cast<std::size_t>(t), 0.0F);
        std::vector<std::int32_t> paddedIds(static_cast<std::size_t>(bucket.size), 0);
        std::vector<std::int32_t> attention(static_cast<std::size_t>(bucket.size), 0);
        std::copy(ids.begin(), ids.end(), paddedIds.begin());
        std::fill_n(attention.begin(), t, 1);
        std::vector<float> dEn(static_cast<std::size_t>(textWidth * t));
        std::vector<float> style(128, 0.1F);
        // Built anew with the same seed, so that repeated passes give the sampler the same noise.
        velquor::StyleTTS2NoiseSource source(1);
        auto noiseInit = source.nextGaussianArray(static_cast<int>(styleWidth));
        auto noise = source.nextGaussianArray(static_cast<int>(4 * styleWidth));
        auto const tEn = calls_.run(textEncoder_, { "tokens", "input_lengths", "text_mask" },
            { calls_.over(ids, { 1, t }), calls_.over(length, { 1 }), calls_.over(mask, { 1, t }) }, { "t_en" });
        auto const bertOut = calls_.run(bucket.bert, { "tokens", "attention_mask" },
            { calls_.over(paddedIds, { 1, bucket.size }), calls_.over(attention, { 1, bucket.size }) },
            { "bert_embedding", "d_en" });
        auto const refS
            = calls_.run(refEncoder_, { "mel" }, { calls_.over(mel, { 1, 1, 80, melFrames }) }, { "ref_s" });
        auto const sPred = calls_.run(bucket.sampler, { "noise_init", "noise", "embedding", "features" },
            { calls_.over(noiseInit, { 1, 1, styleWidth }), calls_.over(noise, { 4, 1, 1, styleWidth }), bertOut[0],
                refS[0] },
            { "s_pred" });
        auto const* full = RuntimeCalls::floats(bertOut[1]);
        // Cuts the padding off channel by channel: rows of bucket.size values become rows of t.
        // With a bucket of 57 and t = 40, channel 1 is read from 57 and written at 40; one
        // straight copy would carry padding into the channels.
        for (std::int64_t c = 0; c < textWidth; ++c) {
            std::copy_n(full + c * bucket.size, t, dEn.begin() + c * t);
        }
        auto const duration = calls_.run(durationPredictor_, { "d_en", "s", "text_mask" },
            { calls_.over(dEn, { 1, textWidth, t }), calls_.over(style, { 1, 128 }), calls_.over(mask, { 1, t }) },
            { "d_features", "duration_logits" });
        auto const* logits = RuntimeCalls::floats(duration[1]);
        std::int64_t const columns = RuntimeCalls::count(duration[1]) / t;
        std::int64_t frames = 0;
        // A token's frames are the sum of its logits' sigmoids, rounded, but at least 1. Fifty
        // columns of logit 0 give 25 frames; strongly negative logits sum to nearly 0 and still
        // give one, so `frames` is never below t.
        for (std::int64_t token = 0; token < t; ++token) {
            float sum = 0;
            for (std::int64_t c = 0; c < columns; ++c) {
                sum += 1.0F / (1.0F + std::exp(-logits[token * columns + c]));
            }
            frames += std::max<std::int64_t>(1, std::lround(sum));
        }
        std::vector<float> en(static_cast<std::size_t>(prosodyWidth * frames), 0.01F);
        std::vector<float> asr(static_cast<std::size_t>(textWidth * frames), 0.01F);
        auto const f0 = calls_.run(f0Stage_, { "en", "s" },
            { calls_.over(en, { 1, prosodyWidth, frames }), calls_.over(style, { 1, 128 }) },
            { "F0_pred", "N_pred", "har_source" });
        auto const f0Length = RuntimeCalls::count(f0[0]);
        auto const xPre = calls_.run(decoderPre_, { "asr", "f0_pred", "n_pred", "ref" },
            { calls_.over(asr, { 1, textWidth, frames }), f0[0], f0[1], calls_.over(style, { 1, 128 }) }, { "x_pre" });
        auto const waveform = calls_.run(decoderUpsample_, { "x_pre", "ref", "har_source" },
            { xPre[0], calls_.over(style, { 1, 128 }), f0[2] }, { "waveform" });
        // Includes the text encoder's and the sampler's outputs, which feed no later stage, and
        // reads them all before releaseValues() is called.
        auto const checksum = RuntimeCalls::floats(waveform[0])[0] + RuntimeCalls::floats(sPred[0])[0]
            + RuntimeCalls::floats(tEn[0])[0] + static_cast<float>(f0Length);
        calls_.releaseValues();
        return checksum;
    }

private:
    struct Bucket {
        std::int64_t size;
        OrtSession* bert;
        OrtSession* sampler;
    };

    std::filesystem::path model(std::string const& name) const { return repo_ / (name + ".mlmodelc") / "model.onnx"; }

    std::filesystem::path repo_;
    RuntimeCalls calls_;
    OrtSession* textEncoder_ = nullptr;
    OrtSession* refEncoder_ = nullptr;
    OrtSession* durationPredictor_ = nullptr;
    OrtSession* f0Stage_ = nullptr;
    OrtSession* decoderPre_ = nullptr;
    OrtSession* decoderUpsample_ = nullptr;
    std::vector<Bucket> buckets_;
};

} // namespace lumora::bench
