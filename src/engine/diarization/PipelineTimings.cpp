/*
 * Derives totals, percentage shares and the slowest stage from six stage durations, and converts
 * the record to and from JSON. One table pairs each display name with a pointer to its member, so
 * the shares and the bottleneck search walk the same stages. Only the six-value constructor adds
 * up the totals; decoding stores the totals it reads. The shares divide by the stored total, so
 * they need not add up to 100 once a stage has been edited.
 */
#include "engine/diarization/PipelineTimings.hpp"

#include "platform/json/JsonFields.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace velquor {

namespace {

using Stage = std::pair<char const*, double PipelineTimings::*>;

// The six stages in their fixed order; the totals are not stages.
constexpr std::array<Stage, 6> stages { {
    { "Model Compilation", &PipelineTimings::modelCompilationSeconds },
    { "Audio Loading", &PipelineTimings::audioLoadingSeconds },
    { "Segmentation", &PipelineTimings::segmentationSeconds },
    { "Embedding Extraction", &PipelineTimings::embeddingExtractionSeconds },
    { "Speaker Clustering", &PipelineTimings::speakerClusteringSeconds },
    { "Post Processing", &PipelineTimings::postProcessingSeconds },
} };

} // namespace

// The parameters hide the members of the same name, so the totals add the arguments. Stages of 1,
// 2, 3, 4, 5 and 6 seconds give an inference total of 3 + 4 + 5 = 12 and a processing total of 21.
PipelineTimings::PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
    double embeddingExtractionSeconds, double speakerClusteringSeconds, double postProcessingSeconds)
    : modelCompilationSeconds(modelCompilationSeconds)
    , audioLoadingSeconds(audioLoadingSeconds)
    , segmentationSeconds(segmentationSeconds)
    , embeddingExtractionSeconds(embeddingExtractionSeconds)
    , speakerClusteringSeconds(speakerClusteringSeconds)
    , postProcessingSeconds(postProcessingSeconds)
    , totalInferenceSeconds(segmentationSeconds + embeddingExtractionSeconds + speakerClusteringSeconds)
    , totalProcessingSeconds(modelCompilationSeconds + audioLoadingSeconds + segmentationSeconds
          + embeddingExtractionSeconds + speakerClusteringSeconds + postProcessingSeconds)
{
}

std::map<std::string, double> PipelineTimings::stagePercentages() const
{
    std::map<std::string, double> percentages;
    // Written as a negation so that a NaN total also ends here, before the division.
    if (!(totalProcessingSeconds > 0)) {
        return percentages;
    }
    for (auto const& [name, seconds] : stages) {
        // A stage of 3 s in a stored total of 12 s gives 25. The map sorts by name, so iterating
        // it does not follow the table's order.
        percentages.emplace(name, this->*seconds / totalProcessingSeconds * 100);
    }
    return percentages;
}

std::string PipelineTimings::bottleneckStage() const
{
    // A NaN in the first stage stays the answer, since no later value compares greater than it.
    auto slowest = stages.front();
    for (auto const& stage : stages) {
        // Strictly greater: ties keep the earlier stage and a NaN never wins.
        if (this->*stage.second > this->*slowest.second) {
            slowest = stage;
        }
    }
    return slowest.first;
}

template <class Json>
void to_json(Json& json, PipelineTimings const& timings)
{
    json = Json::object();
    json["modelCompilationSeconds"] = timings.modelCompilationSeconds;
    json["audioLoadingSeconds"] = timings.audioLoadingSeconds;
    json["segmentationSeconds"] = timings.segmentationSeconds;
    json["embeddingExtractionSeconds"] = timings.embeddingExtractionSeconds;
    json["speakerClusteringSeconds"] = timings.speakerClusteringSeconds;
    json["postProcessingSeconds"] = timings.postProcessingSeconds;
    json["totalInferenceSeconds"] = timings.totalInferenceSeconds;
    json["totalProcessingSeconds"] = timings.totalProcessingSeconds;
}

// The template's body is in this source file, so other translation units link against these two
// instantiations; a further JSON type needs its own line.
template void to_json(nlohmann::json&, PipelineTimings const&);
template void to_json(nlohmann::ordered_json&, PipelineTimings const&);

void from_json(nlohmann::json const& json, PipelineTimings& timings)
{
    using lumora::json::requiredField;
    // Filled separately and assigned last, so a field that throws leaves the caller's record
    // untouched.
    PipelineTimings read;
    read.modelCompilationSeconds = requiredField<double>(json, "modelCompilationSeconds");
    read.audioLoadingSeconds = requiredField<double>(json, "audioLoadingSeconds");
    read.segmentationSeconds = requiredField<double>(json, "segmentationSeconds");
    read.embeddingExtractionSeconds = requiredField<double>(json, "embeddingExtractionSeconds");
    read.speakerClusteringSeconds = requiredField<double>(json, "speakerClusteringSeconds");
    read.postProcessingSeconds = requiredField<double>(json, "postProcessingSeconds");
    read.totalInferenceSeconds = requiredField<double>(json, "totalInferenceSeconds");
    read.totalProcessingSeconds = requiredField<double>(json, "totalProcessingSeconds");
    timings = read;
}

} // namespace velquor
