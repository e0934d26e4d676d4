/*
 * Runs one simulated application with a single text field and routes a model's text insertion into
 * it, so that a test can read back what arrived. Construction launches the application and adds
 * the field; attaching then joins the keyboard to the pasteboard and hands the model its insertion
 * desktop. A test next clicks into the field, lets the model insert, and reads the field's value.
 */
#pragma once

#include <memory>
#include <string>

#include "app/LumoraModel.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/notifications/NotificationCenter.hpp"

namespace lumora::test {

// The simulated desktop with an editor whose one empty field can be brought to the front, as the model's insertion
// desktop: the process's inserter pastes there through the pasteboard. Main thread.
struct EditorDesktop {
    EditorDesktop(MainExecutor& executor, appkit::Pasteboard& pasteboard)
        : desktop(executor)
        , pasteboard(pasteboard)
        , executor(executor)
    {
        // The field is added under the launched editor's process identifier, so the launch has to
        // come first.
        editor = desktop.workspace().launch({ "com.example.editor", "Éditeur" });
        field = desktop.accessibility().addElement(
            editor->processIdentifier(), accessibility::SimulatedElementSpec::textField("", { 0, 0 }));
    }

    void attach(LumoraModel& model)
    {
        desktop.keyboard().attachPasteboard(pasteboard, layouts);
        // The access and the inserter below take the same three parts, so both work on one
        // desktop.
        DesktopAccess const access { desktop.workspace(), desktop.accessibility(), desktop.keyboard() };
        model.insertion().insertionDesktop = std::make_shared<InsertionDesktop>(InsertionDesktop { access,
            UniversalTextInserter::create({ pasteboard, desktop.workspace(), desktop.accessibility(),
                desktop.keyboard(), layouts, executor, center }) });
    }
    void detach(LumoraModel& model)
    {
        // Undoes attach in reverse: the model's share goes first, then the keyboard's pasteboard.
        model.insertion().insertionDesktop = nullptr;
        desktop.keyboard().detachPasteboard();
    }
    bool bringEditorForward() { return desktop.clickInto(field); }
    // A field without a value reads the same as an empty one.
    std::string fieldText() { return desktop.accessibility().state(field).value.value_or(""); }

    appkit::SimulatedDesktop desktop;
    appkit::Pasteboard& pasteboard;
    MainExecutor& executor;
    events::SimulatedKeyboardLayouts layouts { events::SimulatedKeyboardLayouts::Layout::usANSI };
    NotificationCenter center;
    std::shared_ptr<appkit::SimulatedApplication> editor;
    accessibility::Element field {};
};

} // namespace lumora::test
