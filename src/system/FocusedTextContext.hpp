#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "system/FocusedApplication.hpp"

namespace lumora {

enum class FocusedFieldKind { search, secure, textArea, textField, unknown };

// What was read from the focused text field.
struct FocusedTextContext {
    struct SelectionRange {
        std::int64_t location = 0;
        std::int64_t length = 0;
        friend bool operator==(SelectionRange const&, SelectionRange const&) = default;
    };

    FocusedApplication application;
    std::optional<std::string> selectedText;
    std::optional<std::string> prefix;
    std::optional<std::string> suffix;
    std::optional<SelectionRange> selectionRange;
    bool isEditable = false;
    std::optional<std::string> documentURL;
    bool isFullyCaptured = false;
    FocusedFieldKind fieldKind = FocusedFieldKind::unknown;

    friend bool operator==(FocusedTextContext const&, FocusedTextContext const&) = default;
};

} // namespace lumora
