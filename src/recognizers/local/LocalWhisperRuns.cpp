/*
 * Runs audio through the local Whisper runtime and falls back to plainer options when the runtime
 * refuses a command-line argument. LocalWhisperRunSettings::make first leaves out what the support
 * record already knows to be refused. A run then goes to the daemon, and only a failure that
 * isRefusedArgument accepts opens the fallbacks: runWithRetries sends them to the daemon again,
 * while runFinalTranscription gives them to fresh one-shot processes. A fallback marks its option
 * as unsupported before it runs, so settings made later leave that option out even when the
 * fallback itself fails.
 */
#include "recognizers/local/LocalWhisperRuns.hpp"

#include <functional>

#include "platform/process/ChildProcess.hpp"
#include "platform/process/ProcessError.hpp"
#include "platform/text/TextFolding.hpp"
#include "recognizers/local/LocalWhisperDaemon.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/LocalWhisperPartialSession.hpp"
#include "recognizers/local/LocalWhisperRuntimeSupport.hpp"
#include "recognizers/local/WhisperOneShotRun.hpp"
#include "runtime/Errors.hpp"

namespace lumora {
namespace {

using RunErrorKind = LocalWhisperError::Kind;

// One one-shot attempt of a final run. The disable function refers to the caller's support record,
// so a step must not outlive the call that built it.
struct FallbackStep {
    int beamSize;
    int threads;
    bool singing;
    std::function<void()> disable;
};

LocalWhisperTranscriptionResult send(LocalWhisperDaemon& daemon, std::span<std::uint8_t const> audio,
    LocalWhisperModelManager::Installation const& installation, LocalWhisperRunSettings const& settings,
    LocalWhisperPartialSession* owner)
{
    return daemon.transcribe(audio, settings.language, installation, settings.prompt, settings.singing,
        settings.modernAudio, settings.beamSize, settings.threads, owner);
}

LocalWhisperTranscriptionResult runOneShotStep(std::span<std::uint8_t const> audio,
    LocalWhisperModelManager::Installation const& installation, LocalWhisperRunSettings const& settings,
    FallbackStep const& step, LocalWhisperPartialSession& processes, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds grace)
{
    // The options come from the step, since the settings still hold what the runtime has just
    // refused. Modern audio is off in every step.
    LocalWhisperDaemon::Signature const signature { installation.runtimeURL, installation.modelURL, settings.prompt,
        step.singing, false, step.beamSize, step.threads };
    std::shared_ptr<process::ChildProcess> child;
    try {
        child = process::ChildProcess::launch(
            installation.runtimeURL, LocalWhisperDaemon::oneShotArguments(signature, settings.language, std::nullopt));
    } catch (process::ProcessError const& error) {
        // A failed launch becomes runtimeUnavailable, which isRefusedArgument does not accept, so
        // the final run ends here instead of going on to the next step.
        throw LocalWhisperError(RunErrorKind::runtimeUnavailable, error.detail());
    }
    // Attached before the blocking run starts; any later, and closing the slot during the run
    // would find no process to stop.
    processes.attach(child);
    return runOneShot(audio, *child, timeout, grace);
}

} // namespace

LocalWhisperRunSettings LocalWhisperRunSettings::make(
    Kind kind, std::string language, std::string prompt, bool singingChosen, LocalWhisperRuntimeSupport const& support)
{
    LocalWhisperRunSettings settings;
    settings.language = std::move(language);
    settings.prompt = kind == Kind::recording ? std::string() : std::move(prompt);
    settings.singing = kind != Kind::recording && singingChosen && !support.singingUnsupported();
    settings.modernAudio = !support.modernAudioUnsupported();
    // Only a final run searches with a beam of 5; the other kinds settle for 1.
    settings.beamSize = kind == Kind::final ? 5 : 1;
    settings.threads = support.threadCount();
    // This refusal overrides the choices above: a final run with singing and 8 threads comes out
    // with beam 1, threads 0 and no singing. With all three flags false, the run functions have
    // nothing left to drop and rethrow the first failure.
    if (support.extendedArgumentsUnsupported()) {
        settings.singing = false;
        settings.modernAudio = false;
        settings.beamSize = 1;
        settings.threads = 0;
        settings.extendedArguments = false;
    }
    return settings;
}

std::string whisperLanguageCode(std::string_view localeIdentifier)
{
    std::size_t start = 0;
    while (start < localeIdentifier.size()) {
        // Without a further "-", find gives npos and the minimum turns it into the end of the
        // text. For "-fr-CA" the first piece is empty (0 to 0), so the search goes on at 1 and
        // returns "fr".
        auto const end = std::min(localeIdentifier.find('-', start), localeIdentifier.size());
        if (end > start) {
            return text::lowercased(localeIdentifier.substr(start, end - start));
        }
        start = end + 1;
    }
    return "auto";
}

std::string whisperPrompt(std::vector<std::string> const& contextualStrings, std::size_t limit)
{
    std::string prompt;
    for (auto const& string : contextualStrings) {
        if (string.empty()) {
            continue;
        }
        auto candidate = prompt.empty() ? string : prompt + ", " + string;
        // The separator counts too: with a limit of 10, "Paris" and "Rome" would make 11
        // characters, so the prompt stays "Paris" and shorter strings after it are not tried.
        if (text::graphemeCount(candidate) > limit) {
            break;
        }
        prompt = std::move(candidate);
    }
    return prompt;
}

// The pointer must hold an exception, as rethrowing a null one is undefined. Only a
// transcriptionFailed error that carries a detail can match, whatever the case of its letters.
bool isRefusedArgument(std::exception_ptr const& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (LocalWhisperError const& error) {
        return error.kind() == RunErrorKind::transcriptionFailed && error.detail()
            && text::containsInsensitive(*error.detail(), "unsupported argument", text::Folding::caseOnly);
    } catch (...) {
        return false;
    }
}

LocalWhisperTranscriptionResult runWithRetries(LocalWhisperDaemon& daemon, std::span<std::uint8_t const> audio,
    LocalWhisperModelManager::Installation const& installation, LocalWhisperRunSettings const& settings,
    LocalWhisperRuntimeSupport& support, bool partial, LocalWhisperPartialSession* owner)
{
    std::exception_ptr last;
    try {
        return send(daemon, audio, installation, settings, owner);
    } catch (...) {
        last = std::current_exception();
    }
    // Another kind of failure would not be cured by dropping options, and with no option left a
    // retry would repeat the same request.
    if (!isRefusedArgument(last) || !(settings.singing || settings.modernAudio || settings.extendedArguments)) {
        std::rethrow_exception(last);
    }
    auto attempt = settings;
    // Sends the options as they stand in attempt at that moment. A failure replaces the last one
    // and lets the next fallback go ahead.
    auto retry = [&]() -> std::optional<LocalWhisperTranscriptionResult> {
        try {
            return send(daemon, audio, installation, attempt, owner);
        } catch (...) {
            last = std::current_exception();
            return std::nullopt;
        }
    };
    if (settings.modernAudio) {
        support.markModernAudioUnsupported();
        attempt.modernAudio = false;
        if (auto result = retry()) {
            return std::move(*result);
        }
    }
    // The removals add up: this attempt also goes without modern audio, and the one below drops
    // singing, modern audio and the thread count together.
    if (partial && settings.singing) {
        support.markSingingUnsupported();
        attempt.singing = false;
        attempt.modernAudio = false;
        if (auto result = retry()) {
            return std::move(*result);
        }
    }
    if (settings.extendedArguments) {
        support.markExtendedArgumentsUnsupported();
        attempt.singing = false;
        attempt.modernAudio = false;
        attempt.threads = 0;
        if (auto result = retry()) {
            return std::move(*result);
        }
    }
    std::rethrow_exception(last);
}

LocalWhisperTranscriptionResult runFinalTranscription(LocalWhisperDaemon& daemon, std::span<std::uint8_t const> audio,
    LocalWhisperModelManager::Installation const& installation, LocalWhisperRunSettings const& settings,
    LocalWhisperRuntimeSupport& support, LocalWhisperPartialSession& processes, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds grace)
{
    std::exception_ptr last;
    try {
        return send(daemon, audio, installation, settings, &processes);
    } catch (...) {
        last = std::current_exception();
    }
    if (!isRefusedArgument(last) || !(settings.singing || settings.modernAudio || settings.extendedArguments)) {
        std::rethrow_exception(last);
    }
    // With singing and modern audio both set, the steps are beam 5 with singing, beam 5 without
    // it, then beam 1 with threads 0. With neither, only the last one remains.
    std::vector<FallbackStep> steps;
    if (settings.modernAudio) {
        steps.push_back({ 5, support.threadCount(), settings.singing, [&] { support.markModernAudioUnsupported(); } });
    }
    if (settings.singing) {
        steps.push_back({ 5, support.threadCount(), false, [&] { support.markSingingUnsupported(); } });
    }
    steps.push_back({ 1, 0, false, [&] { support.markExtendedArgumentsUnsupported(); } });
    for (auto const& step : steps) {
        // Checked before the step marks anything, so a closed slot neither records another refusal
        // nor launches another process.
        if (processes.isClosed()) {
            throw CancelledError {};
        }
        step.disable();
        try {
            return runOneShotStep(audio, installation, settings, step, processes, timeout, grace);
        } catch (...) {
            // Only a further refusal leads to the next step; a timeout or any other failure goes
            // straight to the caller.
            if (!isRefusedArgument(std::current_exception())) {
                throw;
            }
            last = std::current_exception();
        }
    }
    std::rethrow_exception(last);
}

} // namespace lumora
