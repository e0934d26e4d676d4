/*
 * Replaces braced names in a text with values from a map, copying everything else as it stands.
 */
#include "ui/pages/NamedPlaceholders.hpp"

namespace lumora {

std::string fillingNamedPlaceholders(
    std::string_view text, std::map<std::string, std::string, std::less<>> const& values)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto const open = text.find('{', at);
        if (open == std::string_view::npos)
            break;
        auto const close = text.find('}', open + 1);
        if (close == std::string_view::npos)
            break;
        // The nearest opening brace before the closing one starts the name: "{{pane}" keeps its first brace.
        auto const start = text.rfind('{', close);
        // start is never before open, so it is never before at and the length cannot wrap around.
        // For "{{pane}", start is 1: the first brace is copied and the name looked up is "pane".
        out.append(text.substr(at, start - at));
        auto const found = values.find(text.substr(start + 1, close - start - 1));
        if (found != values.end())
            out += found->second;
        else
            out.append(text.substr(start, close - start + 1));
        at = close + 1;
    }
    // Copies what follows the last closed placeholder, including an opening brace that is never
    // closed.
    out.append(text.substr(at));
    return out;
}

} // namespace lumora
