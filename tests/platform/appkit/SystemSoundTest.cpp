#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/appkit/SystemSound.hpp"
#include "platform/appkit/SystemSoundView.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"

namespace lumora::appkit {
namespace {

TEST(SystemSounds, ReusesALoadedSoundAndForgetsANameThatCannotBeLoaded)
{
    std::vector<std::string> loads;
    std::set<std::string> installed { "Tink" };
    SystemSounds sounds([&](std::string const& name) {
        loads.push_back(name);
        return installed.contains(name);
    });

    auto const tink = sounds.named("Tink");
    ASSERT_TRUE(tink);
    EXPECT_EQ(sounds.named("Tink"), tink);
    EXPECT_EQ(sounds.named("Pop"), nullptr);
    EXPECT_FALSE(sounds.isCached("Pop"));
    installed.insert("Pop"); // installed later: the next request loads it
    EXPECT_TRUE(sounds.named("Pop"));
    EXPECT_EQ(loads, (std::vector<std::string> { "Tink", "Pop", "Pop" }));
}

TEST(SystemSounds, KnowsTheDesktopSetOnly)
{
    SystemSounds sounds;
    EXPECT_TRUE(sounds.named("Basso"));
    EXPECT_TRUE(sounds.named("Tink"));
    EXPECT_FALSE(sounds.named("tink"));
    EXPECT_FALSE(sounds.named(""));
}

TEST(SystemSounds, RecordsEveryPlayAndAPlayingSoundMustBeStoppedToRestart)
{
    SystemSounds sounds;
    std::vector<std::string> heard;
    auto const connection = sounds.playedSignal().connect([&](std::string const& name) { heard.push_back(name); });
    auto const pop = sounds.named("Pop");
    EXPECT_TRUE(pop->play());
    EXPECT_TRUE(pop->isPlaying());
    EXPECT_FALSE(pop->play());
    pop->stop();
    EXPECT_TRUE(pop->play());
    EXPECT_EQ(sounds.played(), (std::vector<std::string> { "Pop", "Pop" }));
    EXPECT_EQ(heard, sounds.played());
}

TEST(SystemSoundView, NamesTheLastSoundPlayed)
{
    SystemSounds sounds;
    ui::ViewGraph graph { SystemSoundView { &sounds } };
    ui::Inspector page { graph, { 360, 120 } };
    EXPECT_TRUE(page.hasText("Aucun son joué."));
    sounds.named("Tink")->play();
    sounds.named("Basso")->play();
    EXPECT_TRUE(page.hasText("♪ Basso"));
    EXPECT_FALSE(page.hasText("Aucun son joué."));
}

} // namespace
} // namespace lumora::appkit
