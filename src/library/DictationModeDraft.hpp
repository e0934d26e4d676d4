#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "library/DictationModeEditing.hpp"
#include "library/DictationModeRule.hpp"

namespace lumora {

// The dictation mode editor's working copy of a rule: what the fields hold, as typed.
struct DictationModeDraft {
    enum class Insertion { inherited, enabled, disabled };

    std::string name;
    DictationModeEditing::TriggerKind kind = DictationModeEditing::TriggerKind::fallback;
    std::string triggerValue; // kept when the kind switches to the fallback
    std::optional<WritingStyle> writingStyle;
    Insertion insertion = Insertion::inherited;
    std::string instruction;
    std::optional<FocusedFieldKind> fieldKind;

    DictationModeDraft() = default;
    explicit DictationModeDraft(DictationModeRule const& rule);

    // The rule these fields make. The trigger value is stored trimmed, as the matcher compares it untrimmed; an
    // instruction of blanks only is none, any other kept as typed; the name as typed.
    DictationModeRule rule(UUID const& id) const;

    static std::span<Insertion const> allInsertions();
    static std::string_view rawValue(Insertion insertion);
    // The catalog key of its title.
    static std::string_view titleKey(Insertion insertion);

    friend bool operator==(DictationModeDraft const&, DictationModeDraft const&) = default;
};

} // namespace lumora
