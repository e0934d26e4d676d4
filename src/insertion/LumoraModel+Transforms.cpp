// Text commands, AI transforms and their undo preview, and the correction undo of voice commands. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/BackendURL.hpp"
#include "account/PolishClient.hpp"
#include "insertion/TextCommand.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"
#include "text/VoiceCommand.hpp"
#include "text/VoiceTextFormatter.hpp"
#include "text/WordDiff.hpp"

#include <algorithm>
#include <chrono>

namespace lumora {
namespace {

text::RegularExpression const& fillerExpression()
{
    static auto const expression = text::RegularExpression::create(
        R"(\b(?:euh+|heu+|hein|hum+|uh+|um+)\b[,.]?)", text::RegularExpression::Matching::caseInsensitive);
    return expression;
}

std::string removingFillers(std::string const& text, std::string const& languageIdentifier)
{
    auto result = fillerExpression().replacingMatches(text, "");
    result = VoiceTextFormatter::collapseRepetitions(result);
    result = VoiceTextFormatter::applySpokenCorrections(result);
    return VoiceTextFormatter::normalizeSpacing(result, languageIdentifier);
}

// Says in `operationMessage` why an AI transform cannot run; true when it can.
bool reportUnlessAIReady(LumoraModel& model)
{
    auto const readiness = model.aiProcessingReadiness();
    if (!readiness.signedIn) {
        model.operationMessage = std::string("Connectez-vous pour utiliser les transformations IA.");
        return false;
    }
    if (!readiness.backendUsable) {
        model.operationMessage = std::string("Configurez l’URL du backend dans Réglages.");
        return false;
    }
    return true;
}

} // namespace

// --- Text commands and AI transforms ---------------------------------------------------------------

LumoraModel::AIProcessingReadiness LumoraModel::aiProcessingReadiness() const
{
    AIProcessingReadiness readiness;
    readiness.signedIn = account().accountEmail->has_value();
    if (auto const* services = account().accountServices()) {
        readiness.backendUsable = validatedBackendURL(*account().backendURL, services->bundle).has_value();
    }
    return readiness;
}

void LumoraModel::applyTextCommand(TextCommand command)
{
    mainExecutor().assertCurrent();
    appliedCorrections = std::vector<AppliedDictationCorrection> {};
    switch (command) {
    case TextCommand::email:
        return runAITransform(PolishAction::email, std::nullopt);
    case TextCommand::summarize:
        return runAITransform(PolishAction::summarize, std::nullopt);
    case TextCommand::concise:
        return runAITransform(PolishAction::concise, std::nullopt);
    case TextCommand::removeFillers:
        transcript = removingFillers(*transcript, localeIdentifier(*languageMode));
        break;
    case TextCommand::numberedList:
        transcript = VoiceTextFormatter::formatNumberedList(*transcript);
        break;
    case TextCommand::rewind:
        transcript = VoiceTextFormatter::removeLastSentence(*transcript);
        break;
    }
    commandPaletteVisible = false;
    appendHistory(std::nullopt, std::nullopt);
}

void LumoraModel::runAITransform(PolishAction action, std::optional<std::string> instruction)
{
    mainExecutor().assertCurrent();
    bool const toScratchpad = *selectedSection == Section::scratchpad;
    auto source = toScratchpad ? *scratchpad : *transcript;
    auto const destination = toScratchpad ? Section::scratchpad : Section::home;
    if (text::trimmingWhitespaceAndNewlines(source).empty()) {
        operationMessage = std::string("Ajoutez du texte avant de lancer une transformation.");
        return;
    }
    if (!reportUnlessAIReady(*this)) {
        return;
    }
    isTransforming = true;
    activeTransformIdentity = transformIdentity(rawValue(action), instruction);
    operationMessage = std::nullopt;
    auto task = [](LumoraModel& model, std::string source, PolishAction action, std::optional<std::string> instruction,
                    Section destination) -> Task<void> {
        auto request = model.polishRequest(source, action, std::move(instruction));
        std::string result;
        try {
            result = co_await model.requestPolish(std::move(request));
        } catch (CancelledError const&) {
            throw;
        } catch (...) {
            model.operationMessage = describePolishError(std::current_exception());
            model.isTransforming = false;
            model.activeTransformIdentity = std::nullopt;
            co_return;
        }
        model.applyTransformResult(std::move(source), std::move(result), destination);
        model.operationMessage = std::string("Texte remplacé. Vous pouvez encore annuler.");
        model.isTransforming = false;
        model.activeTransformIdentity = std::nullopt;
    }(*this, std::move(source), action, std::move(instruction), destination);
    startTransformTask(std::move(task));
}

void LumoraModel::runCustomTransformShortcut(UUID id)
{
    mainExecutor().assertCurrent();
    auto const& transforms = *customTransforms;
    auto const found = std::find_if(
        transforms.begin(), transforms.end(), [&](CustomTransform const& transform) { return transform.id == id; });
    if (found == transforms.end()) {
        return;
    }
    if (!reportUnlessAIReady(*this)) {
        return;
    }
    if (!*cloudTranscriptionConsent) {
        operationMessage = std::string("La transformation IA fait sortir le texte de cet appareil. Autorisez la "
                                       "transcription cloud dans Réglages pour l’utiliser.");
        return;
    }
    if (account().teamPolicy->disableCloudTranscription) {
        operationMessage = std::string("La politique de votre organisation interdit d’envoyer du texte hors de cet "
                                       "appareil.");
        return;
    }
    auto field = desktop ? FocusedTextTarget::captureFocusedField(*desktop) : nullptr;
    if (!field || field->context.selectedText.empty()) {
        operationMessage = "Sélectionnez du texte dans l’application, puis relancez le raccourci " + found->name + ".";
        return;
    }
    focusedTextContext = field->context;
    targetApplication = field->context.application;
    transcript = field->context.selectedText;
    focusedTextTarget = std::move(field);
    auto instruction = resolveDeveloperReferences(found->instruction);
    runExternalTextCommand({ ExternalTextCommand::Custom { std::move(instruction) } });
}

void LumoraModel::acceptCloudConsent()
{
    mainExecutor().assertCurrent();
    if (account().teamPolicy->disableCloudTranscription) {
        cloudConsentPromptPresented = false;
        authorizationMessage = std::string("La politique de votre organisation interdit la transcription cloud.");
        return;
    }
    cloudTranscriptionConsent = true;
    cloudConsentPromptPresented = false;
    // Either may turn the consent off again.
    applyManagedConfiguration();
    account().enforceTeamPolicy();
    saveLibrary();
    startDictation(false);
}

// --- The transform's undo preview ------------------------------------------------------------------

void LumoraModel::applyTransformResult(std::string original, std::string result, Section destination)
{
    mainExecutor().assertCurrent();
    if (destination == Section::scratchpad) {
        setScratchpadText(result);
    } else {
        transcript = result;
    }
    auto const now = mainExecutor().clock().now();
    TransformationPreview preview;
    preview.id = UUID::random();
    preview.original = std::move(original);
    preview.result = std::move(result);
    preview.destination = destination;
    preview.expiresAt = now + std::chrono::minutes(*commandPreviewLifetimeMinutes);
    transformationPreview = std::move(preview);
    saveLibrary();
}

void LumoraModel::cancelTransformationPreview()
{
    mainExecutor().assertCurrent();
    if (!transformationPreview->has_value()) {
        return;
    }
    auto const preview = **transformationPreview;
    transformationPreview = std::nullopt;
    // Still valid at `expiresAt` itself.
    if (preview.expiresAt < mainExecutor().clock().now()) {
        operationMessage = std::string("Cet aperçu a expiré.");
        return;
    }
    if (preview.destination == Section::scratchpad) {
        setScratchpadText(preview.original);
    } else {
        transcript = preview.original;
    }
    operationMessage = std::string("Transformation annulée.");
    saveLibrary();
}

void LumoraModel::copyTransformationResult()
{
    mainExecutor().assertCurrent();
    if (!transformationPreview->has_value()) {
        return;
    }
    pasteboard().clearContents();
    pasteboard().setString((*transformationPreview)->result);
    operationMessage = std::string("Résultat copié.");
}

std::vector<TextDiffSegment> LumoraModel::transformationPreviewSegments() const
{
    if (!transformationPreview->has_value()) {
        return {};
    }
    return WordDiff::segments((*transformationPreview)->original, (*transformationPreview)->result);
}

std::pair<std::int64_t, std::int64_t> LumoraModel::transformationPreviewChangeCounts() const
{
    return WordDiff::changedWordCounts(transformationPreviewSegments());
}

void LumoraModel::pasteTransformSource()
{
    mainExecutor().assertCurrent();
    auto const text = text::trimmingWhitespaceAndNewlines(pasteboard().string().value_or(""));
    if (text.empty()) {
        operationMessage = std::string("Le presse-papiers ne contient pas de texte.");
        return;
    }
    transcript = text;
    operationMessage = std::string("Texte collé.");
}

void LumoraModel::clearTransformSource()
{
    mainExecutor().assertCurrent();
    transcript = std::string();
    transformationPreview = std::nullopt;
    operationMessage = std::string("Texte source effacé.");
}

// --- The correction undo of voice commands ---------------------------------------------------------

void LumoraModel::pushCommandUndo(std::string previousText)
{
    mainExecutor().assertCurrent();
    commandUndoStack.push_back(std::move(previousText));
    if (commandUndoStack.size() > commandUndoLimit) {
        commandUndoStack.erase(
            commandUndoStack.begin(), commandUndoStack.end() - static_cast<std::ptrdiff_t>(commandUndoLimit));
    }
}

void LumoraModel::undoLastCorrection()
{
    mainExecutor().assertCurrent();
    if (commandUndoStack.empty()) {
        commandMessage = std::string("Aucune correction à annuler.");
        return;
    }
    transcript = std::move(commandUndoStack.back());
    commandUndoStack.pop_back();
    commandMessage = std::string("Dernière correction annulée.");
}

void LumoraModel::applyVoiceCommand(VoiceCommand command)
{
    mainExecutor().assertCurrent();
    using Kind = VoiceCommand::Kind;
    if (command.kind == Kind::stop) {
        return stopDictation();
    }
    if (command.kind == Kind::undoLastCorrection) {
        return undoLastCorrection();
    }
    // The identifier and literal commands write their argument, not the transcript.
    bool const onEmptyText = command.kind == Kind::camelCase || command.kind == Kind::snakeCase
        || command.kind == Kind::kebabCase || command.kind == Kind::literalCode;
    auto result = command.apply(onEmptyText ? std::string() : *transcript, localeIdentifier(*languageMode));
    if (result.previousText) {
        pushCommandUndo(std::move(*result.previousText));
    }
    transcript = std::move(result.text);
    commandMessage = result.message.empty() ? std::nullopt : std::optional<std::string>(std::move(result.message));
    if (result.languageChange) {
        setLanguageMode(*result.languageChange);
        saveLibrary();
    }
}

} // namespace lumora
