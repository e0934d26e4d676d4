#pragma once

#include "engine/diarization/RawEmbedding.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velquor::test {

// A fixed date of the tests' manual clocks.
inline lumora::Date const testStart = lumora::Date {} + std::chrono::hours(24) * 20000;

inline void expectNear(std::vector<float> const& actual, std::vector<float> const& expected, float tolerance = 1e-4F)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_NEAR(actual[index], expected[index], tolerance) << "element " << index;
    }
}

// `count` raw embeddings one second apart from `first`.
inline std::vector<RawEmbedding> rawHistory(
    std::size_t count, lumora::Date first = testStart, std::vector<float> const& embedding = { 1, 0 })
{
    std::vector<RawEmbedding> raws;
    for (std::size_t index = 0; index < count; ++index) {
        raws.emplace_back(lumora::UUID::random(), embedding, first + std::chrono::seconds(index));
    }
    return raws;
}

// A 256-element embedding in the plane of elements 0 and 1, at `angle` radians from element 0: two of them lie at
// the cosine distance 1 − cos(difference of angles).
inline std::vector<float> planeEmbedding(double angle, std::size_t size = 256)
{
    std::vector<float> embedding(size, 0.0F);
    embedding[0] = static_cast<float>(std::cos(angle));
    embedding[1] = static_cast<float>(std::sin(angle));
    return embedding;
}

// A 256-element embedding along element `axis`: different axes are orthogonal (distance 1).
inline std::vector<float> axisEmbedding(std::size_t axis, float length = 1.0F)
{
    std::vector<float> embedding(256, 0.0F);
    embedding[axis] = length;
    return embedding;
}

// Every log line of the engine while it lives, debug included.
class CapturedLog {
public:
    CapturedLog()
        : sink_(std::make_shared<lumora::CapturingLogSink>())
        , scope_(sink_, lumora::LogLevel::debug)
    {
    }

    std::vector<std::string> messages() const { return sink_->messages(); }
    std::vector<lumora::CapturingLogSink::Record> records() const { return sink_->records(); }
    void clear() { sink_->clear(); }

private:
    std::shared_ptr<lumora::CapturingLogSink> sink_;
    lumora::ScopedLogSink scope_;
};

// The decoding error of `decode`, as "kind path"; "no error" when it decodes.
inline std::string decodeFailure(std::function<void()> const& decode)
{
    try {
        decode();
    } catch (lumora::json::JsonDecodeError const& error) {
        static char const* const kinds[] = { "keyNotFound", "valueNotFound", "typeMismatch", "dataCorrupted" };
        return std::string(kinds[static_cast<int>(error.kind())]) + " " + error.path();
    }
    return "no error";
}

} // namespace velquor::test
