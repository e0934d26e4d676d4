// The translation switch and its target language; translation and live insertion exclude each other.
#include "app/LumoraModel.hpp"

#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::setTranslationEnabled(bool on)
{
    mainExecutor().assertCurrent();
    translationEnabled = on;
    if (on) {
        liveInsertionEnabled = false;
        autoInsert = true;
        if (*translationTargetLanguage == LanguageMode::automatic) {
            translationTargetLanguage = LanguageMode::english;
        }
    } else if (!liveInsertionUserDisabled) {
        liveInsertionEnabled = true;
        autoInsert = true;
    }
    saveLibrary();
}

void LumoraModel::setTranslationTargetLanguage(LanguageMode mode)
{
    mainExecutor().assertCurrent();
    // A translation needs one definite target language.
    if (mode == LanguageMode::automatic || mode == LanguageMode::detect) {
        return;
    }
    translationTargetLanguage = mode;
    saveLibrary();
}

} // namespace lumora
