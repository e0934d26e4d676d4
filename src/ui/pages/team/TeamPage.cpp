/*
 * Builds the Team page's view tree from the account's state and keeps the chosen category as a
 * string. body() takes the model from the environment, settles one category through
 * resolvedCategory and stacks that category's panels, with the account's message last. The
 * switcher's binding passes the stored string through the same function, so the marked option and
 * the panels agree. The sheets attached at the end of body() open on the page's State flags.
 */
#include "ui/pages/team/TeamPage.hpp"

#include <array>
#include <utility>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/pages/team/TeamPageParts.hpp"
#include "ui/pages/team/TeamPolicyPanel.hpp"
#include "ui/pages/team/TeamSheets.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::ProductPages {

namespace {

using Category = Team::Category;

// The raw value is stored, serves as the picker's option value and ends the title's text key.
// Renaming one therefore needs a new text key and makes choices already stored under the old name
// fall back to overview.
struct CategoryName {
    Category category;
    std::string_view raw;
    std::string_view frenchTitle; // a title once stored in its place
};

constexpr std::array<CategoryName, 4> categoryNames { {
    { Category::overview, "overview", "Vue d’ensemble" },
    { Category::resources, "resources", "Ressources" },
    { Category::members, "members", "Membres" },
    { Category::administration, "administration", "Administration" },
} };

ui::View joinForm(team::Model const& model)
{
    auto const token = ui::Binding<std::string>([model] { return *model->account().invitationAcceptanceToken; },
        [model](std::string const& text) { model->account().invitationAcceptanceToken = text; });
    // Only this test trims: a token of two spaces disables the button, while " abc " enables it
    // and stays in the account with its spaces.
    bool const blank = text::trimmingWhitespaceAndNewlines(*model->account().invitationAcceptanceToken).empty();
    // Field and button are lambdas because each of the two layouts below needs its own instance of
    // both.
    auto const field = [&] {
        return ui::secureField(componentText("team.join.tokenPlaceholder"), token)
            .accessibilityLabel(componentText("team.join.tokenLabel"))
            .id("team-join-token");
    };
    auto const join = [&] {
        return ui::button(componentText("team.join.action"), [model] { model->account().acceptInvitation(); })
            .buttonStyle(ui::ButtonStyle::prominent)
            .tint(DesignSystem::accent.resolved())
            .disabled(blank)
            .fixedSize()
            .id("team-join-action");
    };
    return ui::column(
        {
            FieldLabel { componentText("team.join.tokenLabel"), std::nullopt },
            ui::firstFitting({
                ui::row({ field().frame(ui::Frame { .maxWidth = ui::kInfinity }), join() }, ui::VAlign::center, 10),
                ui::column({ field().frame(ui::Frame { .maxWidth = ui::kInfinity }), join() }, ui::HAlign::leading, 10),
            }),
        },
        ui::HAlign::leading, 8);
}

ui::View categorySwitcher(Team const& page, bool canManage)
{
    // The closures outlive the reference, so they hold a copy of the page, which must reach the
    // same stored value.
    auto const self = page;
    // Reading gives the resolved value, not the stored one, so the selection matches an offered
    // option: "Membres" selects "members", and "administration" without the right to manage
    // selects "overview". Only a choice replaces the stored string.
    ui::Binding<std::string> const selection(
        [self, canManage] {
            return std::string(Team::rawValue(Team::resolvedCategory(self.categoryRawValue.get(), canManage)));
        },
        [self](std::string chosen) { self.categoryRawValue.set(std::move(chosen)); });
    std::vector<ui::PickerOption> options;
    for (auto const category : Team::availableCategories(canManage))
        options.push_back({ std::string(Team::rawValue(category)), Team::title(category) });
    auto const label = componentText("team.picker.zone");
    auto const picker = [&](ui::PickerStyle style) {
        return ui::picker(label, selection, options, style).accessibilityLabel(label).id("team-category");
    };
    return ui::firstFitting({ picker(ui::PickerStyle::segmented), picker(ui::PickerStyle::menu) });
}

} // namespace

// The order here is the order of the picker's options. resolvedCategory repeats the rule that
// administration needs canManage; the two must change together, or the selection could name an
// option not offered.
std::vector<Category> Team::availableCategories(bool canManage)
{
    if (canManage)
        return { Category::overview, Category::resources, Category::members, Category::administration };
    return { Category::overview, Category::resources, Category::members };
}

std::string_view Team::rawValue(Category category)
{
    for (auto const& name : categoryNames) {
        if (name.category == category)
            return name.raw;
    }
    return "overview";
}

std::string Team::title(Category category) { return componentText("team.category." + std::string(rawValue(category))); }

Category Team::resolvedCategory(std::string_view stored, bool canManage)
{
    auto found = Category::overview;
    for (auto const& name : categoryNames) {
        if (stored == name.raw) {
            found = name.category;
            break;
        }
    }
    // Overview here means no match or a stored "overview"; in the latter case the second search
    // finds nothing, as no French title equals that string. "Ressources" matches no raw value,
    // since the comparison is exact, and becomes resources here.
    if (found == Category::overview) {
        for (auto const& name : categoryNames) {
            if (stored == name.frenchTitle) {
                found = name.category;
                break;
            }
        }
    }
    // Comes after both searches, so it holds for "administration" and "Administration" alike. The
    // stored string stays unchanged, so a user who regains the right to manage lands on
    // administration again.
    if (found == Category::administration && !canManage)
        return Category::overview;
    return found;
}

Category Team::selectedCategory(LumoraModel const& model) const
{
    return resolvedCategory(categoryRawValue.get(), model.account().canManageSelectedWorkspace());
}

void Team::setSelectedCategory(Category category) const { categoryRawValue.set(std::string(rawValue(category))); }

void Team::copyLatestInvitationLink(LumoraModel& model) const
{
    auto const link = *model.account().latestInvitationLink;
    if (!link)
        return;
    // Clearing must come first: after setString it would wipe the link again.
    model.pasteboard().clearContents();
    model.pasteboard().setString(*link);
    model.account().teamMessage = localizedText("team.invitation.linkCopied", uiLanguageCode());
}

ui::View Team::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const& account = model->account();
    bool const hasMembership = !account.memberships->empty();
    bool const canManage = account.canManageSelectedWorkspace();
    // Without a workspace there is no switcher: whatever was stored, the overview is what can be used.
    auto const category = hasMembership ? selectedCategory(*model) : Category::overview;
    auto const self = *this;

    std::vector<ui::View> content;
    if (hasMembership)
        content.push_back(categorySwitcher(*this, canManage));
    if (category == Category::overview) {
        content.push_back(Panel {
            componentText("team.join.title"), componentText("team.join.subtitle"), ui::emptyView(), joinForm(model) }
                              .body()
                              .id("team-join"));
        if (!hasMembership)
            content.push_back(ui::View(InlineEmpty { "person.2.slash", componentText("team.empty.noWorkspace.title"),
                                           componentText("team.empty.noWorkspace.detail"), std::nullopt, nullptr })
                                  .id("team-no-workspace"));
    }
    if (hasMembership) {
        if (category == Category::overview)
            content.push_back(Panel { componentText("team.activeWorkspace.title"),
                componentText("team.activeWorkspace.subtitle"), ui::emptyView(), team::activeWorkspaceSection(model) }
                                  .body()
                                  .id("team-active-workspace"));
        // With a membership, resolvedCategory has already turned administration into overview for
        // those who cannot manage, so canManage is true whenever the first test passes.
        if (category == Category::administration && canManage) {
            content.push_back(ui::View(TeamPolicyPanel {}).id("team-policy"));
            if (account.isOwnerOfSelectedWorkspace())
                content.push_back(Panel { componentText("team.scim.title"), componentText("team.scim.subtitle"),
                    ui::emptyView(), team::provisioningSection(model) }
                                      .body()
                                      .id("team-scim"));
            // The policy's flag hides this panel from owners and managers too, while the audit log
            // below does not depend on it.
            if (!account.teamPolicy->hideUsageDashboard)
                content.push_back(Panel { componentText("team.usage.title"), componentText("team.usage.subtitle"),
                    ui::emptyView(), team::usageDashboard(model) }
                                      .body()
                                      .id("team-usage"));
        }
        if (category == Category::resources) {
            content.push_back(team::sharedVocabularyPanel(*this, model));
            content.push_back(team::sharedSnippetsPanel(*this, model));
        }
        if (category == Category::members)
            content.push_back(team::membersCategory(*this, model));
        if (category == Category::administration && canManage)
            content.push_back(team::auditPanel(model));
    }
    // Added in every category and outside the membership test, so a message from the account shows
    // even to a user without a workspace.
    content.push_back(ui::View(OperationFeedback { *account.teamMessage }).id("team-message"));

    // The sheets hang on the page, not on the panels, so they are attached whichever category is
    // shown. Each gets a callback that clears its own flag.
    return ui::View(ProductPage { componentText("nav.section.team"), componentText("team.page.subtitle"), "person.2",
                        ui::emptyView(), ui::group(std::move(content)) })
        .sheet(isInvitingMember.binding(),
            ui::View(TeamInvitationSheet { model, [self] { self.isInvitingMember.set(false); } }))
        .sheet(isAddingSharedTerm.binding(),
            ui::View(TeamSharedTermSheet { model, [self] { self.isAddingSharedTerm.set(false); } }))
        .sheet(isAddingSharedSnippet.binding(),
            ui::View(TeamSharedSnippetSheet { model, [self] { self.isAddingSharedSnippet.set(false); } }))
        .accessibilityIdentifier("page-team")
        .id("page-team");
}

} // namespace lumora::ProductPages

namespace lumora::team {

// The member pointer picks the text, and the account is looked up at each read and write. A write
// replaces the text at once, without trimming or checking it.
ui::Binding<std::string> accountText(Model const& model, AccountText text)
{
    return ui::Binding<std::string>([model, text] { return *(model->account().*text); },
        [model, text](std::string const& value) { model->account().*text = value; });
}

} // namespace lumora::team
