/*
 * Provides a simulated desktop for tests: an editor is launched at construction, focus() gives it
 * a focused field and brings it to the front, and access() bundles the simulated parts for the
 * code under test.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/DesktopAccess.hpp"

namespace lumora::test {

// A simulated desktop with an editor in front whose focused field the test shapes.
struct DesktopFixture {
    // Keep this order: main takes clock, workspace takes main, and keyboard and editor are built
    // from members above them.
    ManualClock clock;
    MainExecutor main { clock };
    appkit::SimulatedWorkspace workspace { main };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    std::shared_ptr<appkit::SimulatedApplication> editor
        = workspace.launch({ "com.example.editor", "Editor", appkit::ApplicationActivationPolicy::regular });

    DesktopAccess access() { return { workspace, fields, keyboard }; }

    accessibility::Element focus(accessibility::SimulatedElementSpec spec)
    {
        auto const element = fields.addElement(editor->processIdentifier(), std::move(spec));
        fields.focus(editor->processIdentifier(), element);
        workspace.activate(editor);
        return element;
    }
    accessibility::Element focusText(std::string text, accessibility::Range selection)
    {
        return focus(accessibility::SimulatedElementSpec::textField(std::move(text), selection));
    }
    // A missing value reads as an empty string, so a test can't tell the two apart through this.
    std::string text(accessibility::Element element) const { return fields.state(element).value.value_or(""); }
};

} // namespace lumora::test
