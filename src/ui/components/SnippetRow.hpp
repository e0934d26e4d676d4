#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/Snippet.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The card of one snippet: its trigger and the start of its content with Test, Edit and a confirmed Delete, or,
// while the page's `editing` holds it, an editor of both texts. The model (from the environment) validates,
// stores and orders what Save sends; the row checks nothing itself.
struct SnippetRow {
    SnippetRow(
        Snippet snippet, ui::Binding<std::optional<Snippet>> editing, ui::Binding<std::optional<Snippet>> preview)
        : snippet(std::move(snippet))
        , editing(std::move(editing))
        , preview(std::move(preview))
    {
        auto const edited = this->editing.get();
        beingEdited = edited && edited->id == this->snippet.id;
    }

    Snippet snippet;
    ui::Binding<std::optional<Snippet>> editing; // the page's snippet in edit mode, at most one
    ui::Binding<std::optional<Snippet>> preview; // the page's snippet to preview
    ui::State<std::string> trigger; // being edited; kept after Cancel, overwritten by the next Edit
    ui::State<std::string> content;

    ui::View body() const;

    // A row whose snippet and editing are unchanged keeps its nodes; the bindings always reach the same page.
    friend bool operator==(SnippetRow const& a, SnippetRow const& b)
    {
        return a.snippet == b.snippet && a.beingEdited == b.beingEdited;
    }

private:
    bool beingEdited = false;
};

} // namespace lumora
