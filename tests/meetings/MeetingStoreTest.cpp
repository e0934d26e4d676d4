/*
 * Checks in a temporary folder that removing all data deletes the meeting library and its audio
 * folder but nothing beside them, and that a failed deletion is reported.
 */
#include "meetings/MeetingStore.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

TEST(MeetingStoreTest, RemoveAllDataDeletesTheLibraryAndItsAudioAndLeavesTheRest)
{
    TemporaryFolder folder;
    MeetingStore const store(folder.path());
    fs::create_directories(store.transcriptionArtifactsURL());
    std::ofstream(store.fileURL()) << "{}";
    std::ofstream(store.audioDirectory() / "A.wav") << "RIFF";
    std::ofstream(store.transcriptionArtifactsURL() / "B.wav") << "RIFF";
    // A neighbour in the same folder that does not belong to the meetings and has to survive.
    std::ofstream(folder.path() / "library.json") << "{}";

    store.removeAllData();
    EXPECT_FALSE(fs::exists(store.fileURL()));
    EXPECT_FALSE(fs::exists(store.audioDirectory()));
    EXPECT_TRUE(fs::exists(folder.path() / "library.json"));
    EXPECT_NO_THROW(store.removeAllData()) << "nothing left to delete is no error";
}

TEST(MeetingStoreTest, RemoveAllDataThrowsTheFirstFailure)
{
    TemporaryFolder folder;
    MeetingStore const store(folder.path());
    // Something other than the library file under its name, which must not be deleted wholesale.
    fs::create_directories(store.fileURL() / "inside");
    fs::create_directories(store.audioDirectory());
    EXPECT_THROW(store.removeAllData(), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(store.fileURL() / "inside"));
}

} // namespace
} // namespace lumora::test
