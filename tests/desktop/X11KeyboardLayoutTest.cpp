// The display's own layouts under the test desktop: which key the shortcuts and the paste key take.
#include "platform/x11/X11KeyboardLayout.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/DisplayKeyboard.hpp"
#include "system/KeyboardLayout.hpp"

#include <gtest/gtest.h>

namespace lumora::x11 {
namespace {

// One row of the table: layouts and variant set the keymap, group (counted from 0) picks one of
// its layouts, and character and keyCode must then lead to each other in both directions.
struct KeyboardLayoutCase {
    char const* name;
    char const* layouts;
    char const* variant;
    unsigned group;
    char const* character;
    std::uint16_t keyCode; // the physical key, as the US layout names its keys
};

class X11KeyboardLayoutKeys : public ::testing::TestWithParam<KeyboardLayoutCase> {
protected:
    test::DesktopSession& session = test::DesktopSession::shared();
    test::DisplayKeyboard keyboard { session.display() };
    // Opened before the test sets its keymap, so the lookups must follow a change made after
    // opening.
    std::unique_ptr<X11KeyboardLayout> layout = X11KeyboardLayout::open(session.display());
};

TEST_P(X11KeyboardLayoutKeys, TheCharacterIsOnTheKeyTheActiveLayoutTypesItWith)
{
    ASSERT_TRUE(layout);
    keyboard.setLayouts(GetParam().layouts, GetParam().variant);
    keyboard.lockGroup(GetParam().group);
    // The two lookups are checked separately, since a wrong table in one direction would not show
    // in the other.
    EXPECT_EQ(keyCodeForCharacter(GetParam().character, *layout), GetParam().keyCode);
    EXPECT_EQ(characterForKeyCode(GetParam().keyCode, *layout), GetParam().character);
}

// The last row has French as group 1 behind Russian: a lookup that ignored the active group would
// search the Russian layout instead of finding w on key 6.
INSTANTIATE_TEST_SUITE_P(Layouts, X11KeyboardLayoutKeys,
    ::testing::Values(KeyboardLayoutCase { "UsW", "us", "", 0, "w", 13 },
        KeyboardLayoutCase { "AzertyW", "fr", "", 0, "w", 6 }, KeyboardLayoutCase { "AzertyA", "fr", "", 0, "a", 12 },
        KeyboardLayoutCase { "AzertyV", "fr", "", 0, "v", 9 },
        KeyboardLayoutCase { "DvorakV", "us", "dvorak", 0, "v", 47 },
        KeyboardLayoutCase { "LatinLayoutAsTheSecondGroup", "ru,fr", "", 1, "w", 6 }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora::x11
