/*
 * Connects a shortcut recorder to an observable model so that tests can watch it from outside. The
 * recorder reads its shortcut and layout from the model, and its callbacks and beeps write back
 * into published fields. The text below the recorder is built from those fields.
 */
#pragma once

// A small scene around one shortcut recorder: what it captured, its begin and cancel calls and its beeps, shown as a
// line of text so a page can wait for them, and a field that can take the focus away.

#include <memory>
#include <string>
#include <vector>

#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SystemBeep.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/Views.hpp"
#include "system/ShortcutRecorderView.hpp"

namespace lumora::test {

class RecorderModel : public ui::Observable, public events::SystemBeep {
public:
    // The shortcut shown while idle. The scene's onCapture does not write it, so after a capture
    // the recorder still shows the old one.
    ui::Published<GlobalShortcut> bound { *this, GlobalShortcut::defaultDictation() };
    ui::Published<std::string> note { *this, {} };
    ui::Published<std::vector<GlobalShortcut>> captured { *this, {} };
    ui::Published<int> begins { *this, 0 };
    ui::Published<int> cancels { *this, 0 };
    ui::Published<int> beeps { *this, 0 };
    events::SimulatedKeyboardLayouts layouts;

    void beep() override { beeps = *beeps + 1; }

    // Gives, for example, "captures: ⌃⌥D | débuts 1 | annulations 0 | bips 2". With no captures
    // the first part is just "captures:", directly followed by the bar. Tests match parts of this
    // text, so its spacing matters.
    std::string summary() const
    {
        std::string line = "captures:";
        for (auto const& shortcut : *captured) {
            line.append(" ").append(shortcut.displayName());
        }
        return line + " | débuts " + std::to_string(*begins) + " | annulations " + std::to_string(*cancels) + " | bips "
            + std::to_string(*beeps);
    }
};

struct RecorderScene {
    std::shared_ptr<RecorderModel> model;

    ui::View body() const
    {
        // A local copy lets the lambdas capture the shared pointer instead of this, so they keep
        // the model alive even after the scene value is gone.
        auto model = this->model;
        ShortcutRecorderView recorder;
        recorder.shortcut = ui::Binding<GlobalShortcut>(
            [model] { return model->bound.get(); }, [model](GlobalShortcut value) { model->bound = value; });
        recorder.onBegin = [model] { model->begins = *model->begins + 1; };
        recorder.onCapture = [model](std::set<ShortcutModifier> const& modifiers, ShortcutKey key) {
            // Copies, extends and assigns the whole list, so that the change goes through the
            // published field's assignment.
            auto list = *model->captured;
            list.push_back({ modifiers, key });
            model->captured = list;
        };
        recorder.onCancel = [model] { model->cancels = *model->cancels + 1; };
        // Layout and beep are passed as plain addresses inside the model, so the model has to
        // outlive the recorder's use of them.
        recorder.layout = &model->layouts;
        recorder.beep = model.get();
        return ui::column({
            ui::View(recorder).id("recorder"),
            ui::textField("Note",
                ui::Binding<std::string>(
                    [model] { return model->note.get(); }, [model](std::string value) { model->note = value; }))
                .id("note"),
            ui::text(model->summary()).id("summary"),
        });
    }
};

} // namespace lumora::test
