#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace velquor {

// Stage timings and resource figures of one recognition. A plain value.
struct ASRPerformanceMetrics {
    double preprocessorTime = 0; // seconds
    double encoderTime = 0; // seconds
    double decoderTime = 0; // seconds
    double totalProcessingTime = 0; // seconds
    float rtfx = 0; // multiple of real time
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization; // percent; none when unknown

    // Eight lines, no line feed at the end.
    std::string summary() const;

    friend bool operator==(ASRPerformanceMetrics const&, ASRPerformanceMetrics const&) = default;
};

// Keys are the field names; "gpuUtilization" is left out when absent. Reading throws nlohmann::json's error on a
// missing or mistyped required key.
void to_json(nlohmann::json& json, ASRPerformanceMetrics const& metrics);
void from_json(nlohmann::json const& json, ASRPerformanceMetrics& metrics);

} // namespace velquor
