/*
 * Turns a stored rule into editable fields and back. The constructor flattens the trigger variant
 * into a kind plus one string, and the optional insertion flag into three named choices; rule()
 * reverses both under an id the caller supplies, since the draft keeps none. The static functions
 * give the insertion choices in a fixed order and the strings that stand for each.
 */
#include "library/DictationModeDraft.hpp"

#include <array>
#include <variant>

#include "library/LibraryText.hpp"

namespace lumora {
namespace {

constexpr std::array<DictationModeDraft::Insertion, 3> insertionCases { DictationModeDraft::Insertion::inherited,
    DictationModeDraft::Insertion::enabled, DictationModeDraft::Insertion::disabled };

} // namespace

DictationModeDraft::DictationModeDraft(DictationModeRule const& rule)
    : name(rule.name)
    , kind(DictationModeEditing::kind(rule.trigger))
    , writingStyle(rule.writingStyle)
    , insertion(!rule.automaticInsertion ? Insertion::inherited
                                         : (*rule.automaticInsertion ? Insertion::enabled : Insertion::disabled))
    , instruction(rule.customInstruction.value_or(""))
    , fieldKind(rule.fieldKind)
{
    // A fallback trigger matches neither branch and leaves triggerValue empty.
    if (auto const* application = std::get_if<DictationModeTrigger::Application>(&rule.trigger.value)) {
        triggerValue = application->bundleIdentifier;
    } else if (auto const* host = std::get_if<DictationModeTrigger::BrowserURLHost>(&rule.trigger.value)) {
        triggerValue = host->host;
    }
}

DictationModeRule DictationModeDraft::rule(UUID const& id) const
{
    DictationModeRule made;
    made.id = id;
    made.name = name;
    switch (kind) {
    case DictationModeEditing::TriggerKind::application:
        made.trigger.value = DictationModeTrigger::Application { library::trimmed(triggerValue) };
        break;
    case DictationModeEditing::TriggerKind::browserURLHost:
        made.trigger.value = DictationModeTrigger::BrowserURLHost { library::trimmed(triggerValue) };
        break;
    case DictationModeEditing::TriggerKind::fallback:
        made.trigger.value = DictationModeTrigger::Fallback {};
        break;
    }
    made.writingStyle = writingStyle;
    // Inherited leaves the optional empty, which is not the same as false: enabled gives true and
    // disabled gives false, so the flag survives a trip through the draft.
    if (insertion != Insertion::inherited) {
        made.automaticInsertion = insertion == Insertion::enabled;
    }
    // The trimmed copy only decides whether there is an instruction: " Be brief " is stored with
    // its outer blanks. A rule holding an empty instruction comes back from the draft with none.
    if (!library::trimmed(instruction).empty()) {
        made.customInstruction = instruction;
    }
    made.fieldKind = fieldKind;
    return made;
}

std::span<DictationModeDraft::Insertion const> DictationModeDraft::allInsertions() { return insertionCases; }

std::string_view DictationModeDraft::rawValue(Insertion insertion)
{
    switch (insertion) {
    case Insertion::inherited:
        return "inherited";
    case Insertion::enabled:
        return "enabled";
    case Insertion::disabled:
        return "disabled";
    }
    return {};
}

std::string_view DictationModeDraft::titleKey(Insertion insertion)
{
    switch (insertion) {
    case Insertion::inherited:
        return "modes.choice.inherit";
    case Insertion::enabled:
        return "modes.insertion.on";
    case Insertion::disabled:
        return "modes.insertion.off";
    }
    return {};
}

} // namespace lumora
