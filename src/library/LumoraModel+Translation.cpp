// The translation switch and its target language; translation and live insertion exclude each other.
#include "app/LumoraModel.hpp"

#include "library/LibraryState.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

void LibraryState::setTranslationEnabled(bool on)
{
    model_.mainExecutor().assertCurrent();
    model_.translationEnabled = on;
    if (on) {
        model_.liveInsertionEnabled = false;
        model_.autoInsert = true;
        if (*model_.translationTargetLanguage == LanguageMode::automatic) {
            model_.translationTargetLanguage = LanguageMode::english;
        }
    } else if (!model_.liveInsertionUserDisabled) {
        model_.liveInsertionEnabled = true;
        model_.autoInsert = true;
    }
    saveLibrary();
}

void LibraryState::setTranslationTargetLanguage(LanguageMode mode)
{
    model_.mainExecutor().assertCurrent();
    // A translation needs one definite target language.
    if (mode == LanguageMode::automatic || mode == LanguageMode::detect) {
        return;
    }
    model_.translationTargetLanguage = mode;
    saveLibrary();
}

} // namespace lumora
