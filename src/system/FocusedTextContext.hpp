#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/FocusedApplication.hpp"

namespace lumora {

// The kind of a text field, from its Accessibility subrole only. Raw values are the case names.
enum class FocusedFieldKind { search, secure, textArea, textField, unknown };

FocusedFieldKind focusedFieldKind(std::optional<std::string_view> subrole);

// The limits of a capture; fixed.
struct FocusedTextContextService {
    static constexpr std::int64_t contextLimit = 512; // UTF-16 units read on each side of the selection
    static constexpr std::size_t selectionLimit = 4096; // characters kept of the selected text
};

// What was read from the focused text field when a dictation began.
struct FocusedTextContext {
    struct SelectionRange {
        std::int64_t location = 0; // UTF-16 units
        std::int64_t length = 0;
        friend bool operator==(SelectionRange const&, SelectionRange const&) = default;
    };

    FocusedApplication application;
    std::string selectedText; // at most selectionLimit characters
    std::string prefix; // up to contextLimit units ending where the selection begins
    std::string suffix; // up to contextLimit units beginning where the selection ends
    SelectionRange selectionRange;
    bool isEditable = true;
    std::optional<std::string> documentURL; // "http" or "https" only
    bool isFullyCaptured = false; // nothing around the selection was left out by the limit
    FocusedFieldKind fieldKind = FocusedFieldKind::unknown;

    // The host of `documentURL`, when it parses and has one.
    std::optional<std::string> documentHost() const;

    friend bool operator==(FocusedTextContext const&, FocusedTextContext const&) = default;
};

} // namespace lumora
