#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/DictationModeRule.hpp"

namespace lumora {

// The rules of the dictation modes page: moving a rule, the one-mode-per-context check that the editor and the
// model's save both apply, and the titles of triggers and field kinds in the interface's language. Pure functions.
struct DictationModeEditing {
    enum class Move { up, down };
    enum class TriggerKind { application, browserURLHost, fallback };

    static std::span<TriggerKind const> allTriggerKinds();
    static std::string_view rawValue(TriggerKind kind);
    static std::string title(TriggerKind kind);
    static TriggerKind kind(DictationModeTrigger const& trigger);

    // Whether the first rule with this id has a neighbour in that direction.
    static bool canMove(UUID const& ruleID, Move direction, std::vector<DictationModeRule> const& rules);
    // The list with that rule and its neighbour exchanged; unchanged when the move is impossible.
    static std::vector<DictationModeRule> moving(
        UUID const& ruleID, Move direction, std::vector<DictationModeRule> const& rules);

    // The form trigger values are compared in: trimmed, lower case, a host without trailing dots; empty for the
    // fallback.
    static std::string normalizedTriggerValue(std::string_view value, TriggerKind kind);
    // "application:…", "site:…" or "repli", then "#champ:" and the field kind or "tous".
    static std::string contextKey(DictationModeRule const& rule);
    // Why the rule may not be saved among `rules` (itself, by id, excepted), or nothing.
    static std::optional<std::string> validationMessage(
        DictationModeRule const& rule, std::vector<DictationModeRule> const& rules);

    static std::string triggerSummary(DictationModeTrigger const& trigger);
    // "Tous les champs" for none.
    static std::string fieldKindTitle(std::optional<FocusedFieldKind> kind);
    // The field kinds the editor's picker offers, after "all fields": every kind but `secure`.
    static std::span<FocusedFieldKind const> offeredFieldKinds();
};

} // namespace lumora
