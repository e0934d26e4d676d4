// One suite for every tray icon, so the simulated tray cannot drift from the desktop's. A backend's test helper is
// built on the main executor and offers icon(), menu(expected) (the titles the tray shows once they are the expected
// ones, or what it shows when it gives up), showsRecording(expected) (the same for the recording look), choose(title)
// (a person's click in the tray) and runUntil(condition), which runs the main executor until the condition holds.
#pragma once

#include "platform/tray/StatusIcon.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora::tray::conformance {

template <typename Backend>
class StatusIconConformance : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    Backend backend { main };
};

TYPED_TEST_SUITE_P(StatusIconConformance);

TYPED_TEST_P(StatusIconConformance, TheMenuShowsItsEntriesInOrderAndAChoiceReachesTheHandlerOnMain)
{
    auto& icon = this->backend.icon();
    std::vector<std::string> chosen;
    icon.setChoiceHandler([&](std::string const& identifier) {
        EXPECT_TRUE(this->main.isCurrent());
        chosen.push_back(identifier);
    });
    icon.setMenu({ { "main", "Ouvrir Orvalin" }, { "menu", "Menu d’Orvalin" } });
    ASSERT_EQ(this->backend.menu({ "Ouvrir Orvalin", "Menu d’Orvalin" }),
        (std::vector<std::string> { "Ouvrir Orvalin", "Menu d’Orvalin" }));

    ASSERT_TRUE(this->backend.choose("Menu d’Orvalin"));
    ASSERT_TRUE(this->backend.runUntil([&] { return !chosen.empty(); }));
    ASSERT_TRUE(this->backend.choose("Ouvrir Orvalin"));
    ASSERT_TRUE(this->backend.runUntil([&] { return chosen.size() == 2; }));
    EXPECT_EQ(chosen, (std::vector<std::string> { "menu", "main" }));
}

TYPED_TEST_P(StatusIconConformance, ANewMenuTakesThePlaceOfTheOldOne)
{
    auto& icon = this->backend.icon();
    std::vector<std::string> chosen;
    icon.setChoiceHandler([&](std::string const& identifier) { chosen.push_back(identifier); });
    icon.setMenu({ { "a", "Premier" }, { "b", "Deuxième" } });
    ASSERT_EQ(this->backend.menu({ "Premier", "Deuxième" }), (std::vector<std::string> { "Premier", "Deuxième" }));
    icon.setMenu({ { "c", "Troisième" } });
    ASSERT_EQ(this->backend.menu({ "Troisième" }), (std::vector<std::string> { "Troisième" }));

    EXPECT_FALSE(this->backend.choose("Premier")) << "an entry gone from the menu";
    ASSERT_TRUE(this->backend.choose("Troisième"));
    ASSERT_TRUE(this->backend.runUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, (std::vector<std::string> { "c" }));
}

TYPED_TEST_P(StatusIconConformance, TheRecordingLookShowsWhileRecordingAndGoesAfter)
{
    auto& icon = this->backend.icon();
    icon.setMenu({ { "main", "Ouvrir Orvalin" } });
    EXPECT_FALSE(this->backend.showsRecording(false));
    icon.setRecording(true);
    EXPECT_TRUE(this->backend.showsRecording(true));
    icon.setRecording(false);
    EXPECT_FALSE(this->backend.showsRecording(false));
}

REGISTER_TYPED_TEST_SUITE_P(StatusIconConformance, TheMenuShowsItsEntriesInOrderAndAChoiceReachesTheHandlerOnMain,
    ANewMenuTakesThePlaceOfTheOldOne, TheRecordingLookShowsWhileRecordingAndGoesAfter);

} // namespace lumora::tray::conformance
