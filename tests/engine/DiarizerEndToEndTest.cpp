/*
 * Runs the whole diarization path on synthetic conversations whose turns are known. Set-up serves
 * the designed models from a test hub and downloads them into a manager; each recording is then
 * written to disk, mapped back, diarized and scored against its turns. One manager handles all
 * recordings of a test, so speaker identifiers carry over and the order of the recordings is part
 * of what is tested.
 */
#include "engine/DiarizerTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/SyntheticVoices.hpp"
#include "engine/diarization/DiarizationDER.hpp"
#include "engine/diarization/DiarizerManager.hpp"
#include "engine/diarization/DiarizerModels.hpp"
#include "engine/foundation/DiskBackedAudioSampleSource.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using test::DiarizerTestModels;
using test::SyntheticVoices;
using test::VoiceTurn;

// Indexed by the voice number of a turn: 0 is A, 1 is B and 2 is C. A conversation with voice 3
// would need a fourth name here.
std::string const voiceNames[] = { "A", "B", "C" };

// Three minutes of voices A and B with one overlap placed inside a chunk, and at least one turn across a boundary.
std::vector<VoiceTurn> threeMinutes()
{
    auto turns = SyntheticVoices::conversation(180, { 0, 1 }, 7);
    for (std::size_t i = 5; i < turns.size(); ++i) {
        // Looks for a turn that can start 0.8 s before the previous one ends with everything
        // inside one 10 s chunk. If the previous turn ends at 57.0 and this one at 59.5, the
        // overlap starts at 56.2, all times fall in chunk 5, and the 3.3 s left are at least 2, so
        // it qualifies. A previous end of 60.5 would not, as 59.7 lies in the chunk before.
        auto const overlapStart = turns[i - 1].end - 0.8;
        auto const chunk = std::floor(turns[i - 1].end / 10);
        if (std::floor(overlapStart / 10) == chunk && std::floor(turns[i].end / 10) == chunk
            && turns[i].end - overlapStart >= 2) {
            // One overlap is enough. When no turn qualifies the list is returned as it was, and
            // the test's check for overlaps is there to notice.
            turns[i].start = overlapStart;
            break;
        }
    }
    return turns;
}

std::vector<DERSpeakerSegment> referenceOf(std::vector<VoiceTurn> const& turns)
{
    std::vector<DERSpeakerSegment> reference;
    for (auto const& turn : turns) {
        reference.push_back({ voiceNames[turn.voice], turn.start, turn.end });
    }
    return reference;
}

std::vector<DERSpeakerSegment> hypothesisOf(DiarizationResult const& result)
{
    std::vector<DERSpeakerSegment> hypothesis;
    for (auto const& segment : result.segments) {
        hypothesis.push_back({ segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds });
    }
    return hypothesis;
}

class DiarizerEndToEnd : public test::HubTest {
protected:
    void SetUp() override
    {
        // The base goes first because the hub and folder used below belong to it.
        HubTest::SetUp();
        auto const& models = DiarizerTestModels::shared();
        test::serveModelFolder(
            hub, Repo::diarizer, "pyannote_segmentation.mlmodelc", models.path("pyannote_segmentation"));
        test::serveModelFolder(hub, Repo::diarizer, "wespeaker_v2.mlmodelc", models.path("wespeaker_v2"));
        // The models have to be served before this point, since the download fetches them from the
        // hub.
        manager.initialize(lumora::syncWait(DiarizerModels::download(folder / "Models" / folderName(Repo::diarizer))));
    }

    // The recording as a file of raw floats, read back one chunk at a time.
    DiarizationResult diarizeFromDisk(SyntheticVoices const& voices)
    {
        // Each recording gets a file of its own, so a later one never overwrites an earlier one.
        auto const path = folder / ("recording-" + std::to_string(recordings++) + ".raw");
        {
            // The enclosing block closes the stream, and so flushes it, before the file is mapped.
            std::ofstream out(path, std::ios::binary);
            auto const samples = voices.samples();
            out.write(reinterpret_cast<char const*>(samples.data()),
                static_cast<std::streamsize>(samples.size() * sizeof(float)));
        }
        DiskBackedAudioSampleSource const source(DiskBackedAudioSampleSource::MappedData::map(path), path);
        return manager.performCompleteDiarization(source);
    }

    DERResult score(std::vector<VoiceTurn> const& turns, DiarizationResult const& result, std::string const& label)
    {
        // A collar of 0.25 s leaves 0.125 s unscored on each side of a reference boundary, so
        // slightly shifted edges cost nothing.
        auto const der = DiarizationDER::compute(referenceOf(turns), hypothesisOf(result), 0.01, 0.25);
        std::cout << label << ": DER " << der.der * 100 << " % (miss " << der.miss << " s, false alarm "
                  << der.falseAlarm << " s, confusion " << der.confusion << " s of " << der.totalRefSpeech << " s)\n";
        return der;
    }

    // Remembers speakers between recordings. GoogleTest builds a new fixture for each test, so
    // numbering starts again at 1 there.
    DiarizerManager manager;
    int recordings = 0;
};

TEST_F(DiarizerEndToEnd, TwoVoicesKeepTheirIdentifiersAcrossChunksAndRecordingsAndAThirdIsNumberThree)
{
    auto const turns = threeMinutes();
    bool crossesBoundary = false;
    bool overlaps = false;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        // A turn from 9.5 to 10.5 s goes from chunk 0 to chunk 1 and counts as crossing.
        crossesBoundary = crossesBoundary || std::floor(turns[i].start / 10) != std::floor(turns[i].end / 10);
        overlaps = overlaps || (i > 0 && turns[i].start < turns[i - 1].end);
    }
    ASSERT_TRUE(crossesBoundary && overlaps) << "the fixture has lost its hard cases";

    auto const first = diarizeFromDisk(SyntheticVoices(turns));
    auto const firstScore = score(turns, first, "three minutes of A and B");
    EXPECT_LT(firstScore.der, 0.05);
    EXPECT_EQ(firstScore.mapping, (std::map<std::string, std::string> { { "1", "A" }, { "2", "B" } }));
    EXPECT_EQ(manager.speakerManager.speakerCount(), 2);

    auto const secondTurns = SyntheticVoices::conversation(40, { 1, 0 }, 11);
    auto const secondScore = score(secondTurns, diarizeFromDisk(SyntheticVoices(secondTurns)), "B then A, again");
    EXPECT_LT(secondScore.der, 0.05);
    // B comes first in this recording. Numbering by recording would give B "1", so the unchanged
    // mapping shows that the voices were recognised.
    EXPECT_EQ(secondScore.mapping, (std::map<std::string, std::string> { { "1", "A" }, { "2", "B" } }));

    auto const thirdTurns = SyntheticVoices::conversation(30, { 2, 0 }, 5);
    auto const thirdScore = score(thirdTurns, diarizeFromDisk(SyntheticVoices(thirdTurns)), "a new voice C with A");
    EXPECT_LT(thirdScore.der, 0.05);
    // B is silent here but keeps "2", which is why the new voice C becomes "3".
    EXPECT_EQ(thirdScore.mapping, (std::map<std::string, std::string> { { "1", "A" }, { "3", "C" } }));
    EXPECT_EQ(manager.speakerManager.speakerIds(), (std::vector<std::string> { "1", "2", "3" }));
}

} // namespace
} // namespace velquor
