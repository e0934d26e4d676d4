/*
 * Sorts Accessibility subroles into field kinds and extracts the host from a captured document
 * address.
 */
#include "system/FocusedTextContext.hpp"

#include "account/detail/URLParts.hpp"

namespace lumora {

FocusedFieldKind focusedFieldKind(std::optional<std::string_view> subrole)
{
    // An absent subrole and an unlisted one both give unknown, so callers cannot tell them apart.
    if (!subrole) {
        return FocusedFieldKind::unknown;
    }
    if (*subrole == "AXSearchField") {
        return FocusedFieldKind::search;
    }
    if (*subrole == "AXSecureTextField") {
        return FocusedFieldKind::secure;
    }
    if (*subrole == "AXTextArea" || *subrole == "AXContentList") {
        return FocusedFieldKind::textArea;
    }
    if (*subrole == "AXTextField") {
        return FocusedFieldKind::textField;
    }
    return FocusedFieldKind::unknown;
}

std::optional<std::string> FocusedTextContext::documentHost() const
{
    if (!documentURL) {
        return std::nullopt;
    }
    auto const parts = detail::URLParts::parse(*documentURL);
    // An empty host counts as no host, so a returned value is never an empty string.
    if (!parts || !parts->host || parts->host->empty()) {
        return std::nullopt;
    }
    return parts->host;
}

} // namespace lumora
