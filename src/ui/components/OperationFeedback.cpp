#include "ui/components/OperationFeedback.hpp"

#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View OperationFeedback::body() const
{
    if (!message)
        return ui::group({}); // adds no child, so no spacing either, to the container
    return ui::label(*message, "info.circle.fill")
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved())
        .padding(ui::EdgeInsets::horizontal(4))
        .accessibilityLabel(*message);
}

} // namespace lumora
