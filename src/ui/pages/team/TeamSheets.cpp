/*
 * Builds the sheets that invite a member, add a shared term and add a shared snippet, all in one
 * common frame. Each sheet binds its fields to texts in the model's account state, computes from
 * those same texts whether confirming is allowed, and hands the frame its fields and two closures.
 * Confirming runs the account operation and then the close callback, while cancelling runs the
 * close callback alone. The operations take no arguments, so what the user typed reaches them
 * through the account state and not through the sheet.
 */
#include "ui/pages/team/TeamSheets.hpp"

#include <utility>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/pages/team/TeamPageParts.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using team::accountText;
using Text = team::AccountText;

// Spaces and line breaks alone count as empty, so " \n" is not filled.
bool filledText(std::string const& text) { return !text::trimmingWhitespaceAndNewlines(text).empty(); }

// Both keys are catalog keys, looked up here; without a detail key the label gets no detail at
// all, not an empty one.
ui::View sheetField(std::string titleKey, std::optional<std::string> detailKey, ui::View field)
{
    return ui::column(
        { FieldLabel { componentText(titleKey), detailKey ? std::optional(componentText(*detailKey)) : std::nullopt },
            std::move(field) },
        ui::HAlign::leading, 6);
}

// `text` is a pointer to an AccountState member, which is how one helper serves the email, term,
// pronunciation and trigger fields. The same catalog text names the field and its accessibility
// label.
ui::View sheetLine(std::shared_ptr<LumoraModel> const& model, std::string const& key, Text text, std::string id)
{
    return ui::textField(componentText(key), accountText(model, text))
        .accessibilityLabel(componentText(key))
        .id(std::move(id));
}

// A close that also runs the model's operation first: the sheet leaves at once, the outcome shows on the page.
std::function<void()> confirmThenClose(std::function<void()> operation, std::function<void()> close)
{
    // `operation` is called unchecked and so must hold a function, while `close` may be empty. The
    // operation comes first, so it starts before the page reacts to the closing.
    return [operation = std::move(operation), close = std::move(close)] {
        operation();
        if (close)
            close();
    };
}

} // namespace

ui::View TeamCreationSheet::body() const
{
    // The closures below capture these copies and not `this`: the sheets further down call body()
    // on a temporary, which is gone by the time a button is pressed.
    auto const cancel = onCancel;
    auto const confirm = onConfirm;
    auto const enabled = canConfirm;
    auto const confirmText = confirmTitle;
    auto const actions = AdaptiveActionLine {
        [cancel] {
            return ui::button(componentText("action.button.cancel"),
                [cancel] {
                    // An empty callback is accepted: the button is still shown and pressing it
                    // does nothing.
                    if (cancel)
                        cancel();
                })
                .buttonStyle(ui::ButtonStyle::bordered)
                .cancelAction()
                .id("team-sheet-cancel");
        },
        [confirm, enabled, confirmText] {
            return ui::button(confirmText,
                [confirm] {
                    if (confirm)
                        confirm();
                })
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .disabled(!enabled)
                .id("team-sheet-confirm");
        },
    };
    // The scroll view holds just the fields and stops growing at 320, so a long form scrolls while
    // the heading and the buttons stay in view.
    return ui::column(
        {
            ui::column(
                {
                    ui::text(title).font(ui::Font::forStyle(ui::TextStyle::headline)).accessibilityTrait("header"),
                    ui::text(detail)
                        .font(ui::Font::forStyle(ui::TextStyle::caption))
                        .foreground(DesignSystem::secondaryText.resolved())
                        .fixedSize(false, true),
                },
                ui::HAlign::leading, 4),
            ui::scroll(
                ui::View(fields).frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() }))
                .frame(ui::Frame { .maxHeight = 320 }),
            ui::divider().foreground(DesignSystem::hairline.resolved()),
            ui::View(actions),
        },
        ui::HAlign::leading, 16)
        .padding(20)
        .frame(460, std::nullopt)
        .background(DesignSystem::cardSurface.resolved())
        .id(identity);
}

bool TeamInvitationSheet::canConfirm(std::string const& email) { return email.find('@') != std::string::npos; }

ui::View TeamInvitationSheet::body() const
{
    // The picker writes the role code straight into the account state, so the choice is in place
    // before createInvitation runs. The option values must stay the codes "member" and "admin";
    // their labels are the translated part.
    auto const role = ui::Binding<std::string>([model = model] { return *model->account().invitationRole; },
        [model = model](std::string const& value) { model->account().invitationRole = value; });
    auto const roleLabel = componentText("team.invite.roleLabel");
    auto const fields = ui::column(
        {
            sheetField("account.field.email", std::nullopt,
                sheetLine(model, "account.field.email", &AccountState::invitationEmail, "team-invite-email")),
            sheetField("team.invite.roleLabel", std::nullopt,
                ui::picker(roleLabel, role,
                    { { "member", componentText("team.role.member") }, { "admin", componentText("team.role.admin") } })
                    .accessibilityLabel(roleLabel)
                    .fixedSize()
                    .id("team-invite-role")),
        },
        ui::HAlign::leading, 12);
    auto const target = model;
    // The initialiser is positional and must follow the member order of TeamCreationSheet.
    // `onClose` goes in twice: wrapped behind the operation for confirm, and bare for cancel.
    return TeamCreationSheet { componentText("team.invite.sheet.title"), componentText("team.invite.sheet.detail"),
        componentText("team.invite.sheet.confirm"), canConfirm(*model->account().invitationEmail),
        confirmThenClose([target] { target->account().createInvitation(); }, onClose), onClose, fields,
        "team-invite-sheet" }
        .body();
}

// The pronunciation is not asked for here, so a term without one can be confirmed.
bool TeamSharedTermSheet::canConfirm(std::string const& term) { return filledText(term); }

ui::View TeamSharedTermSheet::body() const
{
    auto const fields = ui::column(
        {
            sheetField("team.sharedTerm.field.term", std::nullopt,
                sheetLine(model, "team.sharedTerm.field.term", &AccountState::newTeamDictionaryTerm, "team-term-term")),
            sheetField("team.sharedTerm.field.pronunciation", std::nullopt,
                sheetLine(model, "team.sharedTerm.field.pronunciation", &AccountState::newTeamDictionaryPronunciation,
                    "team-term-pronunciation")),
        },
        ui::HAlign::leading, 12);
    // A copy of the shared pointer keeps the model alive for the button's closure, which may run
    // after this sheet object is gone.
    auto const target = model;
    return TeamCreationSheet { componentText("team.sharedTerm.sheet.title"),
        componentText("team.sharedTerm.sheet.detail"), componentText("team.sharedTerm.sheet.confirm"),
        canConfirm(*model->account().newTeamDictionaryTerm),
        confirmThenClose([target] { target->account().saveTeamDictionaryEntry(); }, onClose), onClose, fields,
        "team-term-sheet" }
        .body();
}

bool TeamSharedSnippetSheet::canConfirm(std::string const& trigger, std::string const& content)
{
    // Both texts are needed: trigger "brb" with a content of blank lines leaves the confirm button
    // disabled.
    return filledText(trigger) && filledText(content);
}

ui::View TeamSharedSnippetSheet::body() const
{
    auto const shape = ui::Shape::rounded(8);
    auto const contentLabel = componentText("team.sharedSnippet.field.content");
    auto const fields = ui::column(
        {
            sheetField("team.sharedSnippet.field.trigger", "team.sharedSnippet.field.triggerDetail",
                sheetLine(model, "team.sharedSnippet.field.trigger", &AccountState::newTeamSnippetTrigger,
                    "team-snippet-trigger")),
            sheetField("team.sharedSnippet.field.content", std::nullopt,
                ui::textEditor(accountText(model, &AccountState::newTeamSnippetContent))
                    .padding(8)
                    .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 64 })
                    .background(DesignSystem::primary.resolved().opacity(0.035), shape)
                    .clip(shape)
                    .accessibilityLabel(contentLabel)
                    .id("team-snippet-content")),
        },
        ui::HAlign::leading, 12);
    auto const target = model;
    return TeamCreationSheet { componentText("team.sharedSnippet.sheet.title"),
        componentText("team.sharedSnippet.sheet.detail"), componentText("team.sharedSnippet.sheet.confirm"),
        canConfirm(*model->account().newTeamSnippetTrigger, *model->account().newTeamSnippetContent),
        confirmThenClose([target] { target->account().saveTeamSnippet(); }, onClose), onClose, fields,
        "team-snippet-sheet" }
        .body();
}

} // namespace lumora
