#pragma once

#include <functional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// The sheet that creates a snippet from the model's pending trigger and content (from the environment), which keep
// what was typed until a creation succeeds. Create asks the model and closes, whatever its answer.
struct SnippetCreationSheet {
    std::function<void()> onClose;

    // Both texts acceptable once trimmed: a trigger of 1 to 200 characters, a content of 1 to 12000.
    static bool canCreate(std::string const& trigger, std::string const& content);

    ui::View body() const;
};

} // namespace lumora
