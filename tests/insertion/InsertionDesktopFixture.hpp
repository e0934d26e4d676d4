/*
 * Builds the desktop that the insertion tests run against and wires its simulated pieces into a
 * UniversalTextInserter. Construction launches an editor, attaches the keyboard to the pasteboard,
 * then gives the editor an empty, focused field and brings it to the front, so a test can insert
 * straight away. Tests change the public members directly to shape other situations.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "insertion/UniversalTextInserter.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/DesktopAccess.hpp"

namespace lumora::test {

// The simulated desktop an insertion reaches, with its own pasteboard and inserter: an editor in front with a
// focused, empty text field. The executor and its clock belong to the test.
struct InsertionDesktopParts {
    explicit InsertionDesktopParts(MainExecutor& main)
        : main(main)
        , workspace(main)
    {
        keyboard.attachPasteboard(pasteboard, layouts);
        inserter
            = UniversalTextInserter::create({ pasteboard, workspace, fields, keyboard, layouts, main, notifications });
        // The editor is already running here: its member initializer launched it before this body,
        // so its process identifier can own the field.
        field = fields.addElement(editor->processIdentifier(), accessibility::SimulatedElementSpec::textField(""));
        fields.focus(editor->processIdentifier(), field);
        workspace.activate(editor);
    }

    DesktopAccess access() { return { workspace, fields, keyboard }; }

    std::shared_ptr<appkit::SimulatedApplication> launch(std::optional<std::string> bundleIdentifier)
    {
        return workspace.launch({ std::move(bundleIdentifier), "Autre", appkit::ApplicationActivationPolicy::regular });
    }
    // Relies on the own application being first in the workspace's list, ahead of the editor
    // launched during construction.
    std::shared_ptr<appkit::SimulatedApplication> own() const { return workspace.applications().front(); }

    std::string fieldText() const { return fields.state(field).value.value_or(""); }

    // The user's own content: one item of plain text.
    void userCopies(std::string text)
    {
        pasteboard.clearContents();
        pasteboard.setString(std::move(text));
    }
    std::optional<std::string> copied() const { return pasteboard.string(); }

    // Declaration order is construction order: the keyboard takes the workspace and the fields,
    // and the editor is launched through the workspace, so both must stay below them. The caller
    // keeps the executor alive for as long as this struct.
    MainExecutor& main;
    appkit::Pasteboard pasteboard;
    appkit::SimulatedWorkspace workspace;
    accessibility::SimulatedAccessibility fields;
    events::SimulatedKeyboardLayouts layouts;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    NotificationCenter notifications;
    std::shared_ptr<UniversalTextInserter> inserter;
    std::shared_ptr<appkit::SimulatedApplication> editor
        = workspace.launch({ "com.example.editor", "Éditeur", appkit::ApplicationActivationPolicy::regular });
    accessibility::Element field;
};

// Each pair is type first, data second, the reverse of setData's arguments.
inline appkit::PasteboardItem pasteboardItem(std::vector<std::pair<std::string, std::string>> values)
{
    appkit::PasteboardItem item;
    for (auto& [type, data] : values) {
        item.setData(std::move(data), std::move(type));
    }
    return item;
}

} // namespace lumora::test
