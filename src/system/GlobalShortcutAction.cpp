/*
 * Maps each action to its stored number and back, and gives the shortcuts it starts with. The
 * number is the enum position plus an offset, so reordering the cases would change what stored
 * numbers mean.
 */
#include "system/GlobalShortcutAction.hpp"

namespace lumora {
namespace {

constexpr std::uint32_t firstRawValue = 2;

GlobalShortcut controlOption(ShortcutKey key)
{
    return { { ShortcutModifier::control, ShortcutModifier::option }, key };
}

} // namespace

std::uint32_t rawValue(GlobalShortcutAction action) { return firstRawValue + static_cast<std::uint32_t>(action); }

std::optional<GlobalShortcutAction> globalShortcutActionFromRaw(std::uint32_t raw)
{
    // The lower bound also keeps the unsigned subtraction below from wrapping. With seven actions,
    // 8 is the last number accepted.
    if (raw < firstRawValue || raw >= firstRawValue + allGlobalShortcutActions.size()) {
        return std::nullopt;
    }
    return allGlobalShortcutActions[raw - firstRawValue];
}

std::vector<GlobalShortcut> defaultShortcuts(GlobalShortcutAction action)
{
    // The four default keys differ from each other and from the W of the dictation default, since
    // a combination can have one holder only.
    switch (action) {
    case GlobalShortcutAction::copyLastTranscript:
        return { controlOption(ShortcutKey::c) };
    case GlobalShortcutAction::openScratchpad:
        return { controlOption(ShortcutKey::s) };
    case GlobalShortcutAction::voiceCommand:
        return { controlOption(ShortcutKey::k) };
    case GlobalShortcutAction::pasteLastTranscript:
        return { controlOption(ShortcutKey::v) };
    case GlobalShortcutAction::dictateToSlack:
    case GlobalShortcutAction::dictateToEmail:
    case GlobalShortcutAction::dictateToCalendar:
        return {};
    }
    return {};
}

} // namespace lumora
