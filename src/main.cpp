#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/CommandLinkChannel.hpp"
#include "app/IntentCommandReceiver.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "audio/DictationAudioStore.hpp"
#include "library/LocalLibraryStore.hpp"
#include "meetings/MeetingStore.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace {

int run(std::optional<std::string> const& link)
{
    using namespace lumora;
    auto const support = files::ApplicationSupport::fromEnvironment();
    auto const socketPath = CommandLinkChannel::defaultSocketPath(support.applicationConfigFolder());
    if (link && CommandLinkChannel::handOver(socketPath, *link)) {
        return 0; // the running instance performs it
    }

    auto const defaults = FileUserDefaults::load(support.applicationConfigFolder() / "defaults.json");
    MainExecutor executor(SystemClock::shared());
    std::shared_ptr<LocalLibraryStore> libraryStore;
    try {
        libraryStore = std::make_shared<LocalLibraryStore>(LocalLibraryStore::standard(support));
    } catch (std::exception const&) {
        // Without its folder the library lives in memory only.
    }
    std::shared_ptr<MeetingStore> meetingStore;
    try {
        meetingStore = std::make_shared<MeetingStore>(MeetingStore::create(support));
    } catch (std::exception const&) {
        // Without its folder there is no meeting recorder.
    }
    std::shared_ptr<DictationAudioStore> dictationAudioStore = DictationAudioStore::create(support);
    LumoraModel model({ *defaults, executor, [] { return false; } }, libraryStore, meetingStore,
        LocalUsageStore(*defaults), dictationAudioStore);
    IntentCommandReceiver intents(NotificationCenter::defaultCenter(), executor, model);
    // The start-up sequence, on the loop once it runs (the main window's content will run it later).
    executor.post([&model] { model.prepare(); });
    if (link) {
        model.handleIncomingURL(*link);
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // inherited by every thread started after, the loop's thread
    auto channel = CommandLinkChannel::listen(socketPath, executor, [&model](std::string const& url) {
        model.handleIncomingURL(url);
    });
    if (!channel) {
        std::fprintf(stderr, "Lumora: another instance is running or %s is unavailable\n", socketPath.c_str());
        return 1;
    }

    OrvalinMetricSubscriber::shared().start();
    executor.start();
    int signal = 0;
    sigwait(&stopSignals, &signal); // the loop runs on its own thread until SIGINT or SIGTERM
    executor.stop();
    OrvalinMetricSubscriber::shared().stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Lumora %s\n", LUMORA_VERSION);
        return 0;
    }
    std::optional<std::string> link;
    if (argc >= 2 && std::strcmp(argv[1], "open-url") == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "usage: lumora open-url URL\n");
            return 2;
        }
        link = argv[2];
    }
    try {
        return run(link);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "Lumora: %s\n", error.what());
        return 1;
    }
}
