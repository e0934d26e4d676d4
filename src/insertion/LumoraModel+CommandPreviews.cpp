// Spoken commands on existing text: what they would act on, their previews on the selection, the field or the
// dictated text, the text generated from a free instruction when there is nothing to act on, and the trigger words.
// Main actor only.
#include "app/LumoraModel.hpp"

#include "account/PolishClient.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/AccessibilityReaders.hpp"
#include "system/FocusedTextTarget.hpp"
#include "text/DeveloperCloudContext.hpp"
#include "text/InsertionStatusMessages.hpp"

#include <chrono>

namespace lumora {
namespace {

// Counted in characters, not bytes, and inclusive: setCommandTriggerWords keeps a word of 32
// characters and silently drops one of 33.
constexpr std::size_t maximumTriggerWordCharacters = 32;

// A missing context counts as no selection, so callers can pass the optional on without testing it
// first.
bool hasSelectedText(std::optional<FocusedTextContext> const& context)
{
    return context && !context->selectedText.empty();
}

// The captured field's whole text, untrimmed, when nothing around the selection was left out and it is not blank.
std::optional<std::string> wholeFieldText(FocusedTextTarget const& target)
{
    auto const& context = target.context;
    // Checked before the pieces are joined: a partial capture would pass for the whole field, and
    // writing a result over it would lose what was left out.
    if (!context.isFullyCaptured) {
        return std::nullopt;
    }
    // The three pieces lie next to each other in the field, so "Dear ", "Bob" and ", hi" give back
    // "Dear Bob, hi".
    auto whole = context.prefix + context.selectedText + context.suffix;
    if (text::trimmingWhitespaceAndNewlines(whole).empty()) {
        return std::nullopt;
    }
    return whole;
}

// What the service is asked for a command, and how the preview names it.
struct CommandRequestParts {
    PolishAction action = PolishAction::custom;
    // Filled for a custom command alone; the built-in actions send none.
    std::optional<std::string> instruction;
    // Becomes the instruction shown in the preview: the custom instruction itself, or a fixed
    // English word for the built-in actions.
    std::string label;
};

// Tests the alternatives one by one, and what is not custom, concise or summarize ends as email. A
// new alternative of ExternalTextCommand therefore needs its own branch here, or it would be sent
// as an email command.
CommandRequestParts commandRequestParts(ExternalTextCommand const& command)
{
    if (auto const* custom = std::get_if<ExternalTextCommand::Custom>(&command.kind)) {
        return { PolishAction::custom, custom->instruction, custom->instruction };
    }
    if (std::holds_alternative<ExternalTextCommand::Concise>(command.kind)) {
        return { PolishAction::concise, std::nullopt, "concise" };
    }
    if (std::holds_alternative<ExternalTextCommand::Summarize>(command.kind)) {
        return { PolishAction::summarize, std::nullopt, "summarize" };
    }
    return { PolishAction::email, std::nullopt, "email" };
}

// The request of a command or a generation: the transform's request with the developer context for the service.
PolishRequest commandPolishRequest(
    LumoraModel const& model, std::string text, PolishAction action, std::optional<std::string> instruction)
{
    auto request = model.insertion().polishRequest(std::move(text), action, std::move(instruction));
    // Attached as JSON only when the dictation state supplies a context; otherwise the request
    // stays as polishRequest built it.
    if (auto context = model.dictation().developerCloudContext()) {
        request.developerContext = nlohmann::json(*context);
    }
    return request;
}

// The service's answer, or the description of its failure.
struct CommandAnswer {
    // Decides between success and failure: callers test whether it is set, so an empty string
    // still counts as an answer.
    std::optional<std::string> text;
    std::string failure;
};

// Turns an error of requestPolish into a value, so that both previews can go through the same
// steps after the wait, whether the request succeeded or not. Only a cancellation leaves as an
// exception.
Task<CommandAnswer> requestCommandAnswer(LumoraModel& model, PolishRequest request)
{
    CommandAnswer answer;
    try {
        answer.text = co_await model.insertion().requestPolish(std::move(request));
    } catch (CancelledError const&) {
        // A cancellation is no failure to show. Without this handler the next one would turn it
        // into an error message.
        throw;
    } catch (...) {
        // The current exception is available only while this handler runs, so it is turned into
        // text here.
        answer.failure = describePolishError(std::current_exception());
    }
    co_return answer;
}

// Ends a failed command. Clearing the insertion target drops the captured field and the pending
// command with its content, so that nothing of them carries over into the next one.
void showCommandFailure(LumoraModel& model, std::string const& description)
{
    model.insertion().clearInsertionTarget();
    model.dictation().dictationStatus = DictationStatus::failed(description);
    model.authorizationMessage = description;
}

// Only copies: an empty text leaves the pasteboard untouched.
void copyCommandResult(appkit::Pasteboard& pasteboard, std::string const& text)
{
    if (text.empty()) {
        return;
    }
    // Clearing first removes the other forms of the old content, such as rich text or an image,
    // which a receiving application might prefer to the new string.
    pasteboard.clearContents();
    pasteboard.setString(text, appkit::plainTextType);
}

} // namespace

// Armed command mode is enough without a selection, because a command can also act on dictated
// text or a whole field, or generate new text.
bool InsertionState::hasSelectionCommandContext() const
{
    return *model_.dictation().commandModeArmed || hasSelectedText(*model_.dictation().focusedTextContext);
}

// Names what a command would act on, in the order resolveCommandContent uses: selection, dictated
// text, whole field, nothing. Change both orders together, or the hint would name another text
// than the one sent. The selection is read here from the dictation's context, there from the
// captured target.
std::string InsertionState::commandScopeHint(std::string const& dictatedText) const
{
    if (hasSelectedText(*model_.dictation().focusedTextContext)) {
        return localizedText("commands.scope.selection", uiLanguageCode());
    }
    if (!text::trimmingWhitespaceAndNewlines(dictatedText).empty()) {
        return localizedText("commands.scope.dictation", uiLanguageCode());
    }
    if (focusedTextTarget && wholeFieldText(*focusedTextTarget)) {
        return localizedText("commands.scope.field", uiLanguageCode());
    }
    return localizedText("commands.scope.free", uiLanguageCode());
}

// Splits the entry at its commas, trims and lowercases each piece and replaces the stored list: "
// Foo, bar ,," leaves "foo" and "bar". Unusable pieces are skipped without a message, and an entry
// with none that fits leaves an empty list.
void InsertionState::setCommandTriggerWords(std::string const& text)
{
    model_.mainExecutor().assertCurrent();
    std::vector<std::string> words;
    std::size_t start = 0;
    // Also runs with start equal to the size, so that the piece after a final comma is visited.
    // For "a,b" start goes 0, 2, 4 and the loop ends; for "a," it reaches 2, where the empty piece
    // is dropped.
    while (start <= text.size()) {
        // The last piece has no comma after it: find then gives npos, which is cut back to the
        // size.
        auto const end = std::min(text.find(',', start), text.size());
        auto word
            = text::lowercased(text::trimmingWhitespaceAndNewlines(std::string_view(text).substr(start, end - start)));
        auto const length = library::characterCount(word);
        if (length >= 1 && length <= maximumTriggerWordCharacters) {
            words.push_back(std::move(word));
        }
        start = end + 1;
    }
    model_.dictation().commandTriggerWords = std::move(words);
    model_.library().saveLibrary();
}

// --- Running a command -----------------------------------------------------------------------------

std::optional<InsertionState::CommandContent> InsertionState::resolveCommandContent() const
{
    // The selection comes first, even when dictated text is waiting, and is returned untrimmed,
    // because the result will replace exactly this stretch.
    if (focusedTextTarget && !focusedTextTarget->context.selectedText.empty()) {
        return CommandContent { CommandScope::selection, focusedTextTarget->context.selectedText, focusedTextTarget };
    }
    if (auto dictated = text::trimmingWhitespaceAndNewlines(model_.dictation().pendingCommandContent);
        !dictated.empty()) {
        // Carries no target, since this text was not read from a field; runExternalTextCommand
        // adds the captured one.
        return CommandContent { CommandScope::dictation, std::move(dictated), nullptr };
    }
    if (focusedTextTarget) {
        // A blank or only partly captured field is no content, so the command ends up without any.
        if (auto whole = wholeFieldText(*focusedTextTarget)) {
            return CommandContent { CommandScope::field, std::move(*whole), focusedTextTarget };
        }
    }
    return std::nullopt;
}

// Starts the command on whatever resolveCommandContent finds. With no content, or with dictated
// text but no captured field, it goes to runCommandWithoutContent instead. The result is not
// written at once: it waits as a preview for confirmSelectionCommandPreview.
void InsertionState::runExternalTextCommand(ExternalTextCommand command)
{
    model_.mainExecutor().assertCurrent();
    auto content = resolveCommandContent();
    std::shared_ptr<FocusedTextTarget> target;
    if (content) {
        // Dictated text has nowhere to go back to without a captured field.
        target = content->scope == CommandScope::dictation ? focusedTextTarget : content->target;
    }
    if (!target) {
        return runCommandWithoutContent(std::move(command));
    }
    isTransforming = true;
    model_.dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::finalizing);
    // The generation is taken now, by value. The task compares it with the one current when the
    // answer arrives, and a difference means the answer is outdated.
    startTransformTask(previewExternalTextCommand(std::move(content->text), content->scope, std::move(command),
        std::move(target), model_.dictation().dictationGeneration));
}

// With no text at hand only a custom instruction can go on, as it may describe text to be written.
// Concise, summarize and email need something to rework, so they end as failed with the message
// that the selection is gone.
void InsertionState::runCommandWithoutContent(ExternalTextCommand command)
{
    model_.mainExecutor().assertCurrent();
    auto const* custom = std::get_if<ExternalTextCommand::Custom>(&command.kind);
    if (!custom) {
        clearInsertionTarget();
        model_.dictation().dictationStatus
            = DictationStatus::failed(localizedText("commands.selectionGone", uiLanguageCode()));
        return;
    }
    isTransforming = true;
    model_.dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::finalizing);
    // The instruction is copied into the coroutine, because custom points into command, which is
    // gone once this function returns while the request may still be running.
    startTransformTask(generateTextPreview(custom->instruction, model_.dictation().dictationGeneration));
}

// Asks the service for the reworked text and stores it as a preview together with its target. The
// parameters are taken by value because the coroutine goes on after its caller has returned.
Task<void> InsertionState::previewExternalTextCommand(std::string text, CommandScope scope, ExternalTextCommand command,
    std::shared_ptr<FocusedTextTarget> target, std::int64_t generation)
{
    model_.mainExecutor().assertCurrent();
    auto parts = commandRequestParts(command);
    // The text is copied, not moved, since the preview needs it again as its original.
    auto request = commandPolishRequest(model_, text, parts.action, std::move(parts.instruction));
    auto answer = co_await requestCommandAnswer(model_, std::move(request));
    isTransforming = false;
    // A cancel or a new dictation since the start: the answer is no longer wanted and must not touch its state.
    if (generation != model_.dictation().dictationGeneration) {
        co_return;
    }
    if (!answer.text) {
        showCommandFailure(model_, answer.failure);
        co_return;
    }
    // Read once, so that the expiry and the usage event start from the same moment.
    auto const now = model_.mainExecutor().clock().now();
    // Has to come before the answer is moved into the preview below.
    model_.dictation().transcript = *answer.text;
    SelectionCommandPreview preview;
    preview.id = UUID::random();
    preview.original = std::move(text);
    preview.result = std::move(*answer.text);
    preview.instruction = std::move(parts.label);
    preview.expiresAt = now + std::chrono::minutes(*commandPreviewLifetimeMinutes);
    preview.scope = scope;
    // Preview and target are stored together; confirming does nothing unless both are present.
    selectionCommandPreview = std::move(preview);
    pendingSelectionCommandTarget = std::move(target);
    model_.usageStore.append(LocalUsageEvent::make(LocalUsageEvent::Kind::commandPreview, now, "ready"));
    model_.authorizationMessage = localizedText("commands.previewReady", uiLanguageCode());
    model_.dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
}

// Runs a custom instruction with an empty source text. The result goes through
// applyTransformResult and not into a SelectionCommandPreview, since there is neither an original
// to compare with nor a field to write to.
Task<void> InsertionState::generateTextPreview(std::string instruction, std::int64_t generation)
{
    model_.mainExecutor().assertCurrent();
    auto request = commandPolishRequest(model_, std::string(), PolishAction::generate, std::move(instruction));
    auto answer = co_await requestCommandAnswer(model_, std::move(request));
    isTransforming = false;
    // A cancel or a new dictation since the start: the answer is no longer wanted and must not touch its state.
    if (generation != model_.dictation().dictationGeneration) {
        co_return;
    }
    if (!answer.text) {
        showCommandFailure(model_, answer.failure);
        co_return;
    }
    applyTransformResult(std::string(), std::move(*answer.text), Section::home);
    model_.usageStore.append(
        LocalUsageEvent::make(LocalUsageEvent::Kind::commandPreview, model_.mainExecutor().clock().now(), "generated"));
    clearInsertionTarget();
    model_.dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
    model_.authorizationMessage = localizedText("commands.previewGenerated", uiLanguageCode());
}

// --- Confirming the preview ------------------------------------------------------------------------

void InsertionState::confirmSelectionCommandPreview()
{
    model_.mainExecutor().assertCurrent();
    // Also makes a repeated confirmation harmless, because the first one empties both members.
    if (!selectionCommandPreview->has_value() || !pendingSelectionCommandTarget) {
        return;
    }
    // Copies of both are needed: dismissSelectionCommandPreview resets the members, while the
    // result and the target are still in use here.
    auto const preview = **selectionCommandPreview;
    auto const target = pendingSelectionCommandTarget;
    // A preview confirmed exactly at its expiry is still applied; only a later one is refused.
    if (preview.expiresAt < model_.mainExecutor().clock().now()) {
        dismissSelectionCommandPreview();
        model_.authorizationMessage = localizedText("commands.previewExpired", uiLanguageCode());
        return;
    }
    if (target->isSelectionUnchanged()) {
        auto const result = writePreviewResult(preview.result, preview.scope, *target);
        auto const status = makeDictationInsertionStatus(result, *model_.dictation().targetApplication);
        insertionStatus = status;
        model_.dictation().transcript = preview.result;
        model_.library().appendHistory(std::string(rawValue(result)), std::nullopt);
        model_.usageStore.append(LocalUsageEvent::make(
            LocalUsageEvent::Kind::commandApplied, model_.mainExecutor().clock().now(), std::string(rawValue(result))));
        recordInsertionEvent(result, *model_.dictation().targetApplication);
        // Results without a success message show their recovery message instead.
        model_.authorizationMessage = status.message ? status.message : status.recoveryMessage;
    } else {
        // The user moved the caret or the selection: writing there would land on other text.
        copyCommandResult(model_.pasteboard(), preview.result);
        // Nothing was written, so this branch adds neither a history entry nor a commandApplied
        // event.
        auto const status = makeDictationInsertionStatus(
            TextInsertionResult::copiedStaleTarget, *model_.dictation().targetApplication);
        insertionStatus = status;
        model_.authorizationMessage = status.recoveryMessage;
    }
    // Written or only copied, the preview is used up, so the same result cannot be applied twice.
    dismissSelectionCommandPreview();
}

// Drops the preview and its target as a pair, so that no target is left without the result meant
// for it, and resets the captured field as well.
void InsertionState::dismissSelectionCommandPreview()
{
    model_.mainExecutor().assertCurrent();
    selectionCommandPreview = std::nullopt;
    pendingSelectionCommandTarget = nullptr;
    model_.dictation().pendingCommandContent.clear();
    clearInsertionTarget();
}

// Results for a selection or dictated text replace the selected text through accessibility, with a
// paste as the second way. A field result replaces the field's value attribute and is otherwise
// only copied.
TextInsertionResult InsertionState::writePreviewResult(
    std::string const& text, CommandScope scope, FocusedTextTarget const& into)
{
    model_.mainExecutor().assertCurrent();
    if (scope != CommandScope::field) {
        if (into.writeSelectedText(text)) {
            return TextInsertionResult::insertedViaAccessibility;
        }
        // Pasted into whatever is in front, the user's pasteboard put back afterwards.
        auto const inserter = insertionDesktop ? insertionDesktop->inserter : nullptr;
        return inserter ? inserter->insert(text, *restoreClipboard, std::nullopt, std::nullopt)
                        : TextInsertionResult::failed;
    }
    // The whole field is replaced, so only a field read whole and still focused may be written.
    if (desktop && into.context.isFullyCaptured && into.isStillFocused()) {
        auto& ax = desktop->accessibility;
        // Only a reported success counts as inserted; a read-only value or any other answer falls
        // through to the copy below.
        if (isAttributeSettable(ax, into.element, accessibility::attribute::value)
            && ax.setAttributeValue(into.element, accessibility::attribute::value, text)
                == accessibility::AXError::success) {
            return TextInsertionResult::insertedViaAccessibility;
        }
    }
    // No paste is tried for a field: it would put the result at the caret, beside the old text,
    // instead of replacing the whole.
    copyCommandResult(model_.pasteboard(), text);
    return TextInsertionResult::copiedStaleTarget;
}

} // namespace lumora
