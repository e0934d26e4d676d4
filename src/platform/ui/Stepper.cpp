/*
 * Builds a stepper's row of two buttons and does its bounded arithmetic; a press reads the
 * binding, moves the value by one step and writes it back.
 */
#include "platform/ui/Stepper.hpp"

#include <algorithm>

#include "platform/ui/Views.hpp"

namespace lumora::ui {
namespace {

View stepButton(std::string symbolName, std::string label, std::function<void()> action, bool enabled)
{
    auto const face = symbol(std::move(symbolName)).font(Font::system(11, FontWeight::semibold)).frame(22, 20);
    return button(face, std::move(action))
        .buttonStyle(ButtonStyle::bordered)
        .disabled(!enabled)
        .accessibilityLabel(std::move(label));
}

} // namespace

// With bounds 0 to 100 and a step of 30, 20 lowers to 0 and 250 lowers to 100. The clamp needs
// minimum to be no greater than maximum.
std::int64_t Stepper::lowered(std::int64_t current) const { return std::clamp(current - step, minimum, maximum); }

std::int64_t Stepper::raised(std::int64_t current) const { return std::clamp(current + step, minimum, maximum); }

View Stepper::body() const
{
    auto const current = value.get();
    // The actions capture a copy, so they do not depend on this object still existing when a
    // button is pressed.
    auto const self = *this;
    return row(
        { stepButton(
              "minus", decrementLabel, [self] { self.value.set(self.lowered(self.value.get())); }, current > minimum)
                .id("decrement"),
            stepButton(
                "plus", incrementLabel, [self] { self.value.set(self.raised(self.value.get())); }, current < maximum)
                .id("increment") },
        VAlign::center, 2)
        .accessibilityGrouping(Accessibility::Grouping::contain)
        .accessibilityLabel(label)
        .accessibilityValue(valueText);
}

} // namespace lumora::ui
