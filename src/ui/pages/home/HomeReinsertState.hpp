#pragma once

#include <optional>
#include <string>

namespace lumora {

// Whether the last dictation can be copied and inserted again: re-insertion writes the model's transcript, so it is
// offered only while that transcript still holds the last entry's text (both trimmed).
struct HomeReinsertState {
    bool hasText = false;
    bool enabled = false;
    std::optional<std::string> hintKey;

    HomeReinsertState(std::optional<std::string> const& lastText, std::string const& transcript);

    friend bool operator==(HomeReinsertState const&, HomeReinsertState const&) = default;
};

} // namespace lumora
