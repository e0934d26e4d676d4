#pragma once

#include <string>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

// A transform's result waiting for confirmation, with the section it belongs to; never stored.
struct TransformationPreview {
    UUID id;
    std::string original;
    std::string result;
    Section destination = Section::home;
    Date expiresAt;

    friend bool operator==(TransformationPreview const&, TransformationPreview const&) = default;
};

} // namespace lumora
