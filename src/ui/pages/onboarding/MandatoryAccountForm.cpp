// The working half of the sign-in screen: title, modes, fields, submit, single sign-on, message card and footer.
#include "ui/pages/onboarding/MandatoryAccountView.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/SupabaseAuthClient.hpp"
#include "app/LumoraModel.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/AuthButtonStyles.hpp"
#include "ui/pages/onboarding/AuthField.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using View = MandatoryAccountView;

ui::Frame formWidth(std::optional<double> minHeight = std::nullopt)
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.minHeight = minHeight;
    frame.alignment = ui::Alignment::leading();
    return frame;
}

// A button face across the form's width, its label in the middle.
ui::Frame centredFace(double minHeight)
{
    auto frame = formWidth(minHeight);
    frame.alignment = ui::Alignment::center();
    return frame;
}

// Fills the column's width: the frame must be the outermost layer for the page to stretch it.
ui::View wide(ui::View content) { return content.frame(formWidth()); }

// The mode's name in the person's language; its raw value stays the French identity.
std::string modeTitle(View::Mode mode)
{
    return onboarding::tr(mode == View::Mode::signIn ? "action.button.signIn" : "account.gate.createTab");
}

ui::View muted(ui::View content) { return content.foreground(DesignSystem::secondaryText.resolved()); }

ui::View formCaption(ui::View content) { return content.font(ui::Font::forStyle(ui::TextStyle::caption)); }

ui::View formHeader(View::Mode mode, bool compact)
{
    bool const signIn = mode == View::Mode::signIn;
    return ui::column({ onboarding::wrapping(
                            ui::text(onboarding::tr(signIn ? "account.gate.welcomeBack" : "account.gate.createTitle"))
                                .font(ui::Font::system(compact ? 24 : 28, ui::FontWeight::bold))
                                .tracking(-0.5)
                                .accessibilityTrait("header")
                                .id("sign-in-title")),
                          onboarding::wrapping(muted(ui::text(
                              onboarding::tr(signIn ? "account.form.signInSubtitle" : "account.gate.createSubtitle"))
                                                         .font(ui::Font::forStyle(ui::TextStyle::subheadline)))) },
        ui::HAlign::leading, 6);
}

ui::View modeTab(View const& view, View::Mode tab)
{
    bool const selected = *view.mode == tab;
    auto const primary = DesignSystem::primary.resolved();
    auto const shape = ui::Shape::rounded(9, true);
    auto label = ui::text(modeTitle(tab))
                     .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold))
                     .foreground(selected ? primary : DesignSystem::secondaryText.resolved());
    ui::Frame tall;
    tall.maxWidth = ui::kInfinity;
    tall.minHeight = 38;
    label = label.frame(tall);
    if (selected) {
        label = label.background(DesignSystem::insetFill.resolved(), shape)
                    .stroke(shape, primary.opacity(0.08), 1)
                    .shadow(ui::Color::black(0.12), 4, 0, 1);
    }
    return ui::button(label, [view, tab] { view.selectMode(tab); })
        .buttonStyle(ui::ButtonStyle::plain)
        .selected(selected)
        .accessibilityLabel(modeTitle(tab))
        .id(tab == View::Mode::signIn ? "sign-in-tab-signIn" : "sign-in-tab-create")
        .frame(formWidth());
}

ui::View modeTabs(View const& view)
{
    auto const shape = ui::Shape::rounded(12, true);
    return ui::row({ modeTab(view, View::Mode::signIn), modeTab(view, View::Mode::create) }, ui::VAlign::center, 4)
        .padding(4)
        .background(DesignSystem::primary.resolved().opacity(0.045), shape)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(onboarding::tr("account.gate.tabs"))
        .frame(formWidth());
}

ui::Binding<std::string> emailBinding(std::shared_ptr<LumoraModel> const& model)
{
    return { [model] { return *model->account().signInEmail; },
        [model](std::string const& value) { model->account().signInEmail = value; } };
}

ui::Binding<std::string> passwordBinding(std::shared_ptr<LumoraModel> const& model)
{
    return { [model] { return *model->account().accountPassword; },
        [model](std::string const& value) { model->account().accountPassword = value; } };
}

ui::View emailField(View const& view, std::shared_ptr<LumoraModel> const& model)
{
    auto const focus = view.focusedField;
    auto field = ui::textField(onboarding::tr("account.field.email"), emailBinding(model))
                     .buttonStyle(ui::ButtonStyle::plain)
                     .focused(view.focusedField, View::AuthFocus::email)
                     .onSubmit([focus] { focus.set(View::AuthFocus::password); })
                     .accessibilityIdentifier("sign-in-email");
    return wide(AuthField { "envelope", view.focusedField.is(View::AuthFocus::email), field, ui::emptyView() });
}

ui::View passwordField(View const& view, std::shared_ptr<LumoraModel> const& model)
{
    bool const shown = *view.showPassword;
    auto const placeholder = onboarding::tr("account.field.password");
    auto field = shown ? ui::textField(placeholder, passwordBinding(model))
                       : ui::secureField(placeholder, passwordBinding(model));
    field = field.buttonStyle(ui::ButtonStyle::plain)
                .focused(view.focusedField, View::AuthFocus::password)
                .onSubmit([view, model] { view.submit(*model); })
                .accessibilityIdentifier("sign-in-password");
    auto const flag = view.showPassword;
    auto eye
        = ui::button(ui::symbol(shown ? "eye.slash" : "eye")
                         .font(ui::Font::system(13, ui::FontWeight::medium))
                         .frame(30, 30)
                         .hitArea(ui::Shape::rectangle()),
            [flag] { flag.set(!*flag); })
              .buttonStyle(ui::ButtonStyle::plain)
              .foreground(DesignSystem::secondaryText.resolved())
              .accessibilityLabel(onboarding::tr(shown ? "account.form.hidePassword" : "account.form.showPassword"))
              .id("sign-in-eye");
    return wide(AuthField { "lock", view.focusedField.is(View::AuthFocus::password), field, eye });
}

ui::View rememberRow(View const& view, std::shared_ptr<LumoraModel> const& model)
{
    ui::Frame tall;
    tall.minHeight = 28;
    auto const toggle = ui::toggle(onboarding::tr("account.form.rememberMe"), view.rememberMe.binding())
                            .frame(tall)
                            .id("sign-in-remember");
    auto const link = ui::button(
        onboarding::tr("auth.action.forgotPassword"), [model] { model->account().requestPasswordRecovery(); })
                          .buttonStyle(AuthTextLinkStyle {})
                          .frame(tall)
                          .id("sign-in-forgot");
    return ui::firstFitting({ ui::row({ toggle, ui::spacer(8), link }, ui::VAlign::center, 12),
                                ui::column({ toggle, link }, ui::HAlign::leading, 8) })
        .font(ui::Font::forStyle(ui::TextStyle::callout))
        .padding({ 2, 0, 0, 0 })
        .frame(formWidth());
}

// The form's parts that a keystroke in another field leaves as they were: views with equality, so they keep their
// nodes while the form renders again. The model and the screen's state are handles, the same for every render of
// one screen.
struct SignInPasswordField {
    bool shown;
    bool focused;
    View view;
    std::shared_ptr<LumoraModel> model;
    ui::View body() const { return passwordField(view, model); }
    friend bool operator==(SignInPasswordField const& a, SignInPasswordField const& b)
    {
        return a.shown == b.shown && a.focused == b.focused && a.model == b.model;
    }
};

struct SignInRememberRow {
    bool remember;
    View view;
    std::shared_ptr<LumoraModel> model;
    ui::View body() const { return rememberRow(view, model); }
    friend bool operator==(SignInRememberRow const& a, SignInRememberRow const& b)
    {
        return a.remember == b.remember && a.model == b.model;
    }
};

ui::View credentials(View const& view, std::shared_ptr<LumoraModel> const& model, double spacing)
{
    ui::View below = *view.mode == View::Mode::create ? onboarding::wrapping(
                         muted(formCaption(ui::label(onboarding::tr("account.form.passwordHint"), "checkmark.shield"))))
                                                            .padding({ 2, 0, 0, 0 })
                                                            .id("sign-in-hint")
                                                      : ui::View(SignInRememberRow { *view.rememberMe, view, model });
    return wide(ui::column({ emailField(view, model),
                               ui::View(SignInPasswordField {
                                   *view.showPassword, view.focusedField.is(View::AuthFocus::password), view, model }),
                               below },
        ui::HAlign::leading, spacing));
}

ui::View submitSection(View const& view, std::shared_ptr<LumoraModel> const& model, bool busy, bool showError)
{
    auto const title = modeTitle(*view.mode);
    std::vector<ui::View> content { ui::spacer(0) };
    if (busy) {
        content.push_back(ui::progress().tint(ui::Color::white()));
        content.push_back(ui::text(onboarding::tr("account.form.pleaseWait")));
    } else {
        content.push_back(ui::text(title));
        content.push_back(ui::symbol("arrow.right").font(ui::Font::system(13, ui::FontWeight::bold)));
    }
    content.push_back(ui::spacer(0));
    auto const submitButton = ui::button(ui::row(std::move(content), ui::VAlign::center, 8)
                                             .font(ui::Font::forStyle(ui::TextStyle::headline))
                                             .frame(formWidth(50)),
        [view, model] { view.submit(*model); })
                                  .buttonStyle(AuthPrimaryButtonStyle {})
                                  .disabled(busy)
                                  .opacity(busy ? 0.88 : 1)
                                  .defaultAction()
                                  .accessibilityLabel(title)
                                  .id("sign-in-submit")
                                  .frame(formWidth());
    std::vector<ui::View> rows { submitButton };
    if (showError) {
        rows.push_back(onboarding::wrapping(
            formCaption(ui::label(onboarding::tr("account.form.credentialsIncomplete"), "exclamationmark.circle.fill"))
                .foreground(DesignSystem::accent.resolved())
                .accessibilityTrait("staticText")
                .id("sign-in-inline-error")));
    }
    return wide(ui::column(std::move(rows), ui::HAlign::leading, 12));
}

struct SignInSubmit {
    View::Mode mode;
    bool busy;
    bool showError;
    View view;
    std::shared_ptr<LumoraModel> model;
    ui::View body() const { return submitSection(view, model, busy, showError); }
    friend bool operator==(SignInSubmit const& a, SignInSubmit const& b)
    {
        return a.mode == b.mode && a.busy == b.busy && a.showError == b.showError && a.model == b.model;
    }
};

ui::View orSeparator()
{
    auto const line = [] {
        ui::Frame thin;
        thin.maxWidth = ui::kInfinity;
        thin.height = 1;
        return ui::color(DesignSystem::primary.resolved().opacity(0.08)).frame(thin);
    };
    return ui::row({ line(),
                       muted(ui::text(onboarding::tr("account.form.or"))
                                 .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold))),
                       line() },
        ui::VAlign::center, 12)
        .padding({ 2, 0, 2, 0 })
        .frame(formWidth());
}

ui::View singleSignOn(std::shared_ptr<LumoraModel> const& model, bool hasDomain, bool busy)
{
    auto const button
        = ui::button(ui::label(onboarding::tr("account.form.singleSignOn"), "building.2.crop.circle")
                         .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold))
                         .frame(centredFace(46)),
            [model] { model->account().continueWithSingleSignOn(); })
              .buttonStyle(AuthSecondaryButtonStyle {})
              .disabled(!hasDomain || busy)
              .opacity(hasDomain ? 1 : 0.55)
              .help(
                  onboarding::tr(hasDomain ? "account.form.singleSignOnHelp" : "account.form.singleSignOnNeedsDomain"))
              .id("sign-in-sso")
              .frame(formWidth());
    return wide(ui::column(
        { orSeparator(), button,
            onboarding::wrapping(muted(formCaption(ui::text(onboarding::tr("account.form.singleSignOnCaption"))))) },
        ui::HAlign::leading, 12));
}

ui::View messageCard(std::shared_ptr<LumoraModel> const& model)
{
    auto const& account = model->account();
    std::vector<ui::View> rows { onboarding::wrapping(ui::label(**account.authMessage, "envelope.badge")
                                                          .font(ui::Font::forStyle(ui::TextStyle::callout))
                                                          .foreground(DesignSystem::primary.resolved().opacity(0.78))
                                                          .id("sign-in-message")) };
    if (*account.awaitingEmailConfirmation) {
        rows.push_back(ui::button(
            onboarding::tr("account.form.resendConfirmation"), [model] { model->account().resendConfirmationEmail(); })
                           .buttonStyle(ui::ButtonStyle::bordered)
                           .font(ui::Font::forStyle(ui::TextStyle::callout))
                           .disabled(*account.isAuthenticating)
                           .accessibilityHint(onboarding::tr("account.form.resendConfirmationHint"))
                           .id("sign-in-resend"));
    }
    auto const shape = ui::Shape::rounded(12, true);
    auto const primary = DesignSystem::primary.resolved();
    return ui::column(std::move(rows), ui::HAlign::leading, 8)
        .padding(12)
        .frame(formWidth())
        .background(primary.opacity(0.04), shape)
        .stroke(shape, primary.opacity(0.06), 1)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .id("sign-in-message-card")
        .frame(formWidth());
}

ui::View legalLink(std::string title, std::function<void()> open, std::string id)
{
    ui::Frame tall;
    tall.minHeight = 28;
    return ui::button(ui::text(std::move(title)).frame(tall).hitArea(ui::Shape::rectangle()), std::move(open))
        .buttonStyle(ui::ButtonStyle::plain)
        .id(std::move(id));
}

ui::View footer(View const& view, std::shared_ptr<LumoraModel> const& model)
{
    bool const signIn = *view.mode == View::Mode::signIn;
    auto const prompt
        = muted(ui::text(onboarding::tr(signIn ? "account.form.noAccountYet" : "account.form.haveAccount")));
    auto const link = ui::button(
        onboarding::tr(signIn ? "account.gate.createTab" : "action.button.signIn"), [view] { view.toggleMode(); })
                          .buttonStyle(AuthTextLinkStyle {})
                          .id("sign-in-switch");
    auto const modeSwitch = ui::firstFitting(
        { ui::row({ prompt, link }, ui::VAlign::center, 6), ui::column({ prompt, link }, ui::HAlign::leading, 4) })
                                .font(ui::Font::forStyle(ui::TextStyle::callout));
    auto const links = ui::row(
        { legalLink(
              onboarding::tr("account.form.terms"),
              [model] { model->account().openWebAddress(AccountState::termsAddress()); }, "sign-in-terms"),
            legalLink(
                onboarding::tr("app.legal.privacy"),
                [model] { model->account().openWebAddress(AccountState::privacyAddress()); }, "sign-in-privacy") },
        ui::VAlign::center, 20)
                           .padding({ 2, 0, 0, 0 })
                           .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold))
                           .foreground(DesignSystem::accent.resolved());
    auto const legal = muted(
        formCaption(ui::column({ onboarding::wrapping(ui::text(onboarding::tr("account.form.legal"))),
                                   onboarding::wrapping(ui::text(onboarding::tr("account.form.noAudioKept"))), links },
            ui::HAlign::leading, 8)));
    return ui::column(
        { wide(ui::divider().foreground(DesignSystem::primary.resolved().opacity(0.07))), modeSwitch, legal },
        ui::HAlign::leading, 16)
        .frame(formWidth());
}

struct SignInFormHeader {
    View::Mode mode;
    bool compact;
    ui::View body() const { return formHeader(mode, compact); }
    friend bool operator==(SignInFormHeader const&, SignInFormHeader const&) = default;
};

struct SignInModeTabs {
    View::Mode mode;
    View view;
    ui::View body() const { return modeTabs(view); }
    friend bool operator==(SignInModeTabs const& a, SignInModeTabs const& b) { return a.mode == b.mode; }
};

struct SignInSingleSignOn {
    bool hasDomain;
    bool busy;
    std::shared_ptr<LumoraModel> model;
    ui::View body() const { return singleSignOn(model, hasDomain, busy); }
    friend bool operator==(SignInSingleSignOn const&, SignInSingleSignOn const&) = default;
};

struct SignInFormFooter {
    View::Mode mode;
    View view;
    std::shared_ptr<LumoraModel> model;
    ui::View body() const { return footer(view, model); }
    friend bool operator==(SignInFormFooter const& a, SignInFormFooter const& b)
    {
        return a.mode == b.mode && a.model == b.model;
    }
};

} // namespace

std::string_view rawValue(MandatoryAccountView::Mode mode)
{
    return mode == MandatoryAccountView::Mode::signIn ? "Se connecter" : "Créer un compte";
}

bool MandatoryAccountView::canSubmit(std::string const& email, std::string const& password)
{
    return email.find('@') != std::string::npos && text::graphemeCount(password) >= 8;
}

void MandatoryAccountView::submit(LumoraModel& model) const
{
    attemptedSubmit.set(true);
    auto& account = model.account();
    // Return in the password field while a sign-in runs would send a second request: it waits for the first.
    if (!canSubmit(*account.signInEmail, *account.accountPassword) || *account.isAuthenticating)
        return;
    account.authenticate(*mode == Mode::create, *rememberMe);
}

void MandatoryAccountView::selectMode(Mode selected) const
{
    mode.set(selected);
    attemptedSubmit.set(false);
}

void MandatoryAccountView::toggleMode() const
{
    mode.set(*mode == Mode::signIn ? Mode::create : Mode::signIn);
    attemptedSubmit.set(false);
}

ui::View MandatoryAccountView::accountForm(
    std::shared_ptr<LumoraModel> const& model, bool compact, double credentialsSpacing) const
{
    std::vector<ui::View> sections { ui::View(SignInFormHeader { *mode, compact }),
        ui::View(SignInModeTabs { *mode, *this }), credentials(*this, model, credentialsSpacing),
        ui::View(SignInSubmit { *mode, *model->account().isAuthenticating,
            *attemptedSubmit && !canSubmit(*model->account().signInEmail, *model->account().accountPassword), *this,
            model }) };
    if (*mode == Mode::signIn) {
        bool const hasDomain = SupabaseAuthClient::ssoDomain(*model->account().signInEmail).has_value();
        sections.push_back(ui::View(SignInSingleSignOn { hasDomain, *model->account().isAuthenticating, model }));
    }
    if (model->account().authMessage->has_value())
        sections.push_back(messageCard(model));
    sections.push_back(ui::View(SignInFormFooter { *mode, *this, model }));
    return ui::group(std::move(sections));
}

} // namespace lumora
