// A meeting that records until this process is killed, over a real store and the capture on a generated microphone:
//   meeting_child FOLDER SECONDS
// FOLDER is the store's folder (a library there decides whether audio is kept) and SECONDS how much of a 440 Hz tone
// the microphone gives, as fast as the capture takes it (more than a whole second). Prints "recording PATH" once all
// of it is in the file at PATH, then waits to be killed: nothing finishes the file or stores the meeting.
#include "support/MeetingRecorderRig.hpp"

#include "runtime/SyncWait.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    using namespace lumora;
    if (argc < 3) {
        std::fprintf(stderr, "usage: meeting_child FOLDER SECONDS\n");
        return 2;
    }
    double const seconds = std::stod(argv[2]);
    test::RecorderRig rig(argv[1], seconds);
    rig.withTranscriber = false;
    try {
        syncWait(rig.executor, rig.recorder().start(test::meetingPlan(MeetingSource::microphone), test::informed()));
    } catch (std::exception const& error) {
        std::fprintf(stderr, "meeting_child: %s\n", error.what());
        return 1;
    }
    auto const& sink = rig.recorder().sink();
    auto const writer = sink->writer() ? sink->writer() : sink->transcriptionWriter();
    auto const path = writer->path();
    // The capture thread writes: once the file is past the last whole second of the tone and has stopped growing,
    // all of it that the capture will give is in.
    auto const lastRefresh = MeetingAudioFileWriter::headerSize + std::uint64_t(seconds) * 32000;
    std::uintmax_t size = 0;
    while (true) {
        std::error_code error;
        auto const now = std::filesystem::file_size(path, error);
        if (!error && now > lastRefresh && now == size) {
            break;
        }
        size = error ? 0 : now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("recording %s\n", path.c_str());
    std::fflush(stdout);
    while (true) {
        ::pause();
    }
}
