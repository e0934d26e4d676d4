/*
 * Turns a phase, shortcut and message into the texts, indicator and flags to draw. The language
 * overload only wraps the catalog lookup; the choice of wording per phase sits in the lookup
 * overload.
 */
#include "overlay/DictationOverlayStatus.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

std::string_view rawValue(DictationOverlayPhase phase)
{
    switch (phase) {
    case DictationOverlayPhase::listening:
        return "listening";
    case DictationOverlayPhase::weakSignal:
        return "weakSignal";
    case DictationOverlayPhase::finalizing:
        return "finalizing";
    case DictationOverlayPhase::failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return "listening";
}

DictationOverlayStatus DictationOverlayStatus::make(
    DictationOverlayPhase phase, std::string_view shortcut, std::string_view message, std::string_view language)
{
    // The closure owns a copy of the language, so the lookup does not depend on the caller's
    // buffer.
    return make(phase, shortcut, message,
        [language = std::string(language)](std::string_view key) { return localizedText(key, language); });
}

DictationOverlayStatus DictationOverlayStatus::make(
    DictationOverlayPhase phase, std::string_view shortcut, std::string_view message, TextLookup const& text)
{
    std::string const trimmed = text::trimmingWhitespaceAndNewlines(message);
    // A message of only spaces gives the hint, and " Mic off " gives "Mic off". Only weakSignal
    // and failed use it; listening shows the shortcut and finalizing a set hint.
    auto messageOr = [&](std::string_view hintKey) { return trimmed.empty() ? text(hintKey) : trimmed; };
    switch (phase) {
    case DictationOverlayPhase::listening:
        return { text("overlay.status.listening"), std::string(shortcut), Indicator::liveLevel, true, false };
    case DictationOverlayPhase::weakSignal:
        return { text("overlay.status.weakSignal"), messageOr("overlay.hint.weakSignal"), Indicator::alert, true,
            true };
    case DictationOverlayPhase::finalizing:
        return { text("overlay.status.finalizing"), text("overlay.hint.finalizing"), Indicator::indeterminate, false,
            false };
    case DictationOverlayPhase::failed:
        return { text("overlay.status.failed"), messageOr("overlay.hint.failed"), Indicator::alert, false, true };
    }
    return {};
}

} // namespace lumora
