#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora::ui {

// Two small buttons that lower and raise a whole number by `step` inside [minimum, maximum]; each is disabled at its
// bound, and a value found outside the bounds is brought to the nearest one by the first press. The caller gives the
// texts, already localised: `label` names the value for assistive technology, `valueText` is what it reads as the
// value, and the buttons say `decrementLabel` and `incrementLabel`. The buttons carry the ids "decrement" and
// "increment" under the stepper's own.
struct Stepper {
    std::string label;
    std::string valueText;
    Binding<std::int64_t> value;
    std::int64_t minimum = 0;
    std::int64_t maximum = 100;
    std::int64_t step = 1;
    std::string decrementLabel = "−";
    std::string incrementLabel = "+";

    // The value one step down or up, kept in the bounds.
    std::int64_t lowered(std::int64_t current) const;
    std::int64_t raised(std::int64_t current) const;
    ui::View body() const;
};

} // namespace lumora::ui
