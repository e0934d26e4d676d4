#include "recognizers/cloud/CloudSpeechRecognizer.hpp"

#include "platform/crypto/Base64.hpp"
#include "platform/net/WebSocket.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/local/RecognitionAudioGates.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

constexpr std::uint16_t normalClosure = 1000;

} // namespace

CloudSpeechRecognizer::CloudSpeechRecognizer(MainExecutor* mainExecutor, std::function<void()> releaseSharedCapture)
    : main_(mainExecutor)
    , releaseSharedCapture_(std::move(releaseSharedCapture))
{
}

CloudSpeechRecognizer::~CloudSpeechRecognizer() = default;

std::exception_ptr CloudSpeechRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::conversionFailed));
}

void CloudSpeechRecognizer::append(DictationAudioFrame const& frame)
{
    if (!frame.pcm24k) {
        return;
    }
    auto const& captured = *frame.pcm24k;
    audioSignalMeter_.record(captured);
    auto const raised = normalizedRecognitionAudio(captured);
    auto chunk = audioQueue_.takeSpareBuffer();
    crypto::Base64::encode(std::string_view(reinterpret_cast<char const*>(raised.data()), raised.size()), chunk);
    // A refusal marks the queue overflowed, which the connection reports.
    audioQueue_.enqueue(std::move(chunk));
}

void CloudSpeechRecognizer::start(std::string const& localeIdentifier,
    std::vector<std::string> const& contextualStrings, TextHandler onText, EndHandler onEnd)
{
    assertOnMain();
    if (!scripted_) {
        throw CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::unavailable);
    }
    if (auto const running = lifecycle_.activeID) {
        finishSession(*running, RecognitionOutcome::success(), false, false);
    }
    auto const id = nextID_++;
    lifecycle_.begin(id);
    readiness_.close();
    resetCommitBarrier();
    resumeReadinessWaiters();
    accumulator_ = {};
    sentAudio_ = false;
    audioQueue_.reset();
    audioSignalMeter_.reset();
    sessionLocaleIdentifier_ = localeIdentifier;
    sessionVocabulary_ = contextualStrings;
    onText_ = std::move(onText);
    onEnd_ = std::move(onEnd);
}

void CloudSpeechRecognizer::stop()
{
    assertOnMain();
    if (auto const id = lifecycle_.activeID) {
        finishSession(*id, RecognitionOutcome::success(), true, true);
    }
}

void CloudSpeechRecognizer::cancel()
{
    assertOnMain();
    if (auto const id = lifecycle_.activeID) {
        finishSession(*id, RecognitionOutcome::success(), false, true);
    }
}

void CloudSpeechRecognizer::finishSession(
    SessionID sessionID, RecognitionOutcome result, bool deliverOutcome, bool releaseCapture)
{
    assertOnMain();
    if (!lifecycle_.isActive(sessionID)) {
        return;
    }
    lifecycle_.end(sessionID);
    sessionLimitTask_.cancel();
    sessionLimitTask_ = {};
    isRollingOver_ = false;
    for (auto* task : { &audioPumpTask_, &audioDrainTask_, &readinessTask_, &completionGraceTask_ }) {
        task->cancel();
        *task = {};
    }
    resetCommitBarrier();
    resumeReadinessWaiters();
    audioQueue_.reset();
    if (releaseCapture && releaseSharedCapture_) {
        releaseSharedCapture_();
    }
    if (auto socket = std::move(socket_)) {
        socket->close(normalClosure);
    }
    credentials_.reset();
    reconnectAttempts_ = 0;
    auto const onEnd = std::move(onEnd_);
    onEnd_ = nullptr;
    onText_ = nullptr;
    deliveredPrefix_.clear();
    lastDeltaAt_.reset();
    if (deliverOutcome && onEnd) {
        onEnd(std::move(result));
    }
}

void CloudSpeechRecognizer::resetCommitBarrier()
{
    commitBarrier_.reset();
    commitBarrierStartedAt_.reset();
    commitBarrierEndsSession_ = true;
}

void CloudSpeechRecognizer::resumeReadinessWaiters()
{
    // A resumed waiter may register again; it waits for the next opening.
    auto waiters = std::exchange(readinessWaiters_, {});
    for (auto& resume : waiters) {
        resume();
    }
}

void CloudSpeechRecognizer::addReadinessWaiter(std::function<void()> resume)
{
    assertOnMain();
    readinessWaiters_.push_back(std::move(resume));
}

void CloudSpeechRecognizer::openScriptedSession(Instant at)
{
    assertOnMain();
    if (lifecycle_.activeID) {
        readiness_.open(at);
        resumeReadinessWaiters();
    }
}

void CloudSpeechRecognizer::adoptScriptedSocket(std::unique_ptr<net::WebSocket> socket)
{
    assertOnMain();
    if (lifecycle_.activeID) {
        socket_ = std::move(socket);
    }
}

void CloudSpeechRecognizer::assertOnMain() const
{
    if (main_) {
        main_->assertCurrent();
    }
}

} // namespace lumora
