#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Key.hpp"
#include "platform/ui/Node.hpp"
#include "platform/ui/NodeIds.hpp"

namespace lumora::ui {

// Escapes text for HTML content and attribute values.
std::string escapeHtml(std::string_view text);
// The same, appended to `out` without a temporary.
void appendEscapedHtml(std::string& out, std::string_view text);

// Renders a laid-out tree as an HTML fragment: stacks become flexboxes, modifiers CSS, symbols inline SVG that
// refers to the page's icon definitions. Each node's element carries `data-node`, and interactive elements `data-id`
// and `data-act` for the page script: the node's name in `ids`. A secure field's value is never written out.
std::string renderHtml(Node const& root, NodeIds& ids);
// The same with names of its own, for markup that no page answers.
std::string renderHtml(Node const& root);

// What the page script knows beyond its surface's fragment.
struct PageSettings {
    std::vector<KeyPress> boundChords; // the application's shortcuts: the only chords the page takes from the browser
    std::string connectionLost; // shown while the page cannot reach the application
    std::string inputRefused; // shown when the application refused typed text
    std::uint64_t connection = 0; // this page's own number, which its text inputs and fragment requests carry
    std::string symbolDefinitions; // the icons the glyphs refer to (symbolDefinitions of SymbolIcons.hpp)
    std::string script; // the page script, resources/page/page.js
    std::string style; // the page's style sheet, resources/page/page.css
};

// A whole page for one surface at `version`: the fragment inside a document with the page script, which posts the
// user's actions and patches itself when the server signals a change.
std::string renderPage(Node const& root, NodeIds& ids, std::string_view title, std::string_view surface,
    std::string_view token, std::uint64_t version, PageSettings const& settings = {});

} // namespace lumora::ui
