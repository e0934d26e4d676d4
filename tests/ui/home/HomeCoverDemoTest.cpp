/*
 * Checks the demo cover at three levels. The loop is a plain value: advanced() takes a state and a
 * text length and returns the state one 0.05 s step later, so those tests need no clock. The text
 * helpers are called directly. The page tests host the workspace, advance the manual clock by the
 * same step and read the typed line, cursor, waveform and tabs from the graph. Tick counts come
 * from the phase lengths: pressing 0.9 s, speaking 1 s, typing 0.045 s per character, holding 1.8
 * s and fading 0.32 s.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dictation/DictationState.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/Views.hpp"
#include "ui/home/HomeViewFixture.hpp"
#include "ui/pages/home/HomeCoverDemo.hpp"
#include "ui/pages/home/HomeCoverIllustration.hpp"
#include "ui/pages/home/HomeWorkspace.hpp"

// The demo cover's loop on its fixed 0.05 s steps, and the cover on the home page driven by the manual clock:
// settling, tabs, waveform, cursor and the mock surfaces.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using Phase = HomeCoverDemo::Phase;

// The ticks (1-based) on which the phase changes, from `start`, over `count` ticks.
std::vector<std::pair<int, HomeCoverDemo>> transitions(HomeCoverDemo start, int characters, int count)
{
    std::vector<std::pair<int, HomeCoverDemo>> seen;
    auto demo = start;
    for (int tick = 1; tick <= count; ++tick) {
        auto const next = demo.advanced(characters);
        // The state before a tick is compared with the one after it, so a tick that crosses two
        // phases gives a single entry, with the phase where it ended.
        if (next.phase != demo.phase)
            seen.emplace_back(tick, next);
        demo = next;
    }
    return seen;
}

TEST(HomeCoverLoop, TenCharactersFromTheStartChangePhaseOnTheTicksOfTheExample)
{
    auto const seen = transitions(HomeCoverDemo::initial(), 10, 90);
    // Stops the test here if the number is wrong, since the code below indexes five entries.
    ASSERT_EQ(seen.size(), 5u);
    struct Row {
        int tick;
        Phase phase;
        int visible;
    };
    // From the phase lengths: 0.9 s is 18 ticks, 1 s is 20 more, 10 × 0.045 = 0.45 s is 9 more,
    // and 1.8 s is 36 more, which gives 83. Fading needs 0.32 s, so it ends at its seventh tick,
    // at 0.35 s, on tick 90.
    std::vector<Row> const expected { { 18, Phase::speaking, 0 }, { 38, Phase::typing, 0 }, { 47, Phase::holding, 10 },
        { 83, Phase::fading, 10 }, { 90, Phase::pressing, 0 } };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].first, expected[i].tick) << "transition " << i;
        EXPECT_EQ(seen[i].second.phase, expected[i].phase) << "transition " << i;
        EXPECT_EQ(seen[i].second.visibleCharacters, expected[i].visible) << "transition " << i;
    }
    EXPECT_NEAR(seen[4].second.phaseElapsed, 0.03, 1e-9) << "the remainder is carried into pressing";
}

TEST(HomeCoverLoop, CharactersAppearOneEvery45Milliseconds)
{
    auto demo = HomeCoverDemo { Phase::typing, 0, 0 };
    // The number shown is the elapsed time divided by 0.045, rounded down: 0.05 gives 1.1 and so
    // 1, and 0.25 gives 5.6 and so 5.
    std::vector<int> shown;
    for (int i = 0; i < 5; ++i) {
        demo = demo.advanced(10);
        shown.push_back(demo.visibleCharacters);
    }
    EXPECT_EQ(shown, (std::vector<int> { 1, 2, 3, 4, 5 })) << "0.05, 0.10, 0.15, 0.20, 0.25 s";
    // One tick can add two characters: 0.40 s covers 8 of them, and 0.45 s covers exactly 10,
    // which also ends the phase with nothing left over.
    demo = HomeCoverDemo { Phase::typing, 8, 0.4 }.advanced(10);
    EXPECT_EQ(demo.phase, Phase::holding) << "0.45 s shows the tenth character and ends typing";
    EXPECT_EQ(demo.visibleCharacters, 10);
    EXPECT_NEAR(demo.phaseElapsed, 0, 1e-12);
}

TEST(HomeCoverLoop, AnEmptyTextGoesFromSpeakingIntoHoldingInOneTickAndTheLoopKeepsItsPeriod)
{
    // 0.97 + 0.05 = 1.02 s, which is 0.02 s past the end of speaking. Typing no characters lasts
    // no time, so the same tick passes through it and the 0.02 s arrives in holding.
    auto const fromSpeaking = HomeCoverDemo { Phase::speaking, 0, 0.97 }.advanced(0);
    EXPECT_EQ(fromSpeaking.phase, Phase::holding);
    EXPECT_EQ(fromSpeaking.visibleCharacters, 0);
    EXPECT_NEAR(fromSpeaking.phaseElapsed, 0.02, 1e-9) << "typing n = 0 takes nothing off";

    // Ten loops of 4.02 s are 804 ticks: the tenth return to pressing falls on tick 804.
    auto const seen = transitions(HomeCoverDemo::initial(), 0, 810);
    // Carrying the remainder is what makes this 804. If each phase began at zero, a loop would
    // take 18 + 20 + 36 + 7 = 81 ticks, and the tenth restart would come at 810, still inside the
    // ticks played here.
    std::vector<int> restarts;
    for (auto const& [tick, demo] : seen) {
        if (demo.phase == Phase::pressing)
            restarts.push_back(tick);
    }
    ASSERT_EQ(restarts.size(), 10u);
    EXPECT_EQ(restarts.back(), 804);
}

TEST(HomeCoverLoop, LeavingTypingTakesOffExactlyTheTypingTime)
{
    struct Row {
        char const* name;
        HomeCoverDemo from;
        int characters;
        double elapsed;
    };
    // The first row reaches 0.1 + 0.05 = 0.15 s, and three characters take 0.135 s, so holding
    // begins at 0.015 s. With one character 0.005 s is left, and with none the full 0.05 s.
    for (auto const& row : {
             Row { "three characters", { Phase::typing, 2, 0.1 }, 3, 0.15 - 3 * 0.045 },
             Row { "one character", { Phase::typing, 0, 0.0 }, 1, 0.05 - 0.045 },
             Row { "none", { Phase::typing, 0, 0.0 }, 0, 0.05 },
         }) {
        auto const next = row.from.advanced(row.characters);
        EXPECT_EQ(next.phase, Phase::holding) << row.name;
        EXPECT_EQ(next.visibleCharacters, row.characters) << row.name;
        EXPECT_NEAR(next.phaseElapsed, row.elapsed, 1e-12) << row.name;
        EXPECT_GE(next.phaseElapsed, 0) << row.name;
    }
}

TEST(HomeCoverLoop, TheSettledValueGoesOnIntoFadingAtTheNextTick)
{
    // The settled value stands at the very end of holding, at 1.8 s. That place also tells it from
    // a running hold: at 1.75 s the cursor blinks, at the settled value it does not.
    auto const next = HomeCoverDemo::settled(10).advanced(10);
    EXPECT_EQ(next.phase, Phase::fading);
    EXPECT_EQ(next.visibleCharacters, 10);
    EXPECT_NEAR(next.phaseElapsed, 0.05, 1e-9) << "1.85 − 1.8";
    EXPECT_FALSE(HomeCoverDemo::settled(10).cursorBlinks()) << "settled: a steady cursor";
    EXPECT_TRUE((HomeCoverDemo { Phase::holding, 10, 1.75 }).cursorBlinks());
}

TEST(HomeCoverText, APrefixNeverCutsACharacter)
{
    // Four characters as a reader counts them, but many more code points: three people tied by
    // joiners, a letter with a combining accent, a flag made of two indicators, and `x`. A count
    // beyond the end, such as 40, gives the whole text.
    std::string const text = "👩‍👩‍👧e\u0301🇫🇷x";
    EXPECT_EQ(homeCoverShownText(text, 0), "");
    EXPECT_EQ(homeCoverShownText(text, 1), "👩‍👩‍👧") << "one family, not its first person";
    EXPECT_EQ(homeCoverShownText(text, 2), "👩‍👩‍👧e\u0301") << "the accent stays with its letter";
    EXPECT_EQ(homeCoverShownText(text, 3), "👩‍👩‍👧e\u0301🇫🇷") << "a flag is one character";
    EXPECT_EQ(homeCoverShownText(text, 40), text);
}

TEST(HomeCoverText, PlaceholdersAreReplacedAndOtherBracesKept)
{
    // A name in braces without a value stays as written, and so does a brace that is not closed.
    EXPECT_EQ(replacingPlaceholders("{app}: dictate in {app} {other} {", { { "app", "Slack" } }),
        "Slack: dictate in Slack {other} {");
    EXPECT_EQ(replacingPlaceholders("{day}: {count}", { { "day", "Mon" }, { "count", "0" } }), "Mon: 0");
}

TEST(HomeCoverText, InitialsTakeTheFirstTwoWords)
{
    struct Row {
        char const* name;
        char const* in;
        char const* out;
    };
    // Leading and repeated spaces do not make empty words, the case of a letter is kept, and a
    // first letter of several bytes is taken whole.
    for (auto const& row : {
             Row { "two words", "Camille Martin", "CM" },
             Row { "two spaces between", "Camille  Martin", "CM" },
             Row { "a third word ignored", " camille  de Martin", "cd" },
             Row { "one word", "Camille", "C" },
             Row { "spaces only", "   ", "" },
             Row { "accented first letter", "Élodie Ørsted", "ÉØ" },
         })
        EXPECT_EQ(HomeCoverIllustration::initials(row.in), row.out) << row.name;
}

// The home page with the cover, on the manual clock.
class HomeCover : public HomeViewFixture {
protected:
    HomeCover() { size(1600, 1100); }

    void tick(int count = 1)
    {
        // One advance per step, so that tick(n) on the page lines up with n calls of advanced() in
        // the loop tests.
        for (int i = 0; i < count; ++i)
            executor_.advance(50ms);
    }
    std::string typed(ui::Inspector& ui) { return ui.byId("home-cover-typed").text(); }
    // Opacities on one node multiply, so the result is the product of them all, and 1 when there
    // is none.
    static double opacityOf(ui::Node const& node)
    {
        double value = 1;
        for (auto const& modifier : node.modifiers) {
            if (auto const* o = std::get_if<ui::Opacity>(&modifier))
                value *= o->value;
        }
        return value;
    }
    static double verticalScaleOf(ui::Node const& node)
    {
        for (auto const& modifier : node.modifiers) {
            if (auto const* s = std::get_if<ui::Scale>(&modifier))
                return s->y;
        }
        return 1;
    }
    // Played for ever by the page (a blink or a ripple); with motion reduced there may be no animation at all.
    static bool repeats(ui::Node const& node) { return node.animation && node.animation->repeatsForever; }
    static bool has(ui::Inspector& ui, std::string const& id)
    {
        return ui.exists([&](ui::Node const& n) { return n.id == id; });
    }
    // The whole demo text of the interface language.
    static std::string whole() { return en("home.cover.demo.body"); }
    // Cuts the text with the function tested above, so the expected text and the page count
    // characters in the same way.
    static std::string prefix(int n) { return homeCoverShownText(whole(), n); }
};

TEST_F(HomeCover, TypesTheTextAtItsPaceAndFadesItOut)
{
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    ui.root(); // on screen: the ticker runs from here
    EXPECT_EQ(typed(ui), "");
    // One tick short of 18 + 20 = 38, where typing begins.
    tick(37);
    EXPECT_EQ(typed(ui), "") << "still speaking";
    // The first tick enters typing with nothing shown. Three more make 0.15 s, which covers 3
    // characters of 0.045 s.
    tick(1 + 3);
    EXPECT_EQ(typed(ui), prefix(3)) << "0.15 s of typing";
    // An empty demo text would make the comparison above succeed without proving anything.
    EXPECT_NE(prefix(3), "");
}

TEST_F(HomeCover, RecordingSettlesTheDemoAndTheNextTickFadesTheTextOut)
{
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    ui.root(); // on screen: the ticker runs from here
    tick(40);
    // Tick 40 is two ticks into typing: 0.10 s covers 2 characters.
    ASSERT_EQ(typed(ui), prefix(2));

    model->dictation().isRecording = true;
    EXPECT_EQ(typed(ui), whole()) << "the whole text";
    EXPECT_FALSE(repeats(ui.byId("home-cover-cursor").node())) << "a steady cursor";
    tick(20);
    EXPECT_EQ(typed(ui), whole()) << "ticks leave it alone";

    model->dictation().isRecording = false;
    // Draws the page again once recording has ended, before the clock moves, so that the next tick
    // finds the demo running.
    ui.root();
    tick();
    EXPECT_EQ(typed(ui), whole());
    // The settled value goes from 1.8 to 1.85 s and so enters fading with 0.05 s of its 0.32 s
    // used. The opacity is then 1 − 0.05 / 0.32 = 0.84375.
    EXPECT_NEAR(opacityOf(ui.byId("home-cover-typed").node()), 1 - 0.05 / 0.32, 1e-9) << "fading from 1.85";
    // Six more ticks bring fading to 0.35 s, past its 0.32 s, so the loop is back at pressing with
    // no text.
    tick(6);
    EXPECT_EQ(typed(ui), "") << "pressing again";
}

TEST_F(HomeCover, ReduceMotionWhileTypingShowsTheWholeTextAndStopsTheWaveform)
{
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    ui.root(); // on screen: the ticker runs from here
    tick(42);
    auto const& wave = ui.byId("home-cover-waveform").node();
    EXPECT_DOUBLE_EQ(opacityOf(wave), 1.0) << "typing: active";
    ASSERT_EQ(wave.children.size(), HomeCoverWaveform::demoAmplitudes().size());
    for (std::size_t i = 0; i < wave.children.size(); ++i) {
        auto const& bar = *wave.children[i];
        EXPECT_DOUBLE_EQ(verticalScaleOf(bar), 1.0) << "bar " << i;
        ASSERT_TRUE(bar.animation) << "bar " << i;
        EXPECT_TRUE(bar.animation->repeatsForever) << "bar " << i;
        // Each bar starts 0.04 s after the one before it, so bar 5 waits 0.2 s.
        EXPECT_NEAR(bar.animation->delaySeconds, 0.04 * static_cast<double>(i), 1e-12) << "a ripple, bar " << i;
    }

    window->reduceMotion = true;
    EXPECT_EQ(typed(ui), whole());
    // The node is looked up again because the change of motion has redrawn the waveform. The first
    // reference belongs to the earlier drawing and should not be read from here on.
    auto const& still = ui.byId("home-cover-waveform").node();
    EXPECT_DOUBLE_EQ(opacityOf(still), 0.5);
    for (auto const& bar : still.children) {
        EXPECT_DOUBLE_EQ(verticalScaleOf(*bar), 0.42);
        EXPECT_FALSE(repeats(*bar));
    }
}

TEST_F(HomeCover, TheCurrentTabKeepsTheDemoAnotherRestartsItOrShowsItSettled)
{
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    ui.root(); // on screen: the ticker runs from here
    tick(42);
    auto const before = typed(ui);
    ASSERT_NE(before, "");
    // Mail is the tab shown at the start, so this press selects what is already selected and the
    // typed text must stay.
    ui.byId("home-cover-tab-Mail").press();
    EXPECT_EQ(typed(ui), before) << "the current tab does not restart";
    EXPECT_EQ(ui.byId("home-cover-surface").accessibility().label, "Dictation demo in Mail");

    ui.byId("home-cover-tab-Notes").press();
    EXPECT_EQ(typed(ui), "") << "restarted at pressing";
    EXPECT_TRUE(ui.byId("home-cover-tab-Notes").selected());
    EXPECT_EQ(ui.byId("home-cover-surface").accessibility().label, "Dictation demo in Notes");
    EXPECT_EQ(
        ui.byId("home-cover-tab-Notes").accessibility().hint, std::optional<std::string>("Shows dictation in Notes"));

    // Reduced motion settles the demo. The page is drawn in that state before the press, so the
    // new tab shows its whole text where it restarted from nothing above.
    window->reduceMotion = true;
    ui.root();
    ui.byId("home-cover-tab-Safari").press();
    EXPECT_EQ(typed(ui), whole()) << "another tab while settled shows it complete";
    EXPECT_FALSE(repeats(ui.byId("home-cover-cursor").node()));
}

TEST_F(HomeCover, TheCursorBlinksWhileHoldingOnly)
{
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    ui.root(); // on screen: the ticker runs from here
    auto const blinking = [&] { return repeats(ui.byId("home-cover-cursor").node()); };
    auto const n = homeCoverDemoLength();
    // The integer division rounds up, as adding 49 before dividing by 50 does: for 10 characters
    // (450 + 49) / 50 is 9, which gives tick 47, as in the loop test.
    int const typingEnds = 38 + (n * 45 + 49) / 50; // the first tick whose time covers all n characters
    tick(typingEnds - 1);
    EXPECT_FALSE(blinking()) << "typing";
    tick(1);
    EXPECT_EQ(typed(ui), whole());
    EXPECT_TRUE(blinking()) << "holding";
    // Holding lasts 1.8 s, which is 36 ticks. A remainder carried in from typing is under one tick
    // and does not change that count.
    tick(36);
    EXPECT_FALSE(blinking()) << "fading";
}

TEST_F(HomeCover, TheSlackPlaceholderShowsUntilTheFirstCharacterAndComesBack)
{
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    ui.root(); // on screen: the ticker runs from here
    // The press restarts the demo at pressing, so the ticks below count from here: 20 is in
    // speaking, 38 begins typing, and 39 shows the first character.
    ui.byId("home-cover-tab-Slack").press();
    EXPECT_TRUE(has(ui, "home-cover-slack-hint")) << "pressing";
    EXPECT_EQ(ui.byId("home-cover-slack-hint").text(), en("home.cover.demo.slack.hint"));
    tick(20);
    EXPECT_TRUE(has(ui, "home-cover-slack-hint")) << "speaking";
    tick(18);
    EXPECT_TRUE(has(ui, "home-cover-slack-hint")) << "typing, nothing yet";
    tick(1);
    EXPECT_FALSE(has(ui, "home-cover-slack-hint")) << "the first character";
    auto const n = homeCoverDemoLength();
    // The rounded-up typing time, 36 ticks of holding and at most 7 of fading. One tick of typing
    // has already gone by, so the sum ends a little way into the next pressing phase.
    tick((n * 45 + 49) / 50 + 36 + 7);
    EXPECT_EQ(typed(ui), "");
    EXPECT_TRUE(has(ui, "home-cover-slack-hint")) << "the loop restarted";
}

// A whole loop, tick by tick: only the typed line, the waveform and the card's keycaps are sent, and the ticks
// between two changes of the picture render nothing.
TEST_F(HomeCover, ATickSendsTheTypedLineTheWaveformAndTheKeycapsOnly)
{
    auto graph = host(HomeWorkspace {});
    ui::HtmlPatcher patcher;
    // Brings the graph up to date and returns what the patcher would send for it. The first call,
    // before the loop, sends the whole page and is left unchecked, so that later calls give the
    // differences.
    auto const send = [&] {
        graph->update(windowSize);
        return patcher.update(graph->root());
    };
    send();
    auto const n = homeCoverDemoLength();
    int const loop = 18 + 20 + (n * 45 + 49) / 50 + 36 + 7;
    for (int i = 1; i <= loop + 1; ++i) {
        tick();
        // Ticks 18 and 38 are left out because the phase changes on them. On the others nothing
        // drawn changes, so the graph must not even ask to be rendered.
        bool const still = (i >= 1 && i <= 17) || (i >= 19 && i <= 37); // within pressing, within speaking
        if (still) {
            EXPECT_FALSE(graph->needsRender()) << "tick " << i;
            continue;
        }
        for (auto const& target : send().targets)
            EXPECT_TRUE(target.find(":HomeCoverTypedLineView/") != std::string::npos
                || target.find(":HomeCoverWaveform/") != std::string::npos
                || target.find(":HomeShortcutKeys/") != std::string::npos)
                << "tick " << i << ": " << target;
    }
}

TEST_F(HomeCover, TheInterfaceLanguageNamesTheAppInTheLabels)
{
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    ui.root(); // on screen: the ticker runs from here
    auto const hint = ui.byId("home-cover-tab-Slack").accessibility().hint.value_or("");
    EXPECT_EQ(hint, replacingPlaceholders(en("home.cover.demo.tabHint"), { { "app", "Slack" } }));
    // Catches a placeholder left in the label, which the comparison above would miss if both sides
    // had kept it.
    EXPECT_EQ(hint.find("{app}"), std::string::npos);
    auto const& traits = ui.byId("home-cover-tab-Mail").accessibility().traits;
    EXPECT_NE(std::find(traits.begin(), traits.end(), "selected"), traits.end()) << "the selected tab says so";
}

// The mock window alone, 124 points of body: the three framed surfaces are 220 tall, the mail's typing area 124.
class HomeCoverSurfaces : public HomeViewFixture { };

TEST_F(HomeCoverSurfaces, TheSmallestBodyHeightGivesTheirSizes)
{
    for (auto const surface : kHomeCoverSurfaces) {
        auto graph = host(HomeCoverIllustration { HomeCoverDemo::initial(), surface, {}, 124 });
        ui::Inspector ui(*graph, { 700, 700 });
        std::string const name(rawValue(surface));
        // Mail has its typing area measured on its own, at the 124 points passed in. The other
        // surfaces are measured with their frame, which brings them to 220.
        if (surface == HomeCoverSurface::mail) {
            EXPECT_DOUBLE_EQ(ui.byId("home-cover-mail-body").frame().height, 124) << name;
            EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.symbol == "list.number"; })) << name;
        } else {
            EXPECT_DOUBLE_EQ(ui.byId("home-cover-surface").frame().height, 220) << name;
        }
    }
}

TEST_F(HomeCoverSurfaces, TheSlackAvatarShowsTheRecipientsInitials)
{
    auto graph = host(HomeCoverIllustration { HomeCoverDemo::initial(), HomeCoverSurface::slack, {}, 124 });
    ui::Inspector ui(*graph, { 700, 700 });
    // The expected initials are worked out from the translated recipient, so a change of that name
    // in the strings does not break the test.
    EXPECT_EQ(ui.byId("home-cover-avatar").text(), HomeCoverIllustration::initials(en("home.cover.demo.recipient")));
}

} // namespace
} // namespace lumora::test
