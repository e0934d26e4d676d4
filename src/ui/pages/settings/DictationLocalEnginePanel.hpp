#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// The local engines: Parakeet's state with its install or reinstall button and message, Whisper's state with its
// install button, model size, removal and message. Shows the flags and messages the model publishes and starts the
// model's operations; nothing runs when it is shown. Reads the model from the environment. Main actor.
struct DictationLocalEnginePanel {
    ui::View body() const;
    friend bool operator==(DictationLocalEnginePanel const&, DictationLocalEnginePanel const&) = default;
};

} // namespace lumora
