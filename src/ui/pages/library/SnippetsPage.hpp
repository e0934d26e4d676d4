#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/Snippet.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class LibraryState;

namespace ProductPages {

// The snippets page: search, import and export as JSON, the snippet rows (edited in place one at a time, tested in
// the preview panel), the example for a first snippet and the creation sheet. Every change goes through the model
// of the environment.
struct Snippets {
    ui::State<std::string> search;
    ui::State<std::optional<Snippet>> editing;
    ui::State<std::optional<Snippet>> previewSnippet;
    ui::State<bool> isAddingSnippet { false };
    ui::State<bool> formatShown { false }; // the import format's disclosure

    // The snippets whose trigger, else content, holds `search` as typed, ignoring case; in the model's order.
    static std::vector<Snippet const*> filteredSnippets(
        std::vector<Snippet> const& snippets, std::string const& search);
    static std::string countSummary(std::size_t count);
    // The import example: a JSON array of one snippet, six lines.
    static std::string importExample();

    // Fills the creation sheet with the example snippet and opens it.
    void startExample(LibraryState& library) const;
    ui::View body() const;
};

} // namespace ProductPages

} // namespace lumora
