#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>

namespace velquor {

// Seconds spent in each stage of one diarization. The two totals are stored when the value is made and are not
// recomputed when a stage value changes later.
struct PipelineTimings {
    PipelineTimings() = default;
    PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
        double embeddingExtractionSeconds, double speakerClusteringSeconds, double postProcessingSeconds);

    double modelCompilationSeconds = 0;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double speakerClusteringSeconds = 0;
    double postProcessingSeconds = 0;
    double totalInferenceSeconds = 0; // segmentation + embedding extraction + speaker clustering
    double totalProcessingSeconds = 0; // all six stages

    // Each stage's share of the total processing time in percent, by stage name; empty unless that total is above 0.
    std::map<std::string, double> stagePercentages() const;
    // The name of the slowest stage; ties go to the earlier stage, "Model Compilation" when none is slower.
    std::string bottleneckStage() const;

    friend bool operator==(PipelineTimings const&, PipelineTimings const&) = default;
};

// Keys are the field names, in field order. Reading requires all eight numbers and throws lumora::json::JsonDecodeError
// naming the key otherwise; the totals are kept as read.
// Written for nlohmann::json and nlohmann::ordered_json (which keeps the field order).
template <class Json>
void to_json(Json& json, PipelineTimings const& timings);
void from_json(nlohmann::json const& json, PipelineTimings& timings);

} // namespace velquor
