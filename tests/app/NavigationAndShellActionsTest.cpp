/*
 * Drives the model through its shell-facing calls and compares the published state, the usage
 * events and the saved document with expected values. The fixture replaces the system permissions
 * with a scripted object that both the trust provider and the onboarding state consult, so a test
 * grants a permission by changing that one object. Section changes and rule moves run as tables on
 * a single model, where each row starts from what the previous row left. The invitation message is
 * tested without a model, first in French and then under a language override.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageEvent.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/DictationModeRule.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "teams/InvitationConfirmationMessage.hpp"
#include "ui/shell/Section.hpp"

// What the main window's shell asks of the model: the section switch, the permission milestones, the order of the
// dictation-mode rules and the join-workspace question.

namespace lumora {
namespace {

class ShellActions : public test::LibraryModelFixture {
protected:
    ShellActions()
    {
        // Set before the model is made, so that the model starts with this provider. The lambda
        // holds its own shared pointer, so it does not depend on the fixture's member.
        trustProvider_ = [system = system_] { return system->isAccessibilityTrusted(false); };
        model_ = loadedModel();
        model_->onboarding().systemPermissions = system_;
    }

    std::vector<std::string> permissionMilestones()
    {
        std::vector<std::string> outcomes;
        // Reads through a new store over the same defaults, and so sees what was really stored
        // rather than what the model holds. A grant without an outcome appears as "none" and would
        // fail the comparison.
        for (auto const& event : LocalUsageStore(defaults_).loadEvents()) {
            if (event.kind == LocalUsageEvent::Kind::permissionsGranted)
                outcomes.push_back(event.outcome.value_or("none"));
        }
        return outcomes;
    }

    std::shared_ptr<permissions::ScriptedSystemPermissions> system_
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::unique_ptr<LumoraModel> model_;
};

TEST_F(ShellActions, SelectingASectionClearsTheMessageOnAChangeAndCountsSettingsEveryTime)
{
    struct Step {
        char const* name;
        Section section;
        bool messageKept;
        std::int64_t settingsRequests;
    };
    // The rows depend on their order. The first expects the message to stay because the model
    // already starts on home, and the request counts are running totals. Settings chosen twice
    // leaves the section unchanged but still raises the count from 1 to 2.
    for (Step const& step : {
             Step { "home_again", Section::home, true, 0 },
             Step { "dictionary", Section::dictionary, false, 0 },
             Step { "settings", Section::settings, false, 1 },
             Step { "settings_again", Section::settings, true, 2 },
             Step { "team", Section::team, false, 2 },
         }) {
        // Set again for every row, since a row that changes section has cleared it.
        model_->operationMessage = std::string("Mode enregistré.");
        model_->selectSection(step.section);
        EXPECT_EQ(*model_->selectedSection, step.section) << step.name;
        EXPECT_EQ(model_->operationMessage->has_value(), step.messageKept) << step.name;
        EXPECT_EQ(*model_->settingsOpenRequests, step.settingsRequests) << step.name;
    }
}

TEST_F(ShellActions, GrantedPermissionsAreRecordedOnceEach)
{
    model_->onboarding().recordGrantedPermissions();
    EXPECT_EQ(permissionMilestones(), std::vector<std::string> {}) << "nothing granted";

    system_->setMicrophoneStatus(permissions::AuthorizationStatus::authorized);
    // A scripted change is followed by a refresh before the grants are recorded, so that the
    // onboarding state has the new status.
    model_->onboarding().refreshSystemAuthorizations();
    model_->onboarding().recordGrantedPermissions();
    // The second call must add nothing, though the permission is still granted.
    model_->onboarding().recordGrantedPermissions();
    EXPECT_EQ(permissionMilestones(), std::vector<std::string> { "microphone" });

    system_->setAccessibilityTrusted(true);
    model_->onboarding().refreshSystemAuthorizations();
    model_->onboarding().recordGrantedPermissions();
    // The microphone is still granted at this point, and its single entry shows that earlier
    // milestones are remembered from one recording to the next.
    EXPECT_EQ(permissionMilestones(), (std::vector<std::string> { "microphone", "accessibility" }));
}

TEST_F(ShellActions, ARuleMovesOnePlaceAndTheLibraryIsSavedEvenWhenItCannot)
{
    std::vector<DictationModeRule> rules(3);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        rules[i].id = UUID::random();
        rules[i].name = "règle " + std::to_string(i);
    }
    // The tuple copies the identifiers, so the expected orders do not depend on the rules vector
    // or on the model's list.
    auto const [a, b, c] = std::tuple(rules[0].id, rules[1].id, rules[2].id);
    model_->library().dictationModeRules = rules;
    auto order = [&] {
        std::vector<UUID> ids;
        for (auto const& rule : *model_->library().dictationModeRules)
            ids.push_back(rule.id);
        return ids;
    };
    struct Move {
        char const* name;
        UUID id;
        DictationModeEditing::Move direction;
        std::vector<UUID> expected;
    };
    // The first three rows cannot move anything and leave a, b, c. Moving a down then gives b, a,
    // c, and moving c up from there gives b, c, a, so the last two rows cannot be swapped.
    for (Move const& move : {
             Move { "first_up", a, DictationModeEditing::Move::up, { a, b, c } },
             Move { "last_down", c, DictationModeEditing::Move::down, { a, b, c } },
             Move { "unknown", UUID::random(), DictationModeEditing::Move::down, { a, b, c } },
             Move { "first_down", a, DictationModeEditing::Move::down, { b, a, c } },
             Move { "last_up", c, DictationModeEditing::Move::up, { b, c, a } },
         }) {
        // Removed before each move, so that finding the document afterwards proves that this very
        // move saved it. Removing a file that does not exist is no error.
        std::filesystem::remove(documentPath());
        model_->library().moveDictationModeRule(move.id, move.direction);
        EXPECT_EQ(order(), move.expected) << move.name;
        EXPECT_TRUE(std::filesystem::exists(documentPath())) << move.name << ": not saved";
    }
}

TEST(InvitationConfirmationMessage, NamesWhatIsKnownAndAlwaysSaysWhatJoiningAdds)
{
    std::string const adds
        = "Le dictionnaire et les snippets partagés de cet espace seront ajoutés à votre bibliothèque.";
    struct Case {
        char const* name;
        std::optional<std::string> workspace;
        std::optional<std::string> issuer;
        std::string expected;
    };
    // An empty workspace or issuer counts as unknown and gives the same text as a missing one. The
    // issuer sentence appears with or without a workspace name, and the name goes in character for
    // character, tags included.
    for (Case const& c : {
             Case { "bare", std::nullopt, std::nullopt, "Voulez-vous accepter cette invitation d’équipe ? " + adds },
             Case { "empty_texts", "", "", "Voulez-vous accepter cette invitation d’équipe ? " + adds },
             Case { "named", "Studio", std::nullopt, "Voulez-vous rejoindre l’espace « Studio » ? " + adds },
             Case { "both", "Studio", "Ana",
                 "Voulez-vous rejoindre l’espace « Studio » ? Invitation envoyée par Ana. " + adds },
             Case { "issuer_only", std::nullopt, "<b>Ana</b>",
                 "Voulez-vous accepter cette invitation d’équipe ? Invitation envoyée par <b>Ana</b>. " + adds },
         }) {
        EXPECT_EQ(invitationConfirmationMessage(c.workspace, c.issuer), c.expected) << c.name;
    }
    LanguageOverrideBox::shared().setStored("en");
    EXPECT_EQ(invitationConfirmationMessage("Studio", "Ana"),
        "Do you want to join the workspace “Studio”? Invitation sent by Ana. The shared dictionary and snippets of "
        "this "
        "workspace will be added to your library.");
    // The override is shared by the whole process, so it is cleared for the tests that follow. The
    // check above is an EXPECT, so a mismatch there still reaches this line.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

} // namespace
} // namespace lumora
