/*
 * Builds the error thrown when a shortcut is refused, with its message looked up from the kind.
 */
#include "system/GlobalShortcutError.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <string>

namespace lumora {
namespace {

// A free function, because the text is needed to construct the base class, before the members
// exist. It is composed once, in the language uiLanguageCode() returns at that moment, and what()
// keeps it afterwards. Only registrationFailed puts the status into its text.
std::string describeShortcutError(GlobalShortcutError::Kind kind, std::int32_t status)
{
    switch (kind) {
    case GlobalShortcutError::Kind::registrationFailed:
        return localizedText("shortcut.error.registrationFailed", uiLanguageCode(), { std::to_string(status) });
    case GlobalShortcutError::Kind::modifierRequired:
        return localizedText("shortcut.error.modifierRequired", uiLanguageCode());
    case GlobalShortcutError::Kind::conflict:
        return localizedText("shortcut.error.conflict", uiLanguageCode());
    case GlobalShortcutError::Kind::alreadyBound:
        return localizedText("shortcut.error.alreadyBound", uiLanguageCode());
    case GlobalShortcutError::Kind::limitReached:
        return localizedText("shortcut.error.limitReached", uiLanguageCode());
    }
    return {};
}

} // namespace

GlobalShortcutError::GlobalShortcutError(Kind kind, std::int32_t status)
    : std::runtime_error(describeShortcutError(kind, status))
    , kind_(kind)
    , status_(status)
{
}

} // namespace lumora
