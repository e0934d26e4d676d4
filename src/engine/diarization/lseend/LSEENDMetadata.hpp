#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string_view>

namespace velquor {

// The configuration an LS-EEND model carries in its "config" metadata entry.
struct LSEENDMetadata {
    std::int64_t chunkSize = 0;
    float frameDurationSeconds = 0;
    std::int64_t maxSpeakers = 0;
    std::int64_t sampleRate = 0;
    std::int64_t maxNspks = 0;
    std::int64_t hopLength = 0;
    std::int64_t winLength = 0;
    std::int64_t nMels = 0;
    std::int64_t contextSize = 0;
    std::int64_t subsampling = 0;
    std::int64_t convDelay = 0;
    std::int64_t nUnits = 0;
    std::int64_t nHeads = 0;
    std::int64_t encNLayers = 0;
    std::int64_t decNLayers = 0;
    std::int64_t convKernelSize = 0;

    // Feature frames of one model input.
    std::int64_t melFrames() const;
    // The smallest power of two not below winLength.
    std::int64_t nFFT() const;
    std::int64_t headDim() const;

    // Keys in snake case or as the field names; all sixteen required. Throws nlohmann's errors for invalid JSON, a
    // missing or mistyped member.
    static LSEENDMetadata decode(std::string_view json);
    nlohmann::json encode() const;

    // Every size the state and input allocations are made from is sound: LSEENDError::initializationFailed naming
    // the field and its value otherwise.
    void validate() const;

    friend bool operator==(LSEENDMetadata const&, LSEENDMetadata const&) = default;
};

} // namespace velquor
