// The members category (members, invitations, the last link) and the administration's audit log.
#include <memory>
#include <utility>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/pages/team/TeamMembersText.hpp"
#include "ui/pages/team/TeamPageParts.hpp"
#include "ui/pages/team/TeamRoleLabel.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::team {

namespace {

// A text field with an assign button. Typing changes a draft held by the page under the member's
// id; the account state hears of it when the button is pressed.
ui::View costCenterEditor(ProductPages::Team const& page, TeamMember const& member, Model const& model)
{
    auto const typed = page.costCenters;
    auto const userID = member.userID;
    auto const stored = member.costCenter;
    ui::Binding<std::string> const text([typed, userID, stored] { return shownCostCenter(*typed, userID, stored); },
        [typed, userID](std::string const& value) {
            // The map is copied, changed and set as a whole, because the state is replaced rather
            // than edited in place. The drafts of the other members are carried over by the copy.
            auto map = *typed;
            map[userID] = value;
            typed.set(std::move(map));
        });
    return ui::row(
        {
            ui::textField(componentText("team.member.costCenter"), text)
                .accessibilityLabel(componentText("team.member.costCenter"))
                .frame(ui::Frame { .minWidth = 110, .idealWidth = 150, .maxWidth = 150 })
                .id("cost-center"),
            ui::button(componentText("team.member.action.assign"),
                [typed, member, model] {
                    // Looks the text up again at the click, so it sends the latest draft and not
                    // the one from when the row was drawn. With an untouched field it sends the
                    // stored cost center, or an empty text if there is none.
                    model->account().updateCostCenter(
                        member, shownCostCenter(*typed, member.userID, member.costCenter));
                })
                .buttonStyle(ui::ButtonStyle::bordered)
                .fixedSize()
                .id("assign"),
        },
        ui::VAlign::center, 8);
}

ui::View manageMenu(ProductPages::Team const& page, TeamMember const& member, Model const& model)
{
    // The remove entry just records the member here. The actual removal waits for the confirmation
    // dialog that teamMemberRow attaches to the same state.
    auto const pending = page.memberPendingRemoval;
    // Makes one role button. The code is captured as a bare pointer, which holds because the
    // callers pass string literals, and those live as long as the program. A caller with a
    // temporary string would leave the pointer dangling.
    auto const role = [model, member](char const* key, char const* code) {
        return ui::button(componentText(key), [model, member, code] {
            model->account().updateRole(member, code);
        }).id(std::string("role-") + code);
    };
    return ui::menu(componentText("team.member.menu.manage"),
        {
            role("team.member.action.makeAdmin", "admin"),
            role("team.member.action.makeITAdmin", "it_admin"),
            role("team.member.action.makeMember", "member"),
            ui::divider(),
            ui::button(
                componentText("team.member.action.remove"), [pending, member] { pending.set(member); },
                ui::ButtonRole::destructive)
                .id("remove"),
        })
        .fixedSize()
        .id("manage");
}

ui::View teamMemberRow(ProductPages::Team const& page, TeamMember const& member, Model const& model)
{
    auto const& account = model->account();
    // A member with the owner role gets no controls, whoever is looking. For other members the two
    // rights are checked separately: a viewer who can manage the workspace without owning it sees
    // the cost center editor but not the menu for roles and removal.
    bool const owned = member.role == "owner";
    std::vector<ui::View> controls;
    if (account.canManageSelectedWorkspace() && !owned)
        controls.push_back(costCenterEditor(page, member, model));
    if (account.isOwnerOfSelectedWorkspace() && !owned)
        controls.push_back(manageMenu(page, member, model));
    // The role alone, or the role and the stored cost center, as in "Member · R12". A draft that
    // hasn't been assigned doesn't appear here.
    auto caption = teamRoleLabel(member.role);
    if (member.costCenter)
        caption += " · " + *member.costCenter;
    // Functions and not finished views, because the name block and the controls are each needed
    // twice, once per arrangement below. They capture by reference, which is fine as they are
    // called before this function returns.
    auto const identity = [&] {
        return ui::column(
            { ui::text(memberDisplayName(member)).lineLimit(1).truncation(ui::Truncation::middle).id("name"),
                mutedCaption(caption).id("caption") },
            ui::HAlign::leading, 2);
    };
    auto const controlLine = [&] { return ui::row(controls, ui::VAlign::center, 8); };
    // Without controls the name block stands alone. Otherwise the one-line arrangement is offered
    // first and the stacked one second, for widths where the line doesn't fit.
    ui::View arranged = controls.empty()
        ? identity()
        : ui::firstFitting({
            ui::row({ identity(), ui::spacer(12), controlLine() }, ui::VAlign::center, 0),
            ui::column({ identity(), controlLine() }, ui::HAlign::leading, 10),
        });

    auto const pending = page.memberPendingRemoval;
    auto const userID = member.userID;
    // The page holds a single pending member that all rows share, so each row compares ids and the
    // dialog opens on the matching one. Closing clears the pending member; a true is ignored,
    // since opening needs a member and that comes from the menu.
    ui::Binding<bool> const shown([pending, userID] { return pending->has_value() && (*pending)->userID == userID; },
        [pending](bool value) {
            if (!value)
                pending.set(std::nullopt);
        });
    // The name for the dialog's message, empty in rows whose member isn't pending. The check for a
    // value comes before the dereference.
    auto const pendingName = *pending && (*pending)->userID == userID ? memberDisplayName(**pending) : std::string();
    std::vector<ui::View> actions {
        ui::button(
            componentText("team.confirm.removeAction"),
            [pending, model] {
                // Reads the pending member at the click and copies it before the state is cleared.
                // If nothing is pending any more, no removal is requested, and the state is
                // cleared either way.
                if (auto const chosen = *pending)
                    model->account().removeTeamMember(*chosen);
                pending.set(std::nullopt);
            },
            ui::ButtonRole::destructive),
        ui::button(
            componentText("action.button.cancel"), [pending] { pending.set(std::nullopt); }, ui::ButtonRole::cancel)
            .cancelAction(),
    };
    // The dialog hangs on a column of its own: the page draws a dialog from a container or a button.
    return ui::column({ ui::View(arranged)
                              .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
                              .padding(ui::EdgeInsets { 4, 0, 4, 0 }) },
        ui::HAlign::leading, 0)
        .confirmationDialog(componentText("team.confirm.removeMemberTitle"), shown, std::move(actions),
            componentText("team.confirm.removeMemberMessage", { { "member", pendingName } }));
}

ui::View teamInvitationRow(TeamInvitation const& invitation)
{
    // The presence of an acceptance time is the whole test: it picks both the pill's text and its
    // tone, and an invitation without one counts as pending.
    bool const accepted = invitation.acceptedAt.has_value();
    return workspaceCard(ui::row(
        {
            ui::column(
                { ui::text(invitation.email).lineLimit(1).id("email"), mutedCaption(teamRoleLabel(invitation.role)) },
                ui::HAlign::leading, 2),
            ui::spacer(),
            ui::View(StatusPill { componentText(accepted ? "team.invitations.status.accepted"
                                                         : "team.invitations.status.pending"),
                         accepted ? StatusPillTone::ready : StatusPillTone::info })
                .id("status"),
        },
        ui::VAlign::center, 8));
}

std::string auditDate(Date date, std::string const& localeId)
{
    // Day, short month, hour and minutes in the order of the locale; the j in the skeleton picks
    // the locale's own 12 or 24 hour clock. If the formatter can't be made or fails for this
    // locale or time zone, the date is formatted in a fixed locale and in UTC, so the hour can
    // then differ from local time. An exception from that second attempt goes on to the caller.
    try {
        return text::LocalizedDateFormatter::createFromSkeleton(localeId, "dMMMjmm", text::currentTimeZoneId())
            .format(date);
    } catch (std::exception const&) {
        return text::LocalizedDateFormatter::createFromSkeleton("en_US_POSIX", "dMMMjmm", "UTC").format(date);
    }
}

ui::View teamAuditRow(TeamAuditEvent const& event, std::string const& localeId)
{
    auto const muted = DesignSystem::secondaryText.resolved();
    return ui::row(
        {
            ui::column({ ui::text(event.actionLabel()).id("action"), mutedCaption(auditParties(event)).id("parties") },
                ui::HAlign::leading, 3),
            ui::spacer(),
            ui::text(auditDate(event.createdAt, localeId))
                .font(ui::Font::forStyle(ui::TextStyle::caption2))
                .foreground(muted)
                .id("date"),
        },
        ui::VAlign::center, 8)
        .padding(ui::EdgeInsets { 3, 0, 3, 0 });
}

} // namespace

std::string memberDisplayName(TeamMember const& member)
{
    // Both the profile and the email in it can be absent. In either case the user id is shown, so
    // the member can still be told apart in the list and in the removal dialog.
    if (member.profiles && member.profiles->email)
        return *member.profiles->email;
    return member.userID.uuidString();
}

// A draft wins over the stored value even when it is empty. With "R12" stored and the field
// cleared, the result is an empty text and not "R12", otherwise the field would refill itself
// while being edited. Without a draft the stored value is used, or an empty text if there is none.
std::string shownCostCenter(
    std::map<UUID, std::string> const& typed, UUID const& userID, std::optional<std::string> const& stored)
{
    if (auto found = typed.find(userID); found != typed.end())
        return found->second;
    return stored.value_or(std::string());
}

std::string auditParties(TeamAuditEvent const& event)
{
    // With both emails the text reads "a → b", from the one who acted to the one concerned. With
    // one of them it is that email without an arrow, and with neither it is empty.
    if (event.actorEmail && event.targetEmail)
        return *event.actorEmail + " → " + *event.targetEmail;
    return event.actorEmail.value_or(event.targetEmail.value_or(std::string()));
}

// Cuts the list to its first entries and keeps their order. The result is a view into the caller's
// vector, not a copy, so that vector must outlive it and must not be resized meanwhile. The size
// is compared first because taking more elements than the span holds is undefined.
std::span<TeamAuditEvent const> shownAuditEvents(std::vector<TeamAuditEvent> const& events)
{
    std::span<TeamAuditEvent const> all(events);
    return events.size() > shownAuditEventCount ? all.first(shownAuditEventCount) : all;
}

ui::View membersCategory(ProductPages::Team const& page, Model const& model)
{
    auto const& account = model->account();
    // A copy of the page handles for the closures, which run after this function has returned and
    // so can't hold the reference parameter.
    auto const self = page;
    // One shared snapshot gives the row count, the ids and the row contents. The lazy column may
    // ask for a row later on, and the index still fits even if the account's member list has
    // changed by then.
    auto const members = std::make_shared<std::vector<TeamMember>>(*account.teamMembers);
    auto const rows = ui::lazyColumn(
        members->size(), [members](std::size_t i) { return "team-member-" + (*members)[i].userID.uuidString(); },
        [members, self, model](std::size_t i) { return teamMemberRow(self, (*members)[i], model); },
        ui::HAlign::leading, 0);
    // Someone who can't manage the workspace gets an empty view in the panel's action slot instead
    // of a disabled button.
    auto const invite = account.canManageSelectedWorkspace()
        ? ui::button(componentText("team.members.action.invite"), [self] { self.isInvitingMember.set(true); })
              .buttonStyle(ui::ButtonStyle::plain)
              .fixedSize()
              .id("team-invite")
        : ui::emptyView();
    std::vector<ui::View> parts {
        Panel { componentText("team.category.members"), componentText("team.members.subtitle"), invite,
            rows.id("team-member-rows") }
            .body()
            .id("team-members"),
    };
    if (account.invitations->empty()) {
        parts.push_back(ui::View(InlineEmpty { "envelope.open", componentText("team.invitations.empty.title"),
                                     componentText("team.invitations.empty.detail"), std::nullopt, nullptr })
                            .id("team-invitations-empty"));
    } else {
        // Each card takes the invitation's own id, not its position, so the remaining cards keep
        // their identity when one leaves the list.
        std::vector<ui::View> invitations;
        for (auto const& invitation : *account.invitations)
            invitations.push_back(teamInvitationRow(invitation).id("team-invitation-" + invitation.id.uuidString()));
        parts.push_back(ui::column(std::move(invitations), ui::HAlign::leading, 8).id("team-invitations"));
    }
    // Offered while a link is held. The button passes the model to the page's copy function, so
    // the link is looked up at the click and isn't captured here.
    if (account.latestInvitationLink->has_value())
        parts.push_back(ui::button(componentText("team.invitations.action.copyLastLink"),
            [self, model] { self.copyLatestInvitationLink(*model); })
                            .buttonStyle(ui::ButtonStyle::plain)
                            .fixedSize()
                            .id("team-copy-link"));
    return ui::column(std::move(parts), ui::HAlign::leading, 12);
}

ui::View auditPanel(Model const& model)
{
    auto const& events = *model->account().teamAuditEvents;
    // The text for an empty log is the starting content and is replaced as soon as there is at
    // least one event, so the panel has something to show in both cases.
    ui::View content = mutedCaption(componentText("team.audit.empty"));
    if (!events.empty()) {
        // The locale is read here, while the panel is being built, and handed down to each row for
        // its date.
        auto const localeId = ui::environment(ui::env::locale);
        std::vector<ui::View> rows;
        for (auto const& event : shownAuditEvents(events))
            rows.push_back(teamAuditRow(event, localeId).id("team-audit-" + event.id.uuidString()));
        content = ui::column(std::move(rows), ui::HAlign::leading, 0);
    }
    return Panel { componentText("team.audit.title"), componentText("team.audit.subtitle"), ui::emptyView(),
        std::move(content) }
        .body()
        .id("team-audit");
}

ui::View mutedCaption(std::string text)
{
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved());
}

} // namespace lumora::team
