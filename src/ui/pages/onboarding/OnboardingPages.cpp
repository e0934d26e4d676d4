// The pages of the six first-run steps. They own nothing: each draw reads the model, each control calls it.
#include "ui/pages/onboarding/detail/OnboardingPages.hpp"

#include <algorithm>
#include <cctype>

#include "account/AccountState.hpp"
#include "app/LanguageMode.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinCommand.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/home/HomeRecordState.hpp"
#include "ui/pages/onboarding/MandatoryAccountView.hpp"
#include "ui/pages/onboarding/OnboardingBullet.hpp"
#include "ui/pages/onboarding/OnboardingPermissionRow.hpp"
#include "ui/pages/onboarding/OnboardingView.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using Model = std::shared_ptr<LumoraModel>;
using Tone = OnboardingStatusCard::Tone;
using onboarding::tr;

// Shared by the account card while a session is being restored and by the model card during an
// install, so both waits look alike.
ui::View activityIndicator() { return ui::progress().tint(DesignSystem::accent.resolved()).frame(16, 16); }

// Wraps the text at caption size and resolves the colour at the call, so a view built earlier
// keeps the colour it was given. Callers add their own id.
ui::View captionText(std::string text, DesignColor const& color)
{
    return onboarding::wrapping(
        ui::text(std::move(text)).font(ui::Font::forStyle(ui::TextStyle::caption)).foreground(color.resolved()));
}

ui::View promisePage()
{
    struct Bullet {
        char const* symbol;
        char const* name;
    };
    std::vector<ui::View> rows;
    for (auto const& bullet :
        { Bullet { "keyboard", "shortcut" }, Bullet { "text.cursor", "insertion" }, Bullet { "cpu", "engine" } }) {
        // The name becomes part of two catalog keys: "shortcut" reads
        // "onboarding.promise.shortcut.title" and "onboarding.promise.shortcut.detail". Changing a
        // name in the list therefore needs matching catalog entries.
        auto const prefix = std::string("onboarding.promise.") + bullet.name;
        rows.push_back(OnboardingBullet { bullet.symbol, tr(prefix + ".title"), tr(prefix + ".detail") });
    }
    return ui::column(std::move(rows), ui::HAlign::leading, 12);
}

// The status card takes precedence, and the sign-in form appears only when accountCard returns
// nothing, that is, with no restore under way and no account email. The form is built with
// embedded set to true, since the step page already surrounds it.
ui::View accountPage(Model const& model)
{
    if (auto card = OnboardingView::accountCard(model))
        return ui::View(*card).id("onboarding-account-card");
    return ui::View(MandatoryAccountView(true)).id("onboarding-sign-in");
}

ui::View permissionsPage(Model const& model)
{
    struct Row {
        int number;
        MacPermission permission;
        char const* name;
    };
    std::vector<ui::View> rows;
    for (auto const [number, permission, name] : { Row { 1, MacPermission::microphone, "microphone" },
             Row { 2, MacPermission::accessibility, "accessibility" } }) {
        // The callbacks capture the shared pointer by value, so a row that outlives this draw
        // still holds a live model. The status, by contrast, is a snapshot taken now.
        rows.push_back(ui::View(
            OnboardingPermissionRow { number, permission, OnboardingView::permissionStatus(*model, permission),
                [model, permission] { model->onboarding().requestPermission(permission); },
                [model, permission] {
                    // A refused microphone opens its pane; Accessibility asks again.
                    model->onboarding().requestPermission(permission);
                } }).id(std::string("onboarding-permission-") + name));
    }
    // The total is the literal "2" and matches the two rows listed above, so with one permission
    // granted the summary receives "1" and "2". Adding a row means changing the literal too.
    auto const count = std::to_string(OnboardingView::grantedPermissionCount(*model));
    return ui::column(std::move(rows), ui::HAlign::center, 12)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(tr("onboarding.permissions.summary", { count, "2" }))
        .id("onboarding-permissions");
}

// Gathers the recording flag, the dictation status and the current blocker into one value. The
// record button and the caption beneath it both go through here, so their wording rests on the
// same inputs.
HomeRecordState trialRecordState(LumoraModel& model)
{
    return { *model.dictation().isRecording, *model.dictation().dictationStatus, model.dictationBlocker() };
}

ui::View trialRecordRow(Model const& model)
{
    auto const state = trialRecordState(*model);
    auto const caption = state.caption();
    // One command both starts and stops the trial; the title, the enabled state and the label come
    // from the state. The hint repeats the state's caption when there is one and otherwise falls
    // back to the general trial hint.
    auto button = ui::button(tr(state.titleKey()), [model] { model->perform(OrvalinCommand::toggleDictation); })
                      .buttonStyle(ui::ButtonStyle::prominent)
                      .tint(DesignSystem::accent.resolved())
                      .disabled(!state.enabled())
                      .accessibilityLabel(state.accessibilityLabel())
                      .accessibilityHint(caption.value_or(tr("onboarding.firstDictation.trialHint")))
                      .id("onboarding-trial-record");
    std::vector<ui::View> items { button };
    // The row holds the button alone until recording starts, then gains this second item.
    if (*model->dictation().isRecording) {
        items.push_back(ui::text(tr("onboarding.firstDictation.listening"))
                            .font(ui::Font::forStyle(ui::TextStyle::caption))
                            .foreground(DesignSystem::accent.resolved())
                            .id("onboarding-listening"));
    }
    return ui::row(std::move(items), ui::VAlign::center, 12);
}

// The sentence to try is said in the language the dictation hands its engine, which may not be the interface's
// (the system's recogniser knows English only).
std::string trialPrompt(Model const& model)
{
    auto const locale = localeIdentifier(*model->library().languageMode);
    // Keeps only the part before the first separator: "en-US" and "en_US" both give "en". Without
    // a separator find_first_of returns npos and substr keeps the whole string, so "fr" stays
    // "fr".
    std::string language = locale.substr(0, locale.find_first_of("-_"));
    std::transform(language.begin(), language.end(), language.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only French and English are looked up by explicit language. Anything else, such as "de" or
    // an empty string, takes the text tr gives.
    if (language == "fr" || language == "en")
        return localizedText("onboarding.firstDictation.prompt.detail", language);
    return tr("onboarding.firstDictation.prompt.detail");
}

// Builds the page from top to bottom: the sentence to say and the record row are present on every
// draw, while the caption, the way back to the engine step and the result follow only when they
// apply. The order of the push_back calls is the order on screen.
ui::View firstDictationPage(Model const& model)
{
    std::vector<ui::View> parts { OnboardingStatusCard { "quote.opening", Tone::neutral,
                                      tr("onboarding.firstDictation.prompt.title"), trialPrompt(model), std::nullopt,
                                      ui::emptyView() },
        trialRecordRow(model) };
    if (auto caption = trialRecordState(*model).caption())
        parts.push_back(captionText(*caption, DesignSystem::secondaryText).id("onboarding-trial-caption"));
    // Only an engine blocker adds this button, because the localModel step is where an engine is
    // installed. Other blockers have no button here. The optional is tested before its kind is
    // read.
    auto const blocker = model->dictationBlocker();
    if (blocker && blocker->kind == DictationBlocker::Kind::engine) {
        parts.push_back(ui::button(tr("onboarding.firstDictation.backToEngine"),
            [model] { model->onboarding().setOnboardingStep(OnboardingStep::localModel); })
                            .buttonStyle(ui::ButtonStyle::bordered)
                            .id("onboarding-back-to-engine"));
    }
    auto const& trial = *model->onboarding().onboardingTrialTranscript;
    // An empty transcript counts as no result, just like a missing one, so the done card appears
    // only with text to show.
    if (trial && !trial->empty()) {
        // The transcript comes from the onboarding state but this note comes from the insertion
        // state, read at the same draw. The card is marked done even when the outcome is failed;
        // only the note tells the difference.
        auto const key = OnboardingView::trialInsertionKey(model->insertion().insertionStatus->outcome);
        parts.push_back(
            ui::View(OnboardingStatusCard { "checkmark.circle.fill", Tone::done,
                         tr("onboarding.firstDictation.result.title"), *trial, std::nullopt,
                         captionText(tr(key), DesignSystem::secondaryText).id("onboarding-trial-insertion") })
                .id("onboarding-trial-result"));
    }
    return ui::column(std::move(parts), ui::HAlign::leading, 16);
}

} // namespace

// Accessibility is known here only as a yes or no flag, so a missing grant is reported as
// notDetermined and never as denied. Its row therefore keeps offering the request button instead
// of the settings one. Other permissions pass through the model's own status.
OnboardingPermissionStatus OnboardingView::permissionStatus(LumoraModel& model, MacPermission permission)
{
    if (permission == MacPermission::accessibility) {
        return *model.onboarding().accessibilityGranted ? OnboardingPermissionStatus::granted
                                                        : OnboardingPermissionStatus::notDetermined;
    }
    return model.onboarding().permissionStatus(permission);
}

// An empty result tells accountPage to show the sign-in form. The restore check comes first, so
// while a session is being restored neither the form nor the sign-out button is offered, even if
// an email is already set.
std::optional<OnboardingStatusCard> OnboardingView::accountCard(Model const& model)
{
    auto const& account = model->account();
    if (*account.isRestoringSession) {
        return OnboardingStatusCard { "person.crop.circle.badge.clock", Tone::neutral,
            tr("onboarding.account.checking.title"), tr("onboarding.account.checking.detail"), std::nullopt,
            activityIndicator() };
    }
    if (auto const& email = *account.accountEmail) {
        return OnboardingStatusCard { "person.crop.circle.badge.checkmark", Tone::done,
            tr("onboarding.account.signedIn.title", { *email }), tr("onboarding.account.signedIn.detail"), std::nullopt,
            ui::button(tr("account.action.signOut"), [model] { model->account().signOut(); })
                .buttonStyle(ui::ButtonStyle::bordered)
                .id("onboarding-sign-out") };
    }
    return std::nullopt;
}

// The states are tested in order: installed, installing, then the offer to install. Either local
// engine is enough for the first, so with Whisper available the card reads installed even while
// Parakeet is still downloading.
OnboardingStatusCard OnboardingView::localModelCard(Model const& model)
{
    auto const& engines = model->engines();
    // A message from the engine state replaces the standard detail in all three states; the key is
    // used only when there is none. The lambda captures by reference and must not leave this
    // function.
    auto const detail = [&](char const* key) { return engines.parakeetMessage->value_or(tr(key)); };
    if (*engines.localParakeetAvailable || *engines.localWhisperAvailable) {
        return { "checkmark.seal.fill", Tone::done, tr("onboarding.localModel.installed.title"),
            detail("onboarding.localModel.installed.detail"), std::nullopt, ui::emptyView() };
    }
    if (*engines.isInstallingParakeet) {
        return { "arrow.down.circle", Tone::neutral, tr("onboarding.localModel.downloading.title"),
            detail("onboarding.localModel.downloading.detail"), std::nullopt, activityIndicator() };
    }
    auto const title = tr("onboarding.localModel.install.action");
    // Installing cannot be started from this card while a recording is running.
    auto const install = ui::button(title, [model] { model->engines().installParakeetEngine(); })
                             .buttonStyle(ui::ButtonStyle::prominent)
                             .tint(DesignSystem::accent.resolved())
                             .disabled(*model->dictation().isRecording)
                             .accessibilityLabel(title)
                             .accessibilityHint(tr("onboarding.localModel.install.hint"))
                             .id("onboarding-install");
    return { "arrow.down.circle", Tone::action, tr("onboarding.localModel.install.title"),
        detail("onboarding.localModel.install.detail"), std::nullopt, install };
}

// The team policy is tested before the user's consent, so a team that disables cloud transcription
// sees the blocked card without a button, whatever consent was given earlier. Past that, the
// card's button flips the consent either way.
OnboardingStatusCard OnboardingView::cloudOptionCard(Model const& model)
{
    auto const& engines = model->engines();
    if (model->account().teamPolicy->disableCloudTranscription) {
        return { "lock.fill", Tone::neutral, tr("onboarding.cloudOption.blocked.title"),
            tr("onboarding.cloudOption.blocked.detail"), std::nullopt, ui::emptyView() };
    }
    if (*engines.cloudTranscriptionConsent) {
        return { "cloud.fill", Tone::done, tr("onboarding.cloudOption.allowed.title"),
            tr("onboarding.cloudOption.allowed.detail"), std::nullopt,
            ui::button(tr("onboarding.cloudOption.allowed.action"),
                [model] { model->engines().setCloudTranscriptionConsent(false); })
                .buttonStyle(ui::ButtonStyle::bordered)
                .id("onboarding-cloud-withdraw") };
    }
    // Reached only without consent. If routing still finds a provider, declining costs nothing and
    // no warning is shown; if the provider is unavailable, the card warns. The explicit optional
    // gives both branches of the conditional a common type.
    bool const dictates = model->engines().asrRoutingDecision().provider != ASRRoutingDecision::Provider::unavailable;
    return { "cloud", Tone::action, tr("onboarding.cloudOption.declined.title"),
        tr("onboarding.cloudOption.declined.detail"),
        dictates ? std::nullopt : std::optional<std::string>(tr("onboarding.cloudOption.declined.warning")),
        ui::button(tr("onboarding.cloudOption.declined.action"),
            [model] { model->engines().setCloudTranscriptionConsent(true); })
            .buttonStyle(ui::ButtonStyle::prominent)
            .tint(DesignSystem::accent.resolved())
            .id("onboarding-cloud-allow") };
}

// Returns a catalog key, not text, so the caller passes it to tr. The idle and notRequested
// outcomes share the last key. Without a default label, a compiler that checks enum switches can
// point out a newly added outcome.
std::string OnboardingView::trialInsertionKey(DictationInsertionOutcome outcome)
{
    switch (outcome) {
    case DictationInsertionOutcome::inserted:
        return "onboarding.firstDictation.insertion.inserted";
    case DictationInsertionOutcome::copiedForManualPaste:
        return "onboarding.firstDictation.insertion.copied.macos";
    case DictationInsertionOutcome::failed:
        return "onboarding.firstDictation.insertion.failed";
    case DictationInsertionOutcome::idle:
    case DictationInsertionOutcome::notRequested:
        break;
    }
    return "onboarding.firstDictation.insertion.idle";
}

namespace onboarding {

// Maps each step to its page and gives the page an id; accountPage and permissionsPage set theirs
// themselves. The cloudOption case leaves the switch for the final return, which gives the
// function a result on every path.
ui::View stepPage(Model const& model, OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::promise:
        return promisePage().id("onboarding-page-promise");
    case OnboardingStep::account:
        return accountPage(model);
    case OnboardingStep::permissions:
        return permissionsPage(model);
    case OnboardingStep::localModel:
        return ui::View(OnboardingView::localModelCard(model)).id("onboarding-local-model");
    case OnboardingStep::firstDictation:
        return firstDictationPage(model).id("onboarding-page-firstDictation");
    case OnboardingStep::cloudOption:
        break;
    }
    return ui::View(OnboardingView::cloudOptionCard(model)).id("onboarding-cloud-option");
}

} // namespace onboarding

} // namespace lumora
