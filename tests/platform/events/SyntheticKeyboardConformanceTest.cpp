// The synthetic-keyboard conformance suite on the simulated desktop, and the scripting only it offers.
#include "platform/events/SyntheticKeyboardConformance.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

namespace lumora::events {
namespace {

using accessibility::Range;

// A text field focused in the frontmost application; its text and selection are read back directly.
struct SimulatedKeyboardBackend {
    explicit SimulatedKeyboardBackend(Executor& main)
        : workspace(main)
    {
    }
    SyntheticKeyboard& keyboard() { return keys; }
    void focusField(std::string text, Range selection)
    {
        auto editor = workspace.launch({ "com.example.editor", "Editor" });
        field = fields.addElement(
            editor->processIdentifier(), accessibility::SimulatedElementSpec::textField(std::move(text), selection));
        fields.focus(editor->processIdentifier(), field);
        workspace.activate(editor);
    }
    std::string text() const { return fields.state(field).value.value_or(""); }
    Range selection() const { return fields.state(field).selection; }

    appkit::SimulatedWorkspace workspace;
    accessibility::SimulatedAccessibility fields;
    SimulatedSyntheticKeyboard keys { workspace, fields };
    accessibility::Element field;
};

TEST(SimulatedSyntheticKeyboard, CreationFailsAfterTheScriptedCountAndPostsAreRecorded)
{
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedKeyboardBackend backend(main);
    backend.focusField("", { 0, 0 });
    backend.keys.failCreationAfter(2);
    auto down = backend.keys.createKeyboardEvent(0, true);
    EXPECT_TRUE(backend.keys.createKeyboardEvent(0, false));
    EXPECT_FALSE(backend.keys.createKeyboardEvent(0, true));
    ASSERT_TRUE(down);
    down->unicodeString = u"x";
    backend.keys.post(*down, SyntheticKeyboard::Tap::session);
    ASSERT_EQ(backend.keys.posted().size(), 1U);
    EXPECT_EQ(backend.keys.posted()[0].second, SyntheticKeyboard::Tap::session);
    EXPECT_EQ(backend.text(), "x");
}

} // namespace
} // namespace lumora::events

namespace lumora::events::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, SyntheticKeyboardConformance, SimulatedKeyboardBackend);
} // namespace lumora::events::conformance
