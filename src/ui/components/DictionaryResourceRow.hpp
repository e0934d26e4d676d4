#pragma once

#include <functional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// The card of one dictionary term: whether it is starred, a star control and a confirmed delete control. The page
// carries both actions out and rebuilds the row with the new state.
struct DictionaryResourceRow {
    std::string title;
    bool starred = false;
    std::function<void()> onStar;
    std::function<void()> onDelete;

    ui::View body() const;
};

} // namespace lumora
