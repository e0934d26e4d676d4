/*
 * Turns the metrics of a recognition into a printable summary and into JSON and back. GPU
 * utilization is the one optional figure, so each of the three functions treats its absence
 * separately. Reading fills a local value and assigns it last, so an exception leaves the caller's
 * metrics as they were.
 */
#include "engine/asr/ASRPerformanceMetrics.hpp"

#include "engine/asr/detail/JsonNumbers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velquor {

std::string ASRPerformanceMetrics::summary() const
{
    // Given with one decimal, so 37.5 prints as "37.5%"; an absent value prints as "N/A".
    auto const gpu = gpuUtilization ? fmt::format("{:.1f}%", *gpuUtilization) : std::string("N/A");
    return fmt::format("Performance Metrics:\n"
                       "- Preprocessor: {:.3f}s\n"
                       "- Encoder: {:.3f}s\n"
                       "- Decoder: {:.3f}s\n"
                       "- Total: {:.3f}s\n"
                       "- RTFx: {:.1f}x real-time\n"
                       "- Peak Memory: {:.1f} MB\n"
                       "- GPU Utilization: {}",
        preprocessorTime, encoderTime, decoderTime, totalProcessingTime, rtfx, peakMemoryMB, gpu);
}

void to_json(nlohmann::json& json, ASRPerformanceMetrics const& metrics)
{
    // Starting from an empty object drops whatever `json` held before, so an old "gpuUtilization"
    // cannot survive when the metrics have none.
    json = nlohmann::json::object();
    json["preprocessorTime"] = metrics.preprocessorTime;
    json["encoderTime"] = metrics.encoderTime;
    json["decoderTime"] = metrics.decoderTime;
    json["totalProcessingTime"] = metrics.totalProcessingTime;
    json["rtfx"] = detail::jsonNumber(metrics.rtfx);
    json["peakMemoryMB"] = detail::jsonNumber(metrics.peakMemoryMB);
    if (metrics.gpuUtilization) {
        json["gpuUtilization"] = detail::jsonNumber(*metrics.gpuUtilization);
    }
}

void from_json(nlohmann::json const& json, ASRPerformanceMetrics& metrics)
{
    ASRPerformanceMetrics read;
    read.preprocessorTime = detail::requiredNumber<double>(json, "preprocessorTime");
    read.encoderTime = detail::requiredNumber<double>(json, "encoderTime");
    read.decoderTime = detail::requiredNumber<double>(json, "decoderTime");
    read.totalProcessingTime = detail::requiredNumber<double>(json, "totalProcessingTime");
    read.rtfx = detail::requiredNumber<float>(json, "rtfx");
    read.peakMemoryMB = detail::requiredNumber<float>(json, "peakMemoryMB");
    // A null counts as absent, like a missing key; a present value of the wrong type is still
    // handed to requiredNumber.
    if (auto found = json.find("gpuUtilization"); found != json.end() && !found->is_null()) {
        read.gpuUtilization = detail::requiredNumber<float>(json, "gpuUtilization");
    }
    metrics = std::move(read);
}

} // namespace velquor
