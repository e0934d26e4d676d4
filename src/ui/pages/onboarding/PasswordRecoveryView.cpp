/*
 * Shows the form for choosing a new password after a recovery and hands the result to the account.
 * The text lives in the model: the field writes `replacementPassword` through a binding, and
 * saving calls `updatePassword` without passing it along. Length and the running request decide
 * whether the button is enabled, while the available size sets the spacing and the heading.
 */
#include "ui/pages/onboarding/PasswordRecoveryView.hpp"

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

// Width decides the first two measures and height alone the third: an area of 700 by 800 gives 28,
// 24 and 72.
PasswordRecoveryMetrics passwordRecoveryMetrics(ui::Size available)
{
    bool const narrow = available.width < 760;
    return { narrow ? 28.0 : 64.0, narrow ? 24.0 : 28.0, available.height < 620 ? 20.0 : 72.0 };
}

bool canSaveReplacementPassword(std::string const& password, bool isAuthenticating)
{
    // Counts characters as a reader sees them, not bytes: eight accented letters are enough
    // although they take more than eight bytes in UTF-8. An empty password fails like any other
    // short one.
    return !isAuthenticating && text::graphemeCount(password) >= 8;
}

namespace {

ui::View recoveryForm(std::shared_ptr<LumoraModel> const& model, ui::Size available)
{
    auto const metrics = passwordRecoveryMetrics(available);
    auto& account = model->account();
    // A snapshot for drawing the button's caption and its disabled state; `save` does not use it.
    bool const busy = *account.isAuthenticating;
    // A second request while one runs would change the password twice: Return and the button wait for the first.
    auto const save = [model] {
        // Reads the flag at the moment of the call, since a request may have started after this
        // form was built.
        if (!*model->account().isAuthenticating)
            model->account().updatePassword();
    };
    // Both directions go through the model, so the form keeps no copy of its own and a rebuild, as
    // on a resize, does not lose what was typed.
    ui::Binding<std::string> const password([model] { return *model->account().replacementPassword; },
        [model](std::string const& value) { model->account().replacementPassword = value; });
    ui::Frame narrow;
    narrow.maxWidth = 460;
    narrow.alignment = ui::Alignment::leading();
    auto const accent = DesignSystem::accent.resolved();
    auto const column = ui::column(
        {
            ui::label("Orvalin", "waveform")
                .font(ui::Font::forStyle(ui::TextStyle::title2).weighted(ui::FontWeight::bold))
                .foreground(accent),
            ui::spacer(metrics.spacerMinimum).id("spacer"),
            ui::symbol("lock.rotation").font(ui::Font::system(34)).foreground(accent),
            ui::text(onboarding::tr("auth.recovery.title"))
                .font(ui::Font::system(metrics.headingSize, ui::FontWeight::semibold))
                .tracking(-0.5)
                .id("heading"),
            ui::text(onboarding::tr("auth.recovery.caption"))
                .font(ui::Font::forStyle(ui::TextStyle::body))
                .foreground(DesignSystem::secondaryText.resolved())
                .frame(narrow),
            ui::secureField(onboarding::tr("auth.field.newPassword"), password)
                .onSubmit(save)
                .frame(narrow)
                .accessibilityIdentifier("newPassword"),
            ui::button(onboarding::tr(busy ? "auth.recovery.saving" : "auth.recovery.save"), save)
                .buttonStyle(ui::ButtonStyle::prominent)
                .controlSize(ui::ControlSize::large)
                .tint(accent)
                .defaultAction()
                .disabled(!canSaveReplacementPassword(*account.replacementPassword, busy))
                .accessibilityIdentifier("savePassword"),
        },
        ui::HAlign::leading, 20);
    ui::Frame fill;
    fill.maxWidth = ui::kInfinity;
    // At least the available height, so the column starts at the top leading corner of a full
    // area; taller content grows past it and scrolls.
    fill.minHeight = available.height;
    fill.alignment = ui::Alignment::topLeading();
    return ui::scroll(column.padding(metrics.padding).frame(fill)).id("form");
}

} // namespace

ui::View PasswordRecoveryView::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // The form is built from the size reported here, so its measures follow a change of the
    // window.
    return ui::sizeReader([model](ui::Size available) { return recoveryForm(model, available); })
        .background(ui::color(DesignSystem::canvas.resolved()))
        .foreground(DesignSystem::primary.resolved());
}

} // namespace lumora
