/*
 * Keeps one speech runtime process alive between requests and talks to it over pipes: a framed WAV
 * goes in, a length-prefixed reply comes out, and diagnostics are drained on the side.
 * transcribe() takes the lock, has ensureRunning() reuse or replace the process, then runs
 * request(). A failed request ends the process, so the next one starts afresh. A runtime that
 * rejects the serve arguments is remembered as such, and from then on each request launches a
 * process of its own. The request's process is also published under a second lock, so that it can
 * be killed while the first is held.
 */
#include "recognizers/local/LocalWhisperDaemon.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/defaults/DefaultsValue.hpp"
#include "platform/process/PipeIO.hpp"
#include "platform/process/ProcessError.hpp"
#include "platform/text/TextFolding.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/LocalWhisperPartialSession.hpp"
#include "recognizers/local/TranscriptCleaning.hpp"
#include "recognizers/local/WhisperOneShotRun.hpp"
#include "recognizers/local/WhisperRuntimeDiagnostics.hpp"
#include "recognizers/local/WhisperServeReply.hpp"

namespace lumora {
namespace {

using DaemonErrorKind = LocalWhisperError::Kind;

// Arguments 1 to 7 of both command lines.
std::vector<std::string> commonArguments(LocalWhisperDaemon::Signature const& signature, std::string const& language)
{
    std::vector<std::string> arguments { "--model", signature.modelURL.string(), "--language", language, "--input",
        "stdin", "--output", "text" };
    if (!signature.prompt.empty()) {
        arguments.insert(arguments.end(), { "--prompt", signature.prompt });
    }
    // A beam size below 2 and a thread count of 0 or less add no flag, which leaves both to the
    // runtime's own defaults.
    if (signature.beamSize >= 2) {
        arguments.insert(arguments.end(), { "--beam-size", std::to_string(signature.beamSize) });
    }
    if (signature.threads > 0) {
        arguments.insert(arguments.end(), { "--threads", std::to_string(signature.threads) });
    }
    return arguments;
}

void appendSingingThresholds(std::vector<std::string>& arguments)
{
    arguments.insert(
        arguments.end(), { "--no-speech-thold", "0.3", "--entropy-thold", "2.8", "--temperature-inc", "0.4" });
}

void appendModernAudio(std::vector<std::string>& arguments, LocalWhisperDaemon::Signature const& signature,
    std::optional<std::filesystem::path> const& vadModelPath)
{
    if (!signature.modernAudio) {
        return;
    }
    // The voice detection model is left out for singing, even when one is installed.
    if (!signature.singing && vadModelPath) {
        arguments.insert(arguments.end(), { "--vad-model", vadModelPath->string() });
    }
    arguments.emplace_back("--flash-attn");
}

// The request frame up to the WAV's samples: language length, language, WAV length, WAV header.
std::vector<std::uint8_t> requestHead(std::string const& language, std::size_t sampleBytes)
{
    // The length travels in one byte, so a longer language string is cut to the limit rather than
    // sent with a wrong count.
    auto const languageBytes = std::min(language.size(), LocalWhisperDaemon::maximumLanguageBytes);
    auto const header = wavHeader(sampleBytes);
    std::vector<std::uint8_t> head;
    // The 5 is the language's length byte plus the four bytes of the WAV length.
    head.reserve(5 + languageBytes + header.size());
    head.push_back(static_cast<std::uint8_t>(languageBytes));
    head.insert(head.end(), language.begin(), language.begin() + static_cast<std::ptrdiff_t>(languageBytes));
    // Covers the header and the samples, though only the header is added here; the caller must
    // send exactly `sampleBytes` more bytes. Sent lowest byte first: 32,044 goes out as 2C 7D 00
    // 00.
    auto const length = static_cast<std::uint32_t>(header.size() + sampleBytes);
    for (int i = 0; i < 4; ++i) {
        head.push_back(static_cast<std::uint8_t>((length >> (8 * i)) & 0xFF));
    }
    head.insert(head.end(), header.begin(), header.end());
    return head;
}

std::unique_ptr<process::ChildProcess> launchRuntime(
    std::filesystem::path const& runtime, std::vector<std::string> const& arguments)
{
    // A failed launch becomes the recogniser's own error kind, with the process error's detail
    // kept.
    try {
        return process::ChildProcess::launch(runtime, arguments);
    } catch (process::ProcessError const& error) {
        throw LocalWhisperError(DaemonErrorKind::runtimeUnavailable, error.detail());
    }
}

// The sink holds a reference, so the buffer must outlive the drain that calls it. That decides the
// order of declaration and of teardown wherever the two are paired.
process::PipeDrain::Sink appendingTo(DiagnosticsBuffer& buffer)
{
    return [&buffer](std::span<std::uint8_t const> bytes) { buffer.append(bytes); };
}

LocalWhisperDaemon::Signature signatureOf(LocalWhisperModelManager::Installation const& installation,
    std::string const& prompt, bool singing, bool modernAudio, int beamSize, int threads)
{
    // Filled by position, so the order must follow the fields of Signature. The language is no
    // part of it: each request frame carries its own, and a change of language does not restart
    // the process.
    return { installation.runtimeURL, installation.modelURL, prompt, singing, modernAudio, beamSize, threads };
}

} // namespace

LocalWhisperDaemon::LocalWhisperDaemon()
    : LocalWhisperDaemon(LocalWhisperRuntimeSupport::shared(), Timing {})
{
}

LocalWhisperDaemon::LocalWhisperDaemon(LocalWhisperRuntimeSupport& support, Timing timing)
    : support_(support)
    , timing_(timing)
{
}

LocalWhisperDaemon::~LocalWhisperDaemon() { shutdown(); }

std::vector<std::string> LocalWhisperDaemon::serveArguments(
    Signature const& signature, std::string const& language, std::optional<std::filesystem::path> const& vadModelPath)
{
    auto arguments = commonArguments(signature, language);
    // A serving process handles many requests in turn, so this flag is passed every time; the
    // one-shot command line has it only for singing.
    arguments.emplace_back("--no-context");
    if (signature.singing) {
        appendSingingThresholds(arguments);
    }
    appendModernAudio(arguments, signature, vadModelPath);
    arguments.emplace_back("--serve");
    return arguments;
}

std::vector<std::string> LocalWhisperDaemon::oneShotArguments(
    Signature const& signature, std::string const& language, std::optional<std::filesystem::path> const& vadModelPath)
{
    auto arguments = commonArguments(signature, language);
    if (signature.singing) {
        arguments.emplace_back("--no-context");
        appendSingingThresholds(arguments);
    }
    appendModernAudio(arguments, signature, vadModelPath);
    return arguments;
}

LocalWhisperTranscriptionResult LocalWhisperDaemon::transcribe(std::span<std::uint8_t const> pcm16k,
    std::string const& language, LocalWhisperModelManager::Installation const& installation, std::string const& prompt,
    bool singing, bool modernAudio, int beamSize, int threads, LocalWhisperPartialSession* owner)
{
    // Held until the return, so requests run one at a time and `process_`, the pipes and the
    // diagnostics belong to this call.
    auto held = lock();
    auto const signature = signatureOf(installation, prompt, singing, modernAudio, beamSize, threads);
    if (support_.serveUnsupported()) {
        return runOneShotFallback(pcm16k, language, signature);
    }
    // The request's process, published for the whole request: a cancel, a reinstall or the end kill it at once.
    struct Published {
        LocalWhisperDaemon& daemon;
        LocalWhisperPartialSession* owner;
        std::shared_ptr<process::ChildProcess> process;
        // Runs on every way out, and before `held` is released, so the next request cannot have
        // its own published process cleared by this one. The struct's own pointer is still valid
        // for detach() after shutdownLocked() has reset `process_`.
        ~Published()
        {
            {
                std::lock_guard guard(daemon.requestLock_);
                daemon.requestProcess_.reset();
            }
            if (owner && process) {
                owner->detach(process);
            }
        }
    } published { *this, owner, nullptr };
    try {
        ensureRunning(held, installation, language, prompt, singing, modernAudio, beamSize, threads);
        published.process = process_;
        {
            // A separate, briefly held lock: abortRequest() needs the pointer while the main lock
            // is taken for the whole request.
            std::lock_guard guard(requestLock_);
            requestProcess_ = process_;
        }
        if (owner) {
            owner->attach(process_);
        }
        return request(pcm16k, language);
    } catch (...) {
        // Kept as a pointer so that isUnsupportedArgumentFailure() can rethrow and inspect it; the
        // bare `throw` further down still passes on the original exception.
        auto const failure = std::current_exception();
        // Null when ensureRunning() failed before the new process was adopted, as the old drain is
        // gone by then.
        if (drain_) {
            // What the runtime printed before failing reaches the buffer.
            drain_->waitForEnd(timing_.drainWait);
            drain_->drainAvailable();
        }
        // Must be asked before shutdownLocked(), which discards the diagnostics it searches. On a
        // match the same audio is transcribed again by a one-shot process, so the caller sees a
        // result instead of the failure.
        if (isUnsupportedArgumentFailure(failure)) {
            support_.markServeUnsupported();
            shutdownLocked();
            return runOneShotFallback(pcm16k, language, signature);
        }
        // The pipes may have stopped in the middle of a frame or reply, so the process is not
        // reused.
        shutdownLocked();
        throw;
    }
}

// Returns with a process matching the wanted settings, or throws with none adopted. The unnamed
// lock parameter makes the caller show that it holds the lock.
void LocalWhisperDaemon::ensureRunning(std::unique_lock<std::mutex> const&,
    LocalWhisperModelManager::Installation const& installation, std::string const& language, std::string const& prompt,
    bool singing, bool modernAudio, int beamSize, int threads)
{
    auto const wanted = signatureOf(installation, prompt, singing, modernAudio, beamSize, threads);
    // Compared beside the signature, so a changed runtime or model identity restarts the process
    // even when its path is the same.
    auto const identities = std::pair(installation.runtimeIdentity, installation.modelIdentity);
    if (process_ && process_->isRunning() && signature_ == wanted && identities_ == identities && input_.isOpen()
        && output_.isOpen()) {
        return;
    }
    shutdownLocked();
    auto child = launchRuntime(wanted.runtimeURL, serveArguments(wanted, language, support_.vadModelPath()));
    // An exit within the settling time counts as a failed start, whatever the status. Its error
    // output goes into a local buffer, since `diagnostics_` is still empty, and the message built
    // from it is what transcribe() can search for a rejected argument.
    if (auto const exit = child->waitForExit(timing_.settle)) {
        // Declared outside the block, so the drain is destroyed before the buffer is read, and
        // before it goes away.
        DiagnosticsBuffer standardError(diagnosticsBytes);
        {
            process::PipeDrain drain(child->takeError(), appendingTo(standardError));
            drain.waitForEnd(timing_.grace);
        }
        throw LocalWhisperError(DaemonErrorKind::transcriptionFailed,
            runtimeFailureMessage(exit->status, exit->reason, standardError.data()));
    }
    diagnostics_ = std::make_unique<DiagnosticsBuffer>(diagnosticsBytes);
    drain_ = std::make_unique<process::PipeDrain>(child->takeError(), appendingTo(*diagnostics_));
    // The pipes are taken while `child` still owns the process; the move below leaves it null.
    input_ = child->takeInput();
    output_ = child->takeOutput();
    process_ = std::move(child);
    signature_ = wanted;
    identities_ = identities;
}

// Sends one frame and reads one reply: four bytes that give the length, then that many bytes of
// text. Every failure leaves as an exception, and transcribe() does the cleaning up.
LocalWhisperTranscriptionResult LocalWhisperDaemon::request(
    std::span<std::uint8_t const> pcm16k, std::string const& language)
{
    if (!process_ || !input_.isOpen() || !output_.isOpen()) {
        throw LocalWhisperError(
            DaemonErrorKind::runtimeUnavailable, localizedText("error.whisper.detail.notStarted", uiLanguageCode()));
    }
    if (!process_->isRunning()) {
        failIfEnded(LocalWhisperError(
            DaemonErrorKind::runtimeUnavailable, localizedText("error.whisper.detail.notStarted", uiLanguageCode())));
    }
    // Only what the runtime prints from now on can name this request's language.
    auto const mark = diagnostics_->appendedCount();
    // One deadline for the write and both reads, not one for each: with a limit of 60 s, a header
    // that arrives after 40 s leaves 20 s for the body.
    auto const deadline = process::deadlineAfter(timing_.limit);

    // One stream of the frame's head and the caller's samples: 30 s of audio is never copied.
    auto const head = requestHead(language, pcm16k.size());
    std::span<std::uint8_t const> const frame[] { head, pcm16k };
    auto const written = process::writeAll(input_.get(), frame, deadline);
    if (written.kind == process::PipeOutcome::Kind::timedOut) {
        stopOverdue();
    }
    // A write often fails because the runtime has died, so its exit status and output are
    // preferred to the bare pipe error.
    if (written.kind != process::PipeOutcome::Kind::complete) {
        failIfEnded(process::ProcessError(process::ProcessError::Kind::writeFailed, std::strerror(written.error)));
    }

    auto readFully = [&](std::span<std::uint8_t> into) {
        auto const read = process::readExactly(output_.get(), into, deadline);
        // failIfEnded() and stopOverdue() always throw, so the cases that call them never fall
        // into the next one.
        switch (read.kind) {
        case process::PipeOutcome::Kind::complete:
            return;
        case process::PipeOutcome::Kind::endOfFile:
            failIfEnded(LocalWhisperError(DaemonErrorKind::transcriptionFailed,
                localizedText("error.whisper.detail.outputClosed", uiLanguageCode())));
        case process::PipeOutcome::Kind::timedOut:
            stopOverdue();
        case process::PipeOutcome::Kind::failed:
            break;
        }
        throw process::ProcessError(process::ProcessError::Kind::readFailed, std::strerror(read.error));
    };
    std::array<std::uint8_t, 4> header {};
    readFully(header);
    std::string reply(WhisperServeReply::length(header), '\0');
    readFully(std::span(reinterpret_cast<std::uint8_t*>(reply.data()), reply.size()));
    // The runtime printed its lines for this request before its reply: they are in the pipe now.
    drain_->drainAvailable();
    return WhisperServeReply::result(reply, diagnostics_->bytesSince(mark), diagnostics_->data());
}

// Always throws, despite the name. A runtime that ended by a signal or with a status other than 0
// gives an error built from its diagnostics; one still running after the grace, or ended with
// status 0, gives `otherwise`. It is a template so that the error is thrown with its own type and
// handlers can still tell the kinds apart.
template <class Error>
void LocalWhisperDaemon::failIfEnded(Error const& otherwise)
{
    // The pipe can close shortly before the exit is visible, hence a wait instead of a plain
    // check.
    auto const exit = process_->waitForExit(timing_.grace);
    if (!exit || (exit->reason == process::TerminationReason::exit && exit->status == 0)) {
        throw otherwise;
    }
    drain_->waitForEnd(timing_.drainWait);
    drain_->drainAvailable();
    throw LocalWhisperError(
        DaemonErrorKind::transcriptionFailed, runtimeFailureMessage(exit->status, exit->reason, diagnostics_->data()));
}

// Always throws, once the process has ended: first a request to terminate, then after the grace a
// kill and a wait without limit.
void LocalWhisperDaemon::stopOverdue()
{
    process_->terminate();
    if (!process_->waitForExit(timing_.grace)) {
        process_->kill();
        process_->waitForExit();
    }
    throw LocalWhisperError(DaemonErrorKind::runtimeTimedOut);
}

LocalWhisperTranscriptionResult LocalWhisperDaemon::runOneShotFallback(
    std::span<std::uint8_t const> pcm16k, std::string const& language, Signature const& signature)
{
    // Reads neither `process_` nor the shared pipes, so it also works after shutdownLocked() has
    // cleared them.
    auto child = launchRuntime(signature.runtimeURL, oneShotArguments(signature, language, support_.vadModelPath()));
    return runOneShot(pcm16k, *child, timing_.limit, timing_.grace);
}

// Looks in two places: the error's own detail, which covers a runtime that quit while settling,
// and then the collected diagnostics, which cover one that quit later and failed the request with
// some other error, such as a broken pipe.
bool LocalWhisperDaemon::isUnsupportedArgumentFailure(std::exception_ptr const& failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (LocalWhisperError const& error) {
        if (error.kind() == DaemonErrorKind::transcriptionFailed && error.detail()
            && text::containsInsensitive(*error.detail(), "unsupported argument", text::Folding::caseOnly)) {
            return true;
        }
    } catch (...) {
    }
    return diagnostics_ && reportsUnsupportedArgument(diagnostics_->data());
}

// Does not take the main lock, which the request being aborted holds. The pointer is copied so
// that the kill happens outside `requestLock_`, and between requests it is null and nothing
// happens. The blocked request then fails on its pipes and cleans up in transcribe().
void LocalWhisperDaemon::abortRequest()
{
    std::shared_ptr<process::ChildProcess> process;
    {
        std::lock_guard guard(requestLock_);
        process = requestProcess_;
    }
    if (process) {
        process->kill();
    }
}

void LocalWhisperDaemon::shutdown()
{
    auto held = lock();
    shutdownLocked();
}

// The caller holds the lock. With no process this only clears what is left, so a repeated call
// does no harm.
void LocalWhisperDaemon::shutdownLocked()
{
    if (process_) {
        process_->terminate();
    }
    // Closed before the wait, so a runtime blocked on reading its next request sees the end of its
    // input and can leave within the grace.
    input_.close();
    // A runtime that ignores the request is killed after the grace rather than left running.
    if (process_ && !process_->waitForExit(timing_.grace)) {
        process_->kill();
    }
    // Goes before `diagnostics_`, because its sink writes into that buffer by reference.
    drain_.reset();
    process_.reset();
    output_.close();
    diagnostics_.reset();
    // `identities_` may keep its old value: ensureRunning() tests `process_` first, and that is
    // now null.
    signature_.reset();
}

} // namespace lumora
