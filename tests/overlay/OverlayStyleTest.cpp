/*
 * Covers the overlay's model without drawing anything: how a stored style is loaded, what geometry
 * and texts each style has, and how a phase becomes a status. Style loading and the phase rules
 * are tables of cases, one test per row. The status takes a function that turns keys into texts,
 * and the tests pass one that returns the key in brackets, so a row shows which key was chosen
 * whatever the language. The state tests then check that the status is worked out from the current
 * fields at each call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "overlay/DictationOverlayState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"

namespace lumora {
namespace {

// One stored value and the style it must load; an empty stored means that the key is absent. The
// name becomes the end of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct StoredStyleCase {
    std::string name;
    std::optional<DefaultsValue> stored;
    DictationOverlayStyle expected;
};

class StoredStyle : public ::testing::TestWithParam<StoredStyleCase> { };

TEST_P(StoredStyle, LoadsTheExactRawValueOrALegacyNameElseClassic)
{
    InMemoryUserDefaults defaults;
    if (GetParam().stored) {
        defaults.set("orvalin.overlay-style", *GetParam().stored);
    }
    EXPECT_EQ(loadDictationOverlayStyle(defaults), GetParam().expected);
    if (GetParam().stored) {
        EXPECT_EQ(defaults.lookup("orvalin.overlay-style"), GetParam().stored) << "nothing is written back";
    }
}

// The match is exact in case, so "Terminal" is not terminal. The older name "glass" leads to
// carte, while "neon" and "accent" lead to classic, as do an unknown name, a number and a missing
// value.
INSTANTIATE_TEST_SUITE_P(Overlay, StoredStyle,
    ::testing::Values(StoredStyleCase { "terminal", DefaultsValue("terminal"), DictationOverlayStyle::terminal },
        StoredStyleCase { "otherCase", DefaultsValue("Terminal"), DictationOverlayStyle::classic },
        StoredStyleCase { "glass", DefaultsValue("glass"), DictationOverlayStyle::carte },
        StoredStyleCase { "neon", DefaultsValue("neon"), DictationOverlayStyle::classic },
        StoredStyleCase { "accent", DefaultsValue("accent"), DictationOverlayStyle::classic },
        StoredStyleCase { "colonne", DefaultsValue("colonne"), DictationOverlayStyle::colonne },
        StoredStyleCase { "unknown", DefaultsValue("aurora"), DictationOverlayStyle::classic },
        StoredStyleCase { "notAString", DefaultsValue(3), DictationOverlayStyle::classic },
        StoredStyleCase { "absent", std::nullopt, DictationOverlayStyle::classic }),
    [](auto const& info) { return info.param.name; });

TEST(OverlayStyle, FifteenStylesFromClassicToColonneWithTheirOwnGeometry)
{
    auto const all = allDictationOverlayStyles();
    // A new style changes this count, and one added at either end also changes the checks of the
    // first and last.
    ASSERT_EQ(all.size(), 15U);
    EXPECT_EQ(all.front(), DictationOverlayStyle::classic);
    EXPECT_EQ(all.back(), DictationOverlayStyle::colonne);
    EXPECT_EQ(panelSize(DictationOverlayStyle::classic), (ui::Size { 268, 54 }));
    EXPECT_EQ(panelSize(DictationOverlayStyle::colonne), (ui::Size { 76, 116 }));
    EXPECT_EQ(corner(DictationOverlayStyle::terminal), OverlayCorner::fixed(8));
    EXPECT_EQ(corner(DictationOverlayStyle::bulle), OverlayCorner::bubble());
    EXPECT_EQ(corner(DictationOverlayStyle::halo), OverlayCorner::circle());
    EXPECT_EQ(corner(DictationOverlayStyle::ligne), OverlayCorner::pill());
    // The count of 2 together with the two named styles below proves that no other style uses the
    // light surface.
    int light = 0;
    for (auto style : all) {
        light += usesLightSurface(style) ? 1 : 0;
    }
    EXPECT_EQ(light, 2);
    EXPECT_TRUE(usesLightSurface(DictationOverlayStyle::bulle));
    EXPECT_TRUE(usesLightSurface(DictationOverlayStyle::discret));
}

TEST(OverlayStyle, TitleAndDetailComeFromTheCatalog)
{
    EXPECT_EQ(styleTitle(DictationOverlayStyle::carte, "en"), "Card");
    EXPECT_EQ(styleTitle(DictationOverlayStyle::carte, "fr"), "Carte");
    EXPECT_EQ(styleDetail(DictationOverlayStyle::halo, "en"), localizedText("settings.overlay.halo.detail", "en"));
    // A lookup that failed could return the key on both sides of the line above and still compare
    // equal; this line rules that out.
    EXPECT_NE(styleDetail(DictationOverlayStyle::halo, "en"), "settings.overlay.halo.detail");
}

TEST(OverlayCorner, AFixedCornerComparesItsRadiusOnly)
{
    EXPECT_EQ(OverlayCorner::fixed(12), OverlayCorner::fixed(12));
    EXPECT_NE(OverlayCorner::fixed(12), OverlayCorner::fixed(8));
    EXPECT_NE(OverlayCorner::fixed(12), OverlayCorner::pill());
    // Outside the fixed kind the radius is ignored, so a pill carrying a stray 5 still equals a
    // plain pill.
    EXPECT_EQ(OverlayCorner::pill(), (OverlayCorner { OverlayCorner::Kind::pill, 5 }));
}

// Keys stand for their texts, so that each row says which key a field shows.
std::string keyAsText(std::string_view key) { return std::string("<").append(key).append(">"); }

// The expected status lists, in order, title, detail, indicator, whether the timer shows and
// whether it is an alert.
struct StatusCase {
    std::string name;
    DictationOverlayPhase phase;
    std::string shortcut;
    std::string message;
    DictationOverlayStatus expected;
};

class PhaseStatus : public ::testing::TestWithParam<StatusCase> { };

TEST_P(PhaseStatus, TurnsThePhaseIntoTitleDetailIndicatorTimerAndAlert)
{
    auto const& c = GetParam();
    EXPECT_EQ(DictationOverlayStatus::make(c.phase, c.shortcut, c.message, keyAsText), c.expected);
}

using Indicator = DictationOverlayStatus::Indicator;
using enum DictationOverlayPhase;

// The detail depends on the phase. Listening shows the shortcut as it is, spaces included. Weak
// signal and failure show the message with its outer white space cut, so "\n Micro changé \t"
// gives "Micro changé", and a blank message gives the phase's hint. Finalizing gives its hint even
// when a message is set. The timer stays on for listening and weak signal and is off for the other
// two.
INSTANTIATE_TEST_SUITE_P(Overlay, PhaseStatus,
    ::testing::Values(StatusCase { "listeningShowsTheShortcutUntrimmed", listening, " ⌃⌥W ", "ignored",
                          { "<overlay.status.listening>", " ⌃⌥W ", Indicator::liveLevel, true, false } },
        StatusCase { "listeningWithoutShortcut", listening, "", "",
            { "<overlay.status.listening>", "", Indicator::liveLevel, true, false } },
        StatusCase { "weakSignalKeepsTheTimer", weakSignal, "⌃⌥W", "\n Micro changé \t",
            { "<overlay.status.weakSignal>", "Micro changé", Indicator::alert, true, true } },
        StatusCase { "weakSignalBlankMessage", weakSignal, "", "  ",
            { "<overlay.status.weakSignal>", "<overlay.hint.weakSignal>", Indicator::alert, true, true } },
        StatusCase { "finalizingIgnoresTheMessage", finalizing, "⌃⌥W", "Erreur",
            { "<overlay.status.finalizing>", "<overlay.hint.finalizing>", Indicator::indeterminate, false, false } },
        StatusCase { "failedHidesTheTimer", failed, "", "  Réseau\n",
            { "<overlay.status.failed>", "Réseau", Indicator::alert, false, true } },
        StatusCase { "failedBlankMessage", failed, "", " \n\r\n ",
            { "<overlay.status.failed>", "<overlay.hint.failed>", Indicator::alert, false, true } }),
    [](auto const& info) { return info.param.name; });

TEST(OverlayState, StartsListeningWithTheStoredStyleAndIdleActions)
{
    InMemoryUserDefaults defaults;
    defaults.set("orvalin.overlay-style", "halo");
    DictationOverlayState state(defaults);
    EXPECT_EQ(*state.style, DictationOverlayStyle::halo);
    EXPECT_EQ(*state.phase, DictationOverlayPhase::listening);
    EXPECT_EQ(*state.elapsed, 0);
    EXPECT_EQ(*state.shortcut, "");
    EXPECT_EQ(*state.message, "");
    // Neither action has been assigned yet. The calls must return quietly, so a fresh state has to
    // hold callable defaults rather than empty functions.
    state.onStop();
    state.onCancel();
}

TEST(OverlayState, StatusFollowsTheFieldsAndTheFinalizingStatusIgnoresTheMessage)
{
    DictationOverlayState state(DictationOverlayStyle::classic);
    state.phase = DictationOverlayPhase::finalizing;
    // Kept to compare with the status after the message changes: finalizing must not let a message
    // from elsewhere through.
    auto const before = state.status(keyAsText);
    state.message = "Autre chose";
    EXPECT_EQ(state.status(keyAsText), before);
    state.phase = DictationOverlayPhase::failed;
    // The message set during finalizing was stored all the same and appears as soon as the phase
    // allows it.
    EXPECT_EQ(state.status(keyAsText).detail, "Autre chose");
    // Without an argument, status takes its texts from the catalog in the current interface
    // language.
    EXPECT_EQ(state.status().title, localizedText("overlay.status.failed", uiLanguageCode()));
}

// These are the values the style cards draw, where 3 seconds appear as "00:03".
TEST(OverlayState, APreviewIsThreeSecondsIntoAListeningDictation)
{
    auto const preview = DictationOverlayState::preview(DictationOverlayStyle::chrono);
    EXPECT_EQ(*preview->style, DictationOverlayStyle::chrono);
    EXPECT_EQ(*preview->elapsed, 3);
    EXPECT_EQ(*preview->shortcut, "⌥Space");
    EXPECT_EQ(preview->status(keyAsText).detail, "⌥Space");
}

} // namespace
} // namespace lumora
