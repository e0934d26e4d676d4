#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// The model's operation message (from the environment), read here alone: a change to it runs this view again, not
// the page around it.
struct OperationMessageFeedback {
    ui::View body() const;

    friend bool operator==(OperationMessageFeedback const&, OperationMessageFeedback const&) = default;
};

} // namespace lumora
