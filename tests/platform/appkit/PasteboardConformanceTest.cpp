// The pasteboard conformance suite on the simulated desktop, whose other applications use this process's pasteboard:
// plain text is pasted with Command-V into an editor's field, as a simulated application pastes.
#include "platform/appkit/PasteboardConformance.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"

namespace lumora::appkit {
namespace {

struct SimulatedPasteboardBackend {
    explicit SimulatedPasteboardBackend(MainExecutor& main)
        : workspace(main)
    {
        keyboard.attachPasteboard(board, layouts);
        workspace.activate(editor);
        fields.focus(editor->processIdentifier(), field);
    }
    Pasteboard& pasteboard() { return board; }
    std::optional<std::string> pasteElsewhere(std::string const& type)
    {
        if (type != plainTextType) {
            return board.string(type);
        }
        fields.state(field).value = "";
        fields.state(field).selection = { 0, 0 };
        for (bool const down : { true, false }) {
            auto key = keyboard.createKeyboardEvent(events::ansiVKeyCode, down);
            key->flags = events::commandFlag;
            keyboard.post(*key, events::SyntheticKeyboard::Tap::hid);
        }
        auto const pasted = fields.state(field).value.value_or("");
        return pasted.empty() ? std::nullopt : std::optional(pasted);
    }
    void copyElsewhere(std::string const& text)
    {
        board.clearContents();
        board.setString(text);
    }
    void settle(MainExecutor& main) { main.runUntilIdle(); }
    ProcessIdentifier pasterProcess() const { return editor->processIdentifier(); }

    Pasteboard board;
    SimulatedWorkspace workspace;
    accessibility::SimulatedAccessibility fields;
    events::SimulatedKeyboardLayouts layouts;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    std::shared_ptr<SimulatedApplication> editor
        = workspace.launch({ "com.example.editor", "Éditeur", ApplicationActivationPolicy::regular });
    accessibility::Element field
        = fields.addElement(editor->processIdentifier(), accessibility::SimulatedElementSpec::textField(""));
};

} // namespace
} // namespace lumora::appkit

namespace lumora::appkit::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, PasteboardConformance, SimulatedPasteboardBackend);
} // namespace lumora::appkit::conformance
