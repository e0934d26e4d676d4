#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/CustomTransform.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "system/GlobalShortcut.hpp"

namespace lumora {

class LumoraModel;
namespace ProductPages {
struct Transforms;
}

// The sheet that creates a custom transform: a name, an instruction and an optional global shortcut. Create is
// possible once both texts hold more than whitespace; the model checks the rest.
struct TransformCreationSheet {
    ui::Binding<std::string> name;
    ui::Binding<std::string> instruction;
    ui::Binding<std::optional<GlobalShortcut>> shortcut;
    std::function<void()> onCreate;
    std::function<void()> onCancel;
    // What the recorder shows while no shortcut is chosen: the last combination recorded, else the default one.
    ui::State<GlobalShortcut> draft { GlobalShortcut::defaultDictation() };

    bool canCreate() const;
    ui::View body() const;
};

// The custom section of the transforms page: its title, one card per transform (display row or, for the one being
// edited, the editor) and the empty state.
ui::View customTransformsSection(std::shared_ptr<LumoraModel> const& model, ProductPages::Transforms const& page,
    std::optional<std::string> const& blockingMessage);

} // namespace lumora
