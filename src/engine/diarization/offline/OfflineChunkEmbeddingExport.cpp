/*
 * Turns a run's timed embeddings and their cluster numbers into a JSON file, reads such a file
 * back, and builds the list of labelled embeddings for the run's result. Embeddings and
 * assignments are parallel lists matched by index. The two outputs treat unequal lengths
 * differently: the file marks an embedding without an assignment as -1, while the list is dropped
 * altogether. The writer and the reader share their key names only as string literals, so a key
 * renamed in one must be renamed in the other.
 */
#include "engine/diarization/offline/OfflineChunkEmbeddingExport.hpp"

#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <span>
#include <string>
#include <string_view>

namespace velquor {
namespace {

// The JSON library would write a NaN as null, which reads back as a different file than the run produced.
template <class Value>
void requireFinite(std::span<Value const> values, std::size_t record, std::string_view field)
{
    for (auto const value : values) {
        if (!std::isfinite(value)) {
            throw OfflineDiarizationError::exportFailed(
                "non-finite value in " + std::string(field) + " of embedding " + std::to_string(record));
        }
    }
}

OfflineEmbeddingExportRecord recordOf(TimedEmbedding const& embedding, std::int64_t cluster)
{
    // Filled by position, so the order must follow the record's declaration; two swapped integer
    // fields would still compile.
    return { embedding.chunkIndex, embedding.speakerIndex, embedding.startFrame, embedding.endFrame,
        embedding.startTime, embedding.endTime, embedding.embedding256, embedding.rho128, cluster };
}

} // namespace

void OfflineChunkEmbeddingExport::exportEmbeddings(std::vector<TimedEmbedding> const& embeddings,
    std::vector<std::int64_t> const& assignments, std::filesystem::path const& path, AppLogger const& logger)
{
    // Starting from an explicit array makes a run without embeddings write [] instead of null,
    // which readExport would reject.
    auto document = nlohmann::json::array();
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        // With 3 embeddings and 2 assignments the third record gets -1; surplus assignments are
        // ignored.
        auto const record = recordOf(embeddings[i], i < assignments.size() ? assignments[i] : -1);
        // Gathers the two times in an array so that the same span check covers them as well as the
        // vectors.
        double const times[] = { record.startTime, record.endTime };
        requireFinite(std::span<double const>(times), i, "its times");
        requireFinite(std::span<float const>(record.embedding256), i, "embedding256");
        requireFinite(std::span<double const>(record.rho128), i, "rho128");
        // The JSON library turns a list made up entirely of string-keyed pairs into an object, so
        // each record becomes one object in the array.
        document.push_back({
            { "chunkIndex", record.chunkIndex },
            { "speakerIndex", record.speakerIndex },
            { "startFrame", record.startFrame },
            { "endFrame", record.endFrame },
            { "startTime", record.startTime },
            { "endTime", record.endTime },
            { "embedding256", record.embedding256 },
            { "rho128", record.rho128 },
            { "cluster", record.cluster },
        });
    }
    // The file is touched only here, after every record has passed its checks and the document is
    // complete in memory.
    lumora::files::atomicWrite(path, lumora::json::serializeJson(document));
    logger.info("Exported " + std::to_string(embeddings.size()) + " embeddings to " + path.string());
}

std::vector<OfflineEmbeddingExportRecord> OfflineChunkEmbeddingExport::readExport(std::filesystem::path const& path)
{
    using lumora::json::requiredField;
    auto const bytes = lumora::files::readFile(path);
    // The view borrows the buffer without copying it, so `bytes` has to stay alive during the
    // parse.
    auto const document
        = lumora::json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    // Iterating a JSON null yields no items, so without this check such a file would read as an
    // empty export.
    if (!document.is_array()) {
        throw lumora::json::JsonDecodeError::typeMismatch("array", document);
    }
    std::vector<OfflineEmbeddingExportRecord> records;
    for (auto const& item : document) {
        // Also filled by position. Braced initialisers are evaluated left to right, so when
        // several keys are missing, the first in this order is the one reported.
        records.push_back({ requiredField<std::int64_t>(item, "chunkIndex"),
            requiredField<std::int64_t>(item, "speakerIndex"), requiredField<std::int64_t>(item, "startFrame"),
            requiredField<std::int64_t>(item, "endFrame"), requiredField<double>(item, "startTime"),
            requiredField<double>(item, "endTime"), requiredField<std::vector<float>>(item, "embedding256"),
            requiredField<std::vector<double>>(item, "rho128"), requiredField<std::int64_t>(item, "cluster") });
    }
    return records;
}

std::vector<ChunkEmbedding> OfflineChunkEmbeddingExport::buildPublicChunkEmbeddings(
    std::vector<TimedEmbedding> const& embeddings, std::vector<std::int64_t> const& assignments,
    AppLogger const& logger)
{
    // With unequal counts there is no telling which label belongs to which embedding, so no list
    // is given rather than a wrongly labelled one.
    if (embeddings.size() != assignments.size()) {
        logger.warning("buildPublicChunkEmbeddings: timedEmbeddings.count (" + std::to_string(embeddings.size())
            + ") != assignments.count (" + std::to_string(assignments.size()) + "); chunkEmbeddings will be empty");
        return {};
    }
    std::vector<ChunkEmbedding> result;
    result.reserve(embeddings.size());
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        auto const& embedding = embeddings[i];
        // Clusters count from 0 and speaker names from 1: cluster 0 becomes "S1" and cluster 2
        // becomes "S3".
        result.push_back({ "S" + std::to_string(assignments[i] + 1), embedding.chunkIndex, embedding.speakerIndex,
            embedding.startTime, embedding.endTime, embedding.embedding256, embedding.rho128 });
    }
    return result;
}

} // namespace velquor
