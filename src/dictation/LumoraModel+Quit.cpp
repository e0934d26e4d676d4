// The dictation under way when the application quits: kept in the history, not inserted. Main actor only.
#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/QuitSettlement.hpp"
#include "library/LibraryState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora {
namespace {

// A document of a full history takes a fraction of this to write, even on a busy disk.
constexpr auto librarySaveLimit = std::chrono::seconds(5);

} // namespace

void DictationState::finishForQuit(std::function<void()> done)
{
    model_.mainExecutor().assertCurrent();
    withdrawDelayedStart();
    bool const finalizing = *dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing);
    if (quitDone_ || (!*isRecording && !finalizing && !writingFinalText_)) {
        if (done) {
            done();
        }
        return;
    }
    quitDone_ = done ? std::move(done) : [] {}; // set, it marks the quit
    quitLimit_ = spawn(model_.mainExecutor(), runQuitLimit(dictationEndSelf_, model_.mainExecutor()));
    if (*isRecording) {
        stopDictation(); // a recogniser that delivers no end is finalised at once
    }
}

Task<void> DictationState::runQuitLimit(std::weak_ptr<LumoraModel*> self, MainExecutor& executor)
{
    try {
        co_await sleepFor(executor, quitFinalizationLimit);
    } catch (CancelledError const&) {
        co_return;
    }
    auto const alive = self.lock();
    if (!alive) {
        co_return;
    }
    auto& dictation = (**alive).dictation();
    if (*dictation.dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing)) {
        if (dictation.activeRecognizer) {
            dictation.activeRecognizer->cancel();
        }
        dictation.finishRecognition(RecognitionOutcome::success()); // with the text it has
        co_return;
    }
    dictation.settleQuit(); // an insertion still on its way is not waited for
}

void DictationState::recordDictationAtQuit()
{
    model_.mainExecutor().assertCurrent();
    if (auto* const overlay = model_.overlayController()) {
        overlay->hide();
    }
    // Without text there is no entry to name the recording: it stays pending and the next start keeps it.
    if (!text::trimmingWhitespaceAndNewlines(*transcript).empty()) {
        model_.library().appendHistory(std::nullopt, std::nullopt);
    }
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
    settleQuit();
}

void DictationState::settleQuit()
{
    model_.mainExecutor().assertCurrent();
    auto done = std::exchange(quitDone_, nullptr);
    if (!done) {
        return;
    }
    if (quitLimit_) {
        quitLimit_->cancel();
    }
    done();
}

void settleDictationBeforeQuit(MainExecutor& executor, LumoraModel& model)
{
    auto settled = std::make_shared<std::promise<void>>();
    auto dictationSettled = settled->get_future();
    // The recogniser it waits for answers through the loop, which keeps running meanwhile.
    executor.post([&model, settled] { model.dictation().finishForQuit([settled] { settled->set_value(); }); });
    dictationSettled.wait_for(DictationState::quitFinalizationLimit + std::chrono::seconds(1));
    // Saves written in the background, that entry's among them, are on disk before the process ends.
    auto saved = std::make_shared<std::promise<void>>();
    auto librarySaved = saved->get_future();
    executor.post([&model, saved] {
        model.library().flushLibrarySaves();
        saved->set_value();
    });
    librarySaved.wait_for(librarySaveLimit);
}

} // namespace lumora
