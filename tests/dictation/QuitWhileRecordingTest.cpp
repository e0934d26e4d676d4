/*
 * Runs a child process that records into the test's folder, ends it in mid-recording by a kill or
 * a quit, then starts a model here on the same folder and checks what is left. Settings, history
 * and audio pass between the two through that folder, so the child must have ended before the
 * settings are edited or the new model reads them. Each row gives the way of stopping, the text
 * heard by then and the entry expected after the restart.
 */
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Transcript.hpp"
#include "audio/DictationAudioStore.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/files/Files.hpp"
#include "platform/process/ChildProcess.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t recordedBytes = 16000; // what the child records

enum class Stop { kill, quit };

// An empty entryText is not the same as none: "" expects an entry with its recording but no words.
struct QuitCase {
    char const* name;
    Stop stop;
    char const* heard; // what the recogniser had delivered when the child was stopped
    bool retentionOffAtRestart;
    std::optional<std::string> entryText; // none: no entry and no recording
    bool recovered; // the entry says its text was lost
};

std::uint32_t read32(std::vector<std::uint8_t> const& bytes, std::size_t offset)
{
    // Little-endian, and four bytes must follow the offset. Only the top byte needs the cast: the
    // others stay positive as int, while 128 or more shifted by 24 would reach the sign bit.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16)
        | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Reads the child's output until it says it records; false at its end or after 60 s without a word.
bool waitForRecording(process::FileDescriptor const& output)
{
    std::string seen;
    // The text is gathered across reads, as the word can arrive in two pieces.
    while (seen.find("recording\n") == std::string::npos) {
        pollfd ready { output.get(), POLLIN, 0 };
        if (::poll(&ready, 1, 60000) <= 0) {
            return false;
        }
        char buffer[256];
        auto const count = ::read(output.get(), buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        // A read to be tried again returned -1; clamped to 0, it appends nothing instead of
        // turning into a huge size.
        seen.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    }
    return true;
}

class QuitWhileRecording : public test::LibraryModelFixture, public ::testing::WithParamInterface<QuitCase> {
protected:
    void runChildUntilStopped(QuitCase const& row)
    {
        auto child = process::ChildProcess::launch(
            LUMORA_RECORDING_CHILD, { folder_.path().string(), "sevenDays", row.heard });
        auto const output = child->takeOutput();
        // Stopping any earlier could end the child before it had a recording to keep.
        ASSERT_TRUE(waitForRecording(output));
        if (row.stop == Stop::kill) {
            child->kill();
            EXPECT_EQ(
                child->waitForExit(), (process::ProcessExit { SIGKILL, process::TerminationReason::uncaughtSignal }));
        } else {
            child->terminate();
            // The quit's own limit plus the time a loaded machine takes to start and end the child.
            auto const exit = child->waitForExit(DictationState::quitFinalizationLimit + 30s);
            ASSERT_TRUE(exit) << "the quit must end within its limit";
            EXPECT_EQ(*exit, (process::ProcessExit { 0, process::TerminationReason::exit }));
        }
    }

    void turnRetentionOffOnDisk()
    {
        auto document = readDocument();
        auto const at = document.find("\"sevenDays\"");
        ASSERT_NE(at, std::string::npos);
        // 11 is the length of "sevenDays" with its two quotes.
        document.replace(at, 11, "\"never\"");
        writeDocument(document);
    }
};

TEST_P(QuitWhileRecording, TheRecordingIsKeptAfterRestart)
{
    auto const& row = GetParam();
    runChildUntilStopped(row);
    if (row.retentionOffAtRestart) {
        turnRetentionOffOnDisk();
    }

    auto model = makeModel();
    model->prepare();
    executor_.runUntilIdle();

    auto const pending = audio_->directory() / DictationAudioStore::pendingFileName;
    EXPECT_FALSE(fs::exists(pending));
    auto const& history = *model->library().history;
    if (!row.entryText) {
        EXPECT_TRUE(history.empty());
        EXPECT_TRUE(audio_->storedRecordingURLs().empty());
        return;
    }
    ASSERT_EQ(history.size(), 1U);
    auto const& entry = history.front();
    EXPECT_EQ(entry.text, *row.entryText);
    EXPECT_EQ(entry.isFailure(), row.recovered);
    EXPECT_EQ(entry.failureMessage.has_value(), row.recovered);
    EXPECT_FALSE(entry.targetApplication) << "nothing was inserted";

    auto const recording = audio_->recordingURL(entry.id);
    ASSERT_TRUE(recording);
    auto const bytes = files::readFile(*recording);
    // A WAV header of 44 bytes and 16000 of sound make 16044. The size at offset 4 leaves out the
    // file's first 8 bytes, hence 16036; the one at 40 counts the sound alone. Both must be right
    // even after a kill.
    ASSERT_EQ(bytes.size(), 44U + recordedBytes);
    EXPECT_EQ(read32(bytes, 4), recordedBytes + 36);
    EXPECT_EQ(read32(bytes, 40), recordedBytes);

    // The entry is saved: a later start finds it and its recording, which is no orphan.
    auto again = makeModel();
    again->prepare();
    executor_.runUntilIdle();
    ASSERT_EQ(again->library().history->size(), 1U);
    EXPECT_EQ(again->library().history->front().id, entry.id);
    EXPECT_TRUE(audio_->recordingURL(entry.id));
}

// A kill loses the words already heard, so the entry comes back empty and marked as a failure,
// while a quit keeps them. A quit before any words ends like the kill. With retention off at the
// restart, nothing is recovered.
INSTANTIATE_TEST_SUITE_P(QuitWhileRecording, QuitWhileRecording,
    ::testing::Values(QuitCase { "killed", Stop::kill, "bonjour le monde", false, "", true },
        QuitCase { "killedWithRetentionOff", Stop::kill, "bonjour le monde", true, std::nullopt, false },
        QuitCase { "quit", Stop::quit, "bonjour le monde", false, "bonjour le monde", false },
        QuitCase { "quitBeforeAnyText", Stop::quit, "", false, "", true }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
