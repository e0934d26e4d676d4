// The end of a dictation: what becomes of the finished text, the reconciliation of live-inserted text, the
// finished-dictation usage event and the warming of the local engines. Main actor only.
#include "app/LocalizedCatalogStore.hpp"
#include <chrono>

#include "app/LumoraModel.hpp"
#include "app/StartupLog.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/RemainderAfterPrefix.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"
#include "text/InsertionStatusMessages.hpp"
#include "text/VoiceCommand.hpp"

namespace lumora {
namespace {

// The language the trailing Return command is applied in, whatever the dictation's language.
constexpr char const* pressReturnLocale = "fr-FR";

} // namespace

// Tests the possible endings in a fixed order and returns from the first that applies: a quit
// already done, a pending external command, a pending destination, translation, and last the plain
// insertion. A pending command has to be caught before the ordinary path, or its spoken words
// would be inserted as dictated text.
void DictationState::finalizeDictation()
{
    model_.mainExecutor().assertCurrent();
    if (quitDone_) {
        recordDictationAtQuit();
        return;
    }
    // The live text is taken back before the command runs, because what was written so far may be
    // the words of the command itself.
    if (pendingExternalCommand) {
        retractLiveInsertion();
        model_.insertion().runExternalTextCommand(*pendingExternalCommand);
        return;
    }
    if (pendingDictationDestination) {
        // Copied and reset before any work, so the destination serves this dictation alone. While
        // it is set, syncLiveInsertion writes nothing.
        auto const destination = *pendingDictationDestination;
        pendingDictationDestination.reset();
        auto text = *transcript;
        observeDictationCorrection(rawTranscript, text);
        dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
        // Finished handles are swept out just before a new one is added, so the list does not grow
        // with every delivered dictation.
        std::erase_if(dictationEndTasks_, [](TaskHandle const& task) { return task.isDone(); });
        dictationEndTasks_.push_back(spawn(model_.mainExecutor(), deliverDictation(std::move(text), destination)));
        return;
    }

    // Has to run before the lines below: it can shorten the transcript and set pendingPressReturn,
    // and the observed correction, the translation and the kept copy all read the result.
    applyTrailingPressReturnCommand();
    observeDictationCorrection(rawTranscript, *transcript);
    if (*model_.insertion().translationEnabled) {
        beginTranslationAfterDictation();
        return;
    }
    // Copied before the insertion starts, because the callback needs these values after the target
    // may be gone: reconcileLiveInsertion, for one, calls clearInsertionTarget before its result
    // is reported.
    FinishedText kept { model_.insertion().focusedTextTarget, *targetApplication, *transcript,
        // The insertion forgets the captured field, this flag with it.
        *model_.insertion().pendingPressReturn };
    // Until the text is written, a press is refused and a cancel withdraws the insertion: it finishes once.
    writingFinalText_ = true;
    // The callback can run before this call returns, as it does when nothing is to be inserted,
    // which is why the flag is raised first. The queued dictation starts last, once the history,
    // the status and the generation handed to polishing have been settled for this one.
    insertFinalTranscript([this, kept = std::move(kept)](std::optional<TextInsertionResult> result) {
        writingFinalText_ = false;
        recordFinishedDictation(kept, result);
        startQueuedDictation();
    });
}

// An empty result means that no insertion took place: the history entry then has no insertion
// status and the usage event reads "not_inserted". Otherwise both carry the raw value of the
// result.
void DictationState::recordFinishedDictation(FinishedText const& kept, std::optional<TextInsertionResult> result)
{
    model_.mainExecutor().assertCurrent();
    // Put back from the kept copy because pressReturnIfPending works from the shared flag, which
    // the insertion has cleared by now.
    model_.insertion().pendingPressReturn = kept.pressReturn;
    model_.insertion().pressReturnIfPending(result);
    auto const entry = model_.library().appendHistory(
        result ? std::optional<std::string>(rawValue(*result)) : std::nullopt, std::nullopt);
    model_.recordUsageEvent(result ? std::string(rawValue(*result)) : std::string("not_inserted"));
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);

    auto const trimmed = text::trimmingWhitespaceAndNewlines(kept.transcript);
    // A transcript of only spaces or line breaks trims to nothing and is not polished.
    if (!*model_.insertion().translationEnabled && !trimmed.empty() && shouldPolishAfterDictation()) {
        std::optional<std::string> instruction;
        if (auto const rule = dictationModeRule(kept.application); rule && rule->customInstruction) {
            // A blank custom instruction counts as none, so the request falls back to plain
            // polishing.
            if (auto custom = text::trimmingWhitespaceAndNewlines(*rule->customInstruction); !custom.empty()) {
                instruction = std::move(custom);
            }
        }
        // Both forms of the text are needed: the trimmed one is sent for polishing, the untrimmed
        // one is used to work out what was written into the field. Without a history entry the
        // identifier is empty, and replaceHistoryText then returns without a change.
        polishAfterDictation(entry ? std::optional<UUID>(entry->id) : std::nullopt, trimmed, kept.transcript,
            kept.target, result, dictationGeneration, instruction,
            model_.library().writingStyleForApplication(kept.application));
    }
    settleQuit(); // a quit that came during the insertion
}

// Only a command of the pressReturn kind is applied; any other leaves the transcript, the flag and
// the message as they were. In command mode the whole text is an instruction, so nothing is cut
// from its end.
void DictationState::applyTrailingPressReturnCommand()
{
    model_.mainExecutor().assertCurrent();
    if (!*model_.insertion().pressEnterEnabled || *commandModeArmed) {
        return;
    }
    auto const command = VoiceCommand::parse(*transcript, *model_.library().languageMode, false, false, true);
    if (!command || command->kind != VoiceCommand::Kind::pressReturn) {
        return;
    }
    auto result = command->apply(*transcript, pressReturnLocale);
    // If live insertion already wrote the command's words, the changed transcript makes
    // reconcileLiveInsertion see a different final text and replace them.
    transcript = std::move(result.text);
    model_.insertion().pendingPressReturn = result.pressesReturn;
    commandMessage = result.message.empty() ? std::nullopt : std::optional<std::string>(std::move(result.message));
}

// Every path hands `done` on or calls it, since the caller lowers writingFinalText_ and records
// the dictation only there.
void DictationState::insertFinalTranscript(std::function<void(std::optional<TextInsertionResult>)> done)
{
    model_.mainExecutor().assertCurrent();
    // Checked before the automatic-insertion setting: text already standing in the field must be
    // brought to its final form even when automatic insertion is off.
    if (*model_.insertion().liveInsertionEnabled && !model_.insertion().liveInsertedText.empty()) {
        completeLiveInsertion(std::move(done));
        return;
    }
    if (shouldInsertAutomatically()) {
        model_.insertion().insertTranscriptIntoTarget(false, std::move(done));
        return;
    }
    model_.insertion().insertionStatus
        = DictationInsertionStatus { DictationInsertionOutcome::notRequested, *targetApplication,
              localizedText("dictation.insertion.readyInApp", uiLanguageCode()), std::nullopt, std::nullopt };
    done(std::nullopt);
}

// The rule wins over the general setting in both directions: a rule saying false stops the
// insertion although autoInsert is true. A rule that leaves the choice empty falls back to
// autoInsert.
bool DictationState::shouldInsertAutomatically() const
{
    if (auto const rule = dictationModeRule(*targetApplication); rule && rule->automaticInsertion) {
        return *rule->automaticInsertion;
    }
    return *model_.insertion().autoInsert;
}

std::optional<DictationModeRule> DictationState::dictationModeRule(
    std::optional<FocusedApplication> const& application) const
{
    std::optional<std::string_view> bundleIdentifier;
    if (application && application->bundleIdentifier) {
        bundleIdentifier = *application->bundleIdentifier;
    }
    std::optional<std::string> host;
    std::optional<FocusedFieldKind> fieldKind;
    // The captured target's context comes first, as it describes the field to be written; the
    // separately kept context serves when there is no target. The conditional yields a temporary,
    // which the const reference keeps alive to the end of the function.
    auto const& context = model_.insertion().focusedTextTarget
        ? std::optional<FocusedTextContext>(model_.insertion().focusedTextTarget->context)
        : *focusedTextContext;
    if (context) {
        host = pageHost(*context);
        fieldKind = context->fieldKind;
    }
    return DictationModeRule::firstMatch(*model_.library().dictationModeRules, bundleIdentifier,
        host ? std::optional<std::string_view>(*host) : std::nullopt, fieldKind);
}

void DictationState::completeLiveInsertion(std::function<void(std::optional<TextInsertionResult>)> done)
{
    model_.mainExecutor().assertCurrent();
    // This handle is moved into the callback below and keeps the target alive there, even if the
    // insertion state drops its own.
    auto target = model_.insertion().focusedTextTarget;
    if (!target) {
        // Live text had been written, so an empty result is turned into a failure here rather than
        // recorded as an insertion that was never requested.
        model_.insertion().insertTranscriptIntoTarget(
            false, [done = std::move(done)](auto result) { done(result.value_or(TextInsertionResult::failed)); });
        return;
    }
    model_.insertion().reactivateApplication(*targetApplication, model_.insertion().insertionWait(),
        [this, target = std::move(target), done = std::move(done)](bool) {
            // A reference on purpose: shortening it changes the shared liveInsertedText, which
            // reconcileLiveInsertion reads next.
            auto& live = model_.insertion().liveInsertedText;
            if (!target->holdsTextAtCapturedLocation(live)) {
                // The field kept only the beginning of the live writes: that is the live text, and only the rest
                // is written («Bonjour» kept, never «BonjourBonjour le monde»).
                live = heldBeginning(live, *target);
                if (live.empty()) {
                    // The field took the live writes and kept none of them: the final text goes in as after a
                    // refused write, by the keyboard or a paste, else a copy.
                    model_.insertion().liveInsertionUnavailable = true;
                    model_.insertion().insertTranscriptIntoTarget(false, done);
                    return;
                }
            }
            done(reconcileLiveInsertion(*target));
        });
}

// Ends in one of three ways: the field holds the final text, the missing end is typed behind the
// live text, or the transcript is copied. The copying paths return early and skip the status,
// event and diagnostic below.
TextInsertionResult DictationState::reconcileLiveInsertion(FocusedTextTarget const& target)
{
    model_.mainExecutor().assertCurrent();
    auto const finalText
        = model_.insertion().fitTextToFocusedField(*transcript, target.context, target.context.application);

    auto result = TextInsertionResult::insertedViaAccessibility;
    auto diagnostic = InsertionDiagnosticResult::confirmedInserted;
    // Equal texts need no write. Otherwise a replacement counts only if the field, read again,
    // holds the final text.
    if (finalText != model_.insertion().liveInsertedText
        && !(replaceLiveInsertedText(finalText, model_.insertion().liveInsertedText, target)
            && target.holdsTextAtCapturedLocation(finalText))) {
        auto const remainder = library::remainderAfterPrefix(finalText, model_.insertion().liveInsertedText);
        // The field already holds the live text: inserting the whole text again would write it twice. The field
        // keeps what was written and the final text goes to the pasteboard.
        if (!remainder) {
            return model_.insertion().copyTranscriptForStaleTarget(*targetApplication);
        }
        // With «Bonjour» live and a remainder of « le monde», retypeInsertedText receives «Bonjour
        // le monde» to put in place of «Bonjour». An empty remainder means nothing is missing, and
        // the first result stands.
        if (!remainder->empty()) {
            // Typed behind the live text, with the caret put back there first: a refused replacement may have
            // left the live text selected, and typing would then overwrite it.
            if (!target.retypeInsertedText(
                    model_.insertion().liveInsertedText + *remainder, model_.insertion().liveInsertedText)) {
                return model_.insertion().copyTranscriptForStaleTarget(*targetApplication);
            }
            // The typed text is not read back from the field, so the diagnostic is unknown rather
            // than confirmed.
            result = TextInsertionResult::pasted;
            diagnostic = InsertionDiagnosticResult::unknown;
        }
    }

    auto const application = *targetApplication;
    model_.insertion().insertionStatus = makeDictationInsertionStatus(result, application);
    auto event = LocalUsageEvent::make(
        LocalUsageEvent::Kind::insertion, model_.mainExecutor().clock().now(), std::string("live_inserted"));
    event.applicationBundleIdentifier = application ? application->bundleIdentifier : std::nullopt;
    model_.usageStore.append(std::move(event));
    if (application) {
        model_.library().recordInsertionDiagnostic(*application, diagnostic);
    }
    model_.insertion().clearInsertionTarget();
    return result;
}

// The policy decides from the recording state, the presence of a local engine, the last prewarm
// and the current time. The trigger is only logged. When both engines are available, both are
// warmed.
void DictationState::prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger reason)
{
    model_.mainExecutor().assertCurrent();
    auto const now = model_.mainExecutor().clock().now();
    auto const last = lastModelPrewarm ? std::optional<std::chrono::nanoseconds>(lastModelPrewarm->time_since_epoch())
                                       : std::nullopt;
    if (!ModelPrewarmPolicy::shouldPrewarm(*isRecording,
            *model_.engines().localParakeetAvailable || *model_.engines().localWhisperAvailable, last,
            std::chrono::nanoseconds(now.time_since_epoch()))) {
        return;
    }
    startupLog("prewarm:" + std::string(ModelPrewarmPolicy::name(reason)));
    // Noted only once a prewarm really goes ahead, so a refused call does not push back the next
    // one.
    lastModelPrewarm = now;
    if (*model_.engines().localParakeetAvailable) {
        model_.engines().parakeetRecognizer.prewarm();
    }
    if (*model_.engines().localWhisperAvailable) {
        model_.engines().localWhisperRecognizer.prewarm();
    }
}

} // namespace lumora
