/*
 * Draws the framed input row of the sign-in form around a field supplied by the caller. A plain
 * function picks fill and stroke from focus and hover, and body applies them, tracking the pointer
 * and the last focus it has noted in the row's own state.
 */
#include "ui/pages/onboarding/AuthField.hpp"

#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Executor.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

// Focus outranks hover, so moving the pointer over a focused row changes nothing.
AuthFieldLook authFieldLook(bool focused, bool hovering)
{
    if (focused)
        return { 0.06, true, 0.7, 1.5 };
    return hovering ? AuthFieldLook { 0.05, false, 0.14, 1 } : AuthFieldLook {};
}

ui::View AuthField::body() const
{
    auto const look = authFieldLook(isFocused, *hovering);
    auto const primary = DesignSystem::primary.resolved();
    auto const accent = DesignSystem::accent.resolved();
    auto const shape = ui::Shape::rounded(12, true);
    ui::Frame tall;
    tall.minHeight = 48;
    auto content
        = ui::row({ ui::symbol(icon)
                          .font(ui::Font::system(14, ui::FontWeight::medium))
                          .frame(18, std::nullopt)
                          .foreground(isFocused ? accent : DesignSystem::secondaryText.resolved())
                          .accessibilityHidden(),
                      field, trailing },
            ui::VAlign::center, 12)
              .padding({ 0, 14, 0, 14 })
              .frame(tall)
              .background(primary.opacity(look.fillOpacity), shape)
              .clip(shape)
              .stroke(shape,
                  look.accentStroke ? accent.opacity(look.strokeOpacity) : primary.opacity(look.strokeOpacity),
                  look.strokeWidth)
              .onHover([hovering = hovering](bool inside) { hovering.set(inside); })
              .onChange<bool>(isFocused,
                  [shown = shownFocused, main = ui::environment(ui::env::mainExecutor)](bool const&, bool const& now) {
                      // Noted on the next turn, once the page has the render where the focus moved.
                      if (main)
                          main->post([shown, now] { shown.set(now); });
                      else
                          shown.set(now);
                  });
    // The hover fades; the focus ring shows and hides at once: the render where the focus moves, either way,
    // carries no animation.
    if (!isFocused && !*shownFocused)
        content = content.animation({ "easeOut", 0.16 });
    // When focus leaves, isFocused is already false but shownFocused is still true, so that render
    // has no animation and the ring vanishes at once. The posted update then sets shownFocused to
    // false and the hover fade is back. Setting it directly in the handler could bring the fade
    // back too early.
    return content;
}

} // namespace lumora
