// A dictation that records until this process is stopped, over the real library and dictation-audio stores:
//   recording_child FOLDER RETENTION [TEXT]
// FOLDER holds the "Lumora" data folder, RETENTION is a dictation-audio retention's raw value and TEXT what the
// recogniser has heard so far (it never delivers an end). Prints "recording" once the audio is on disk, then waits
// for SIGTERM or SIGINT and quits as the application does.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/LumoraModel.hpp"
#include "audio/DictationAudioRetention.hpp"
#include "audio/DictationAudioStore.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/QuitSettlement.hpp"
#include "dictation/ScriptedRecognizer.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

constexpr std::size_t childRecordedBytes = 16000; // half a second

// The state a started dictation leaves, its audio written through the model's own capture step.
void startRecording(LumoraModel& model, test::ScriptedRecognizer& recognizer, DictationAudioRetention retention,
    std::string const& heard)
{
    model.library().loadLibrary();
    model.library().dictationAudioRetention = retention;
    model.library().saveLibrary();
    auto& dictation = model.dictation();
    dictation.activeRecognizer = &recognizer;
    dictation.dictationGeneration += 1;
    auto const generation = dictation.dictationGeneration;
    recognizer.start(
        "fr-FR", {}, [&model](std::string const& text) { model.dictation().transcript = text; },
        [&model, generation](
            RecognitionOutcome outcome) { model.dictation().receiveRecognitionEnd(std::move(outcome), generation); });
    dictation.isRecording = true;
    dictation.dictationStatus = DictationStatus::phase(DictationStatus::Phase::recording);
    dictation.elapsed = 0;
    dictation.beginDictationAudioCapture();
    std::vector<std::uint8_t> samples(childRecordedBytes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 7);
    }
    model.library().dictationAudioStore->append(samples);
    if (!heard.empty()) {
        recognizer.deliverPartial(heard);
    }
}

} // namespace
} // namespace lumora

int main(int argc, char** argv)
{
    using namespace lumora;
    if (argc < 3) {
        std::fprintf(stderr, "usage: recording_child FOLDER RETENTION [TEXT]\n");
        return 2;
    }
    auto const retention = dictationAudioRetention(argv[2]);
    if (!retention) {
        std::fprintf(stderr, "recording_child: unknown retention %s\n", argv[2]);
        return 2;
    }
    std::string const heard = argc > 3 ? argv[3] : "";
    std::filesystem::path const folder = argv[1];

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    InMemoryUserDefaults defaults;
    MainExecutor executor(SystemClock::shared());
    std::function<bool()> trust = [] { return false; };
    auto library = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder / "Lumora"));
    auto audio = std::make_shared<DictationAudioStore>(folder / "Lumora");
    auto model = std::make_unique<LumoraModel>(
        LumoraModel::Services { defaults, executor, trust }, library, nullptr, LocalUsageStore(defaults), audio);
    test::ScriptedRecognizer recognizer;

    executor.start();
    std::promise<void> started;
    executor.post([&] {
        model->library().writeLibraryInBackground(); // as the application does: the quit must flush it
        startRecording(*model, recognizer, *retention, heard);
        // The retention is a setting chosen long before a dictation: on disk before anyone can kill the child.
        model->library().flushLibrarySaves();
        started.set_value();
    });
    started.get_future().wait();
    std::printf("recording\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    settleDictationBeforeQuit(executor, *model);
    std::promise<void> ended;
    executor.post([&] {
        model.reset();
        ended.set_value();
    });
    ended.get_future().wait();
    executor.stop();
    return 0;
}
