/*
 * Shows on the home page the one thing that currently blocks dictation, with the control that
 * resolves it. HomeBlockingCallout asks the model for the blocker and picks a matching view: a
 * command preview, a permission request, engine setup or a failure banner. Those views read the
 * model from the environment and send their actions back to it. When embedded they appear bare,
 * otherwise on a card of their own. Messages and buttons sit side by side where they fit and are
 * stacked where they do not.
 */
#include "ui/pages/home/HomeBlockingCallout.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/home/HomeTrialButton.hpp"
#include "ui/pages/onboarding/PermissionCallout.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

namespace {

// Height in points from which the guide is shown; the limit itself counts, so 620 shows it and 619
// does not.
constexpr double kGuideMinimumHeight = 620;

// Takes all the width offered and keeps the content at the leading edge, so callouts of different
// lengths line up.
ui::View fullWidth(ui::View content)
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.alignment = ui::Alignment::leading();
    return content.frame(frame);
}

// A message beside its control when both fit on one line, else the control below it.
ui::View besideOrBelow(ui::View message, ui::View control)
{
    // The candidates are tried in order, so the single line must come first; the column is the
    // fallback for narrow windows or long translations.
    return fullWidth(ui::firstFitting({ ui::row({ message, ui::spacer(12), control }, ui::VAlign::center, 12),
        ui::column({ message, control }, ui::HAlign::leading, 8) }));
}

// The text is fixed in height but not in width, so a long message wraps onto more lines instead of
// being cut. The symbol is aligned to the top to stay beside the first line.
ui::View messageLabel(std::string const& text, char const* symbolName)
{
    auto const title
        = ui::text(text).font(ui::Font::system(13)).foreground(DesignSystem::primary.resolved()).fixedSize(false, true);
    auto const icon = ui::symbol(symbolName)
                          .font(ui::Font::system(13, ui::FontWeight::medium))
                          .foreground(DesignSystem::accentText.resolved());
    return fullWidth(ui::row({ icon, title }, ui::VAlign::top, 6));
}

ui::View smallProminent(ui::View button)
{
    return button.buttonStyle(ui::ButtonStyle::prominent)
        .tint(DesignSystem::accent.resolved())
        .font(ui::Font::system(11));
}

// The caption is a catalog key, while the value is the user's own text and is shown as it is, up
// to four lines.
ui::View previewColumn(std::string const& captionKey, std::string const& value)
{
    auto const caption = ui::text(localizedText(captionKey, uiLanguageCode()))
                             .font(ui::Font::system(11))
                             .foreground(DesignSystem::secondaryText.resolved());
    return fullWidth(
        ui::column({ caption, ui::text(value).lineLimit(4).fixedSize(false, true) }, ui::HAlign::leading, 3));
}

} // namespace

// A disabled card returns the content untouched, without padding or stretching, so an embedded
// callout takes its spacing from whatever surrounds it.
ui::View optionalEditorialCard(ui::View content, bool enabled)
{
    if (!enabled)
        return content;
    // One shape serves the background, the clipping and the outline; different radii would let the
    // corners show past the border.
    auto const shape = ui::Shape::rounded(12, true);
    return fullWidth(content.padding(16))
        .background(DesignSystem::raisedSurface.resolved(), shape)
        .clip(shape)
        .stroke(shape, DesignSystem::hairline.resolved(), 0.5);
}

bool HomeBlockingCallout::showsGuide(WorkspaceMetrics const& metrics)
{
    return metrics.heightPoints >= kGuideMinimumHeight;
}

// Without a blocker the view is empty but still there, so its appearance handler below stays
// attached.
ui::View HomeBlockingCallout::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const blocker = model->dictationBlocker();
    auto const language = uiLanguageCode();
    ui::View shown = ui::emptyView();
    std::string identity = "none";
    if (blocker) {
        switch (blocker->kind) {
        case DictationBlocker::Kind::selectionCommand:
            // The blocker and the preview are read separately. If the preview is absent the
            // callout stays empty and keeps the identity "none".
            if (auto const& preview = *model->insertion().selectionCommandPreview) {
                shown = SelectionCommandPreviewCard { *preview, embedded };
                identity = "preview";
            }
            break;
        case DictationBlocker::Kind::microphone:
            // Permission callouts take the opposite flag from the other views: true asks for the
            // card, so embedded is inverted here.
            shown = PermissionCallout { MacPermission::microphone, localizedText("home.blocked.dictation", language),
                !embedded, guide };
            identity = "microphone";
            break;
        case DictationBlocker::Kind::accessibility:
            shown = PermissionCallout { MacPermission::accessibility, localizedText("home.blocked.insertion", language),
                !embedded, guide };
            identity = "accessibility";
            break;
        case DictationBlocker::Kind::engine:
            shown = EngineSetupCallout { embedded };
            identity = "engine";
            break;
        case DictationBlocker::Kind::failed:
            shown = DictationFailureBanner { blocker->message, embedded };
            identity = "failed";
            break;
        }
    }
    // The id differs for each kind of blocker, so one callout replacing another is a different
    // view and not an update of the same one. Permissions can change in System Settings while the
    // app is open, so the grants are read again when a callout appears.
    return shown.id("home-callout-" + identity).onAppear([model] { model->onboarding().refreshPermissionGrants(); });
}

ui::View EngineSetupCallout::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const language = uiLanguageCode();
    auto const& engines = model->engines();
    ui::View action = ui::emptyView();
    // If the local engine is already available there is nothing to install, and the way forward is
    // the settings section. Otherwise the button installs the engine.
    if (*engines.localParakeetAvailable) {
        action = smallProminent(ui::button(localizedText("action.button.openSettings", language), [model] {
            model->selectSection(Section::settings);
        })).id("home-engine-settings");
    } else {
        bool const installing = *engines.isInstallingParakeet;
        auto const title
            = localizedText(installing ? "home.engineSetup.installing" : "home.engineSetup.install", language);
        // Installation cannot be started a second time while it runs, nor during a recording. The
        // title changes only for a running installation, so while recording the button is disabled
        // under its usual name.
        action = smallProminent(ui::button(title, [model] { model->engines().installParakeetEngine(); }))
                     .disabled(installing || *model->dictation().isRecording)
                     .accessibilityHint(localizedText("home.engineSetup.installHint", language))
                     .id("home-engine-install");
    }
    auto const message = messageLabel(localizedText("home.engineSetup.message", language), "waveform");
    return optionalEditorialCard(besideOrBelow(message, action), !embedded)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain);
}

// The button names what will be overwritten. Selection leaves the switch and shares the last
// return, which also serves as the fallback for an unexpected scope.
std::string SelectionCommandPreviewCard::replaceTitle(CommandScope scope)
{
    switch (scope) {
    case CommandScope::selection:
        break;
    case CommandScope::dictation:
        return localizedText("home.command.replaceDictation", uiLanguageCode());
    case CommandScope::field:
        return localizedText("home.command.replaceField", uiLanguageCode());
    }
    return localizedText("home.command.replaceSelection", uiLanguageCode());
}

ui::View SelectionCommandPreviewCard::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const language = uiLanguageCode();
    auto const title = ui::text(localizedText("home.commandPreview.title", language))
                           .font(ui::Font::system(13, ui::FontWeight::medium))
                           .foreground(DesignSystem::accentText.resolved());
    auto const before = previewColumn("home.commandPreview.before", preview.original);
    auto const after = previewColumn("home.commandPreview.after", preview.result);
    auto const rule = ui::color(DesignSystem::hairline.resolved()).frame(0.5, 28).accessibilityHidden();
    // The thin rule separates the two texts only when they stand side by side; the stacked form
    // leaves it out and uses spacing.
    auto const comparison = fullWidth(ui::firstFitting({ ui::row({ before, rule, after }, ui::VAlign::top, 12),
        ui::column({ before, after }, ui::HAlign::leading, 12) }));
    auto const cancel = ui::button(localizedText("action.button.cancel", language), [model] {
        model->insertion().dismissSelectionCommandPreview();
    }).id("home-preview-cancel");
    // Both buttons act on the preview the model holds, not on this card's copy, which serves only
    // for display and for the button's title.
    auto const replace
        = ui::button(replaceTitle(preview.scope), [model] { model->insertion().confirmSelectionCommandPreview(); })
              .buttonStyle(ui::ButtonStyle::prominent)
              .tint(DesignSystem::accent.resolved())
              .id("home-preview-replace");
    // On one line the spacer pushes the buttons to the trailing edge; stacked, they start at the
    // leading edge with cancel still first.
    auto const actions = fullWidth(ui::firstFitting({ ui::row({ ui::spacer(), cancel, replace }, ui::VAlign::center, 8),
        ui::column({ cancel, replace }, ui::HAlign::leading, 8) }));
    return optionalEditorialCard(ui::column({ title, comparison, actions }, ui::HAlign::leading, 10), !embedded);
}

ui::View DictationFailureBanner::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const language = uiLanguageCode();
    auto const label
        = messageLabel(message, "exclamationmark.circle").accessibilityLabel(message).id("home-failure-message");
    // Retry goes through the record control's own function instead of starting dictation
    // separately, so a change to that function also changes what this button does.
    auto const retry = smallProminent(
        ui::button(localizedText("action.button.retry", language), [model] { pressRecordControl(*model); }))
                           .accessibilityHint(localizedText("home.failure.retryHint", language))
                           .id("home-failure-retry");
    return optionalEditorialCard(besideOrBelow(label, retry), !embedded)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain);
}

} // namespace lumora
