/*
 * Tests how timed speaker embeddings and their cluster assignments become a JSON export and the
 * public chunk embeddings. Both operations pair an embedding with the assignment at the same
 * index, but they treat a short assignment list differently. The export tests read the file back,
 * or provoke a failure and check that the earlier file, the folder's entry count and the log are
 * untouched. Log messages are captured by a scoped sink, which has to be in place before the call
 * under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/diarization/offline/OfflineChunkEmbeddingExport.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "support/CrashDuringWrite.hpp"
#include "support/TemporaryFolder.hpp"

namespace velquor {
namespace {

namespace fs = std::filesystem;

TimedEmbedding exportedEmbedding(std::int64_t chunk, std::int64_t slot, float value)
{
    TimedEmbedding made;
    made.chunkIndex = chunk;
    made.speakerIndex = slot;
    made.startFrame = 3;
    made.endFrame = 40;
    // Filled in so that the check for "frameWeights" in the exported text means something: the
    // weights exist but must not be written.
    made.frameWeights = { 1, 1 };
    made.startTime = chunk * 1.6 + 0.1;
    made.endTime = chunk * 1.6 + 0.7;
    made.embedding256 = { value, -value, 0.1f };
    // One third has no finite decimal form, so it reads back equal only if the file keeps enough
    // digits.
    made.rho128 = { value * 2.0, 1.0 / 3.0 };
    return made;
}

std::string exportFileText(fs::path const& path)
{
    auto const bytes = lumora::files::readFile(path);
    return { bytes.begin(), bytes.end() };
}

// Counts files and folders directly inside the folder, which reveals a temporary file left beside
// the target.
std::size_t exportFolderEntries(fs::path const& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

bool exportLogged(lumora::CapturingLogSink const& sink, std::string const& line)
{
    auto const lines = sink.messages();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(OfflineChunkEmbeddingExport, WritesOneCompactRecordPerEmbeddingThatReadsBack)
{
    lumora::test::TemporaryFolder const folder;
    auto const path = folder.path() / "embeddings.json";
    // The target already exists, so the export also has to replace old content.
    lumora::files::atomicWrite(path, std::string_view("old"));
    std::vector<TimedEmbedding> const embeddings
        = { exportedEmbedding(0, 1, 0.25f), exportedEmbedding(1, 0, -1.5f), exportedEmbedding(2, 2, 3.0f) };
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);

    // The third embedding has no assignment.
    OfflineChunkEmbeddingExport::exportEmbeddings(embeddings, { 1, 0 }, path, AppLogger("OfflineDiarizer"));

    EXPECT_TRUE(exportLogged(*sink, "Exported 3 embeddings to " + path.string()));
    auto const text = exportFileText(path);
    EXPECT_EQ(text.front(), '[');
    // Compact means no space or line break anywhere in the text.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(text.find("frameWeights"), std::string::npos);
    auto const records = OfflineChunkEmbeddingExport::readExport(path);
    ASSERT_EQ(records.size(), 3u);
    // The third embedding lies beyond the two assignments, so its record gets cluster -1 instead
    // of making the export fail.
    std::vector<std::int64_t> const clusters = { 1, 0, -1 };
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto const& source = embeddings[i];
        EXPECT_EQ(records[i],
            (OfflineEmbeddingExportRecord { source.chunkIndex, source.speakerIndex, source.startFrame, source.endFrame,
                source.startTime, source.endTime, source.embedding256, source.rho128, clusters[i] }))
            << i;
    }
    EXPECT_EQ(exportFolderEntries(folder.path()), 1u);
}

// Covers two sorts of failure: numbers JSON cannot represent, reported as exportFailed, and
// targets that cannot be written, reported as the file layer's error.
TEST(OfflineChunkEmbeddingExport, AFailedExportLeavesTheOldFileWholeAndLogsNothing)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        char const* name;
        std::vector<TimedEmbedding> embeddings;
        // A function rather than a path, because each case runs in a new temporary folder that
        // does not exist yet when the table is built.
        std::function<fs::path(fs::path const&)> target; // from the folder, which holds "old.json"
        bool exportError; // else the file system's
    };
    auto nanEmbedding = exportedEmbedding(0, 0, 1);
    nanEmbedding.embedding256[1] = nan;
    auto infiniteRho = exportedEmbedding(0, 0, 1);
    infiniteRho.rho128[0] = std::numeric_limits<double>::infinity();
    auto nanTime = exportedEmbedding(0, 0, 1);
    nanTime.endTime = nan;
    std::vector<Case> const cases = {
        { "NaN in embedding256", { exportedEmbedding(0, 0, 1), nanEmbedding },
            [](auto const& f) { return f / "old.json"; }, true },
        { "infinity in rho128", { infiniteRho }, [](auto const& f) { return f / "old.json"; }, true },
        { "NaN end time", { nanTime }, [](auto const& f) { return f / "old.json"; }, true },
        { "missing folder", { exportedEmbedding(0, 0, 1) }, [](auto const& f) { return f / "absent" / "e.json"; },
            false },
        { "path naming a folder", { exportedEmbedding(0, 0, 1) },
            [](auto const& f) {
                fs::create_directory(f / "folder");
                return f / "folder";
            },
            false },
    };
    for (auto const& c : cases) {
        lumora::test::TemporaryFolder const folder;
        lumora::files::atomicWrite(folder.path() / "old.json", std::string_view("[\"old\"]"));
        // Resolved before the entries are counted, since one case creates a folder here; counted
        // the other way round, that folder would look like a leftover of the export.
        auto const target = c.target(folder.path());
        auto const before = exportFolderEntries(folder.path());
        auto const sink = std::make_shared<lumora::CapturingLogSink>();
        lumora::ScopedLogSink const scope(sink);
        auto const run = [&] {
            OfflineChunkEmbeddingExport::exportEmbeddings(c.embeddings, { 0, 0 }, target, AppLogger("OfflineDiarizer"));
        };
        if (c.exportError) {
            try {
                run();
                ADD_FAILURE() << c.name << ": no error";
            } catch (OfflineDiarizationError const& error) {
                EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::exportFailed) << c.name;
            }
        } else {
            EXPECT_THROW(run(), lumora::files::FileError) << c.name;
        }
        EXPECT_EQ(exportFileText(folder.path() / "old.json"), "[\"old\"]") << c.name;
        EXPECT_EQ(exportFolderEntries(folder.path()), before) << c.name << ": something was left beside";
        EXPECT_TRUE(sink->messages().empty()) << c.name;
    }
}

TEST(OfflineChunkEmbeddingExport, AWriteCutShortLeavesTheOldFileWhole)
{
    lumora::test::TemporaryFolder const folder;
    auto const path = folder.path() / "embeddings.json";
    lumora::files::atomicWrite(path, std::string_view("[\"old\"]"));
    // Fifty records are far longer than the seven bytes of the old text, so a partly written
    // replacement could not pass for it.
    std::vector<TimedEmbedding> const embeddings(50, exportedEmbedding(0, 0, 0.5f));

    lumora::test::crashDuringWrite(
        [&] { OfflineChunkEmbeddingExport::exportEmbeddings(embeddings, {}, path, AppLogger("OfflineDiarizer")); });

    EXPECT_EQ(exportFileText(path), "[\"old\"]");
}

TEST(OfflineChunkEmbeddingExport, PublicChunkEmbeddingsNameTheClusterOrAreEmptyOnAMismatch)
{
    std::vector<TimedEmbedding> const embeddings = { exportedEmbedding(0, 1, 0.5f), exportedEmbedding(3, 0, 2.0f) };
    AppLogger const logger("OfflineDiarizer");

    auto const built = OfflineChunkEmbeddingExport::buildPublicChunkEmbeddings(embeddings, { 2, 0 }, logger);
    ASSERT_EQ(built.size(), 2u);
    // Speaker names count from one: cluster 2 becomes "S3" and cluster 0 becomes "S1". The slot
    // index is carried over unchanged and does not affect the name.
    EXPECT_EQ(built[0],
        (ChunkEmbedding { "S3", 0, 1, embeddings[0].startTime, embeddings[0].endTime, embeddings[0].embedding256,
            embeddings[0].rho128 }));
    EXPECT_EQ(built[1].speakerId, "S1");
    EXPECT_EQ(built[1].chunkIndex, 3);

    // Installed only now, so the captured messages come from the mismatched call and not from the
    // successful one above.
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    auto three = embeddings;
    three.push_back(exportedEmbedding(4, 0, 1.0f));
    // Three embeddings against two assignments give an empty result and a log line, whereas the
    // file export accepts a short list and marks the remainder with -1.
    EXPECT_TRUE(OfflineChunkEmbeddingExport::buildPublicChunkEmbeddings(three, { 0, 1 }, logger).empty());
    EXPECT_TRUE(exportLogged(*sink,
        "buildPublicChunkEmbeddings: timedEmbeddings.count (3) != assignments.count (2); chunkEmbeddings will be "
        "empty"));
}

} // namespace
} // namespace velquor
