#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"
#include "text/DictionaryCorrectionObservation.hpp"
#include "text/DictionaryLearningEntry.hpp"

namespace lumora {

// The dictionary's learning: the correction proposed for learning with its count, confirm and decline, and the
// learned entries, each with its undo. Holds no state; its creator gives the proposal, the history and the actions.
struct DictionaryLearningPanel {
    std::optional<DictionaryCorrectionObservation> proposal;
    std::vector<DictionaryLearningEntry> history; // in the order to show
    std::function<void()> onConfirm;
    std::function<void()> onDecline;
    std::function<void(DictionaryLearningEntry const&)> onUndo;

    // The source label, " · ", and the date in the locale's abbreviated date and short time.
    static std::string originLine(DictionaryLearningEntry const& entry, std::string const& localeId);

    ui::View body() const;
};

} // namespace lumora
