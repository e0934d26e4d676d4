// The translation switch and its target language; translation and live insertion exclude each other.
#include "app/LumoraModel.hpp"

#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

void LibraryState::setTranslationEnabled(bool on)
{
    model_.mainExecutor().assertCurrent();
    model_.insertion().translationEnabled = on;
    if (on) {
        model_.insertion().liveInsertionEnabled = false;
        model_.insertion().autoInsert = true;
        if (*model_.insertion().translationTargetLanguage == LanguageMode::automatic) {
            model_.insertion().translationTargetLanguage = LanguageMode::english;
        }
    } else if (!model_.insertion().liveInsertionUserDisabled) {
        model_.insertion().liveInsertionEnabled = true;
        model_.insertion().autoInsert = true;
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
    model_.insertion().translationTargetLanguage = mode;
    saveLibrary();
}

} // namespace lumora
