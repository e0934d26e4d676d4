#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/CustomTransform.hpp"
#include "insertion/TextCommand.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "system/GlobalShortcut.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

class LumoraModel;
enum class PolishAction;

// One of the AI transforms the page offers on the transcript: concise, summarize or email.
struct BuiltInTransform {
    TextCommand command = TextCommand::concise;

    // The command's raw value.
    std::string id() const;
    std::string title() const;
    std::string detail() const;
    PolishAction action() const;
};

// Why no transform can run now, the first that applies: no source text, one already running, signed out, no usable
// backend address; nothing when one can run.
std::optional<std::string> transformsBlockingMessage(LumoraModel& model);
// The transcript is empty once whitespace and newlines are trimmed.
bool transformSourceIsEmpty(std::string const& transcript);

namespace ProductPages {

// The page of the transforms section: the transcript as an editable source, what the AI transforms need, the
// built-in and custom transforms, the last result's word diff with copy and undo, and tips. It runs nothing itself:
// every action is a model operation. Its state lasts while the page is shown.
struct Transforms {
    ui::State<std::string> customName { std::string() };
    ui::State<std::string> customInstruction { std::string() };
    ui::State<bool> isPresentingNewTransform { false };
    ui::State<std::optional<CustomTransform>> editingTransform { std::nullopt };
    ui::State<std::string> editName { std::string() };
    ui::State<std::string> editInstruction { std::string() };
    ui::State<std::optional<GlobalShortcut>> editShortcut { std::nullopt };
    ui::State<std::optional<GlobalShortcut>> newTransformShortcut { std::nullopt };
    std::vector<BuiltInTransform> transforms { { TextCommand::concise }, { TextCommand::summarize },
        { TextCommand::email } };

    // The creation sheet's Create: a refused creation keeps the typed name and instruction for the next opening.
    void createTransform(LumoraModel& model) const;
    void cancelCreation() const;

    ui::View body() const;
};

} // namespace ProductPages

} // namespace lumora
