/*
 * Turns a button's pressed, hovered and enabled flags into the look of the sign-in buttons. Two
 * plain functions choose the numbers for the primary and secondary faces, and the style operators
 * apply them to the label, so the choice can be checked without drawing. The text link sets its
 * one varying opacity inline.
 */
#include "ui/pages/onboarding/AuthButtonStyles.hpp"

#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// The press feedback is kept under reduced motion; the hover's fade is not.
ui::Animation const kPress { "easeOut", 0.12, false, 0, true, 0.825, true };
ui::Animation const kHover { "easeOut", 0.16 };

} // namespace

// A press outranks the hover but keeps its shadow geometry: pressed under the pointer gives radius
// 14 and offset 5, pressed without it 10 and 3.
AuthPrimaryLook authPrimaryLook(bool pressed, bool hovering)
{
    if (pressed)
        return { 0.86, 0.15, hovering ? 14.0 : 10.0, hovering ? 5.0 : 3.0, 0.985 };
    return hovering ? AuthPrimaryLook { 0.94, 0.32, 14, 5, 1 } : AuthPrimaryLook {};
}

// Disabled is tested first, so a disabled button shows neither press nor hover.
AuthSecondaryLook authSecondaryLook(bool pressed, bool hovering, bool enabled)
{
    if (!enabled)
        return { 0.55, 0.04, 0.06 };
    if (pressed)
        return { 1, 0.08, 0.1 };
    return { 1, hovering ? 0.065 : 0.04, 0.1 };
}

ui::View AuthPrimaryButtonStyle::operator()(ui::View label, ui::ButtonAppearance appearance) const
{
    auto const look = authPrimaryLook(appearance.pressed, appearance.hovered);
    auto const accent = DesignSystem::accent.resolved();
    auto const shape = ui::Shape::rounded(12, true);
    // The clip comes before the shadow; the other way round it would cut the shadow off at the
    // face's edge.
    auto const face = label.foreground(ui::Color::white())
                          .background(accent.opacity(look.fillOpacity), shape)
                          .clip(shape)
                          .shadow(accent.opacity(look.shadowOpacity), look.shadowRadius, 0, look.shadowY)
                          .animation(kHover);
    // Its own element, so that the press and the hover each keep their own pace.
    return ui::layered({ face }).scale(look.scale).animation(kPress);
}

ui::View AuthSecondaryButtonStyle::operator()(ui::View label, ui::ButtonAppearance appearance) const
{
    auto const look = authSecondaryLook(appearance.pressed, appearance.hovered, appearance.enabled);
    auto const primary = DesignSystem::primary.resolved();
    auto const shape = ui::Shape::rounded(12, true);
    // A press shows at once; the hover fades.
    return label.foreground(primary.opacity(look.labelOpacity))
        .background(primary.opacity(look.fillOpacity), shape)
        .clip(shape)
        .stroke(shape, primary.opacity(look.strokeOpacity), 1)
        .animation(appearance.pressed ? ui::Animation { "linear", 0 } : kHover);
}

// Only the press changes the link; hover and the enabled flag are not read.
ui::View AuthTextLinkStyle::operator()(ui::View label, ui::ButtonAppearance appearance) const
{
    return label.foreground(DesignSystem::accent.resolved().opacity(appearance.pressed ? 0.75 : 1))
        .hitArea(ui::Shape::rectangle());
}

} // namespace lumora
