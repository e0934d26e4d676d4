#pragma once

#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// A small capsule of the sign-in hero: a symbol and a short claim, white over the artwork.
struct ProofPill {
    std::string icon;
    std::string text;

    ui::View body() const;
    friend bool operator==(ProofPill const&, ProofPill const&) = default;
};

} // namespace lumora
