// Spoken commands on existing text: what they would act on, the trigger words, and the text generated from a free
// instruction when there is nothing to act on. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountTasks.hpp"
#include "account/PolishClient.hpp"
#include "library/LibraryText.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

constexpr std::size_t maximumTriggerWordCharacters = 32;

bool hasSelectedText(std::optional<FocusedTextContext> const& context)
{
    return context && !context->selectedText.empty();
}

} // namespace

bool LumoraModel::hasSelectionCommandContext() const
{
    return *commandModeArmed || hasSelectedText(*focusedTextContext);
}

std::string LumoraModel::commandScopeHint(std::string const& dictatedText) const
{
    if (hasSelectedText(*focusedTextContext)) {
        return "Commande sur la sélection : un aperçu sera demandé avant toute écriture.";
    }
    if (!text::trimmingWhitespaceAndNewlines(dictatedText).empty()) {
        return "Commande sur le texte dicté : un aperçu sera demandé avant toute écriture.";
    }
    return "Instruction libre détectée : le texte sera généré dans un aperçu local.";
}

void LumoraModel::setCommandTriggerWords(std::string const& text)
{
    mainExecutor().assertCurrent();
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto const end = std::min(text.find(',', start), text.size());
        auto word
            = text::lowercased(text::trimmingWhitespaceAndNewlines(std::string_view(text).substr(start, end - start)));
        auto const length = library::characterCount(word);
        if (length >= 1 && length <= maximumTriggerWordCharacters) {
            words.push_back(std::move(word));
        }
        start = end + 1;
    }
    commandTriggerWords = std::move(words);
    saveLibrary();
}

void LumoraModel::runCommandWithoutContent(ExternalTextCommand command)
{
    mainExecutor().assertCurrent();
    auto const* custom = std::get_if<ExternalTextCommand::Custom>(&command.kind);
    if (!custom) {
        dictationStatus = DictationStatus::failed("La sélection n’est plus disponible.");
        return;
    }
    isTransforming = true;
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::finalizing);
    if (!transformTasks_) {
        transformTasks_ = std::make_shared<AccountTasks>(mainExecutor());
    }
    auto task = generateTextPreview(custom->instruction, dictationGeneration);
    transformTasks_->start(std::move(task));
}

Task<void> LumoraModel::generateTextPreview(std::string instruction, std::int64_t generation)
{
    mainExecutor().assertCurrent();
    auto request = polishRequest(std::string(), PolishAction::generate, std::move(instruction));
    std::optional<std::string> result;
    std::exception_ptr error;
    try {
        result = co_await requestPolish(std::move(request));
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    isTransforming = false;
    // A cancel or a new dictation since the start: the answer is no longer wanted and must not touch its state.
    if (generation != dictationGeneration) {
        co_return;
    }
    if (error) {
        auto const description = describePolishError(error);
        dictationStatus = DictationStatus::failed(description);
        authorizationMessage = description;
        co_return;
    }
    applyTransformResult(std::string(), std::move(*result), Section::home);
    usageStore.append(
        LocalUsageEvent::make(LocalUsageEvent::Kind::commandPreview, mainExecutor().clock().now(), "generated"));
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
    authorizationMessage = std::string("Texte généré dans l’aperçu. Relisez-le avant de l’insérer.");
}

} // namespace lumora
