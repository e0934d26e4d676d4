#pragma once

#include <string>

namespace lumora {

// The first condition that keeps the user from dictating; no blocker is the absent value.
struct DictationBlocker {
    enum class Kind { selectionCommand, microphone, engine, failed, accessibility };

    Kind kind = Kind::microphone;
    std::string message; // the failed status's message; empty for every other kind

    static DictationBlocker failed(std::string message) { return { Kind::failed, std::move(message) }; }

    friend bool operator==(DictationBlocker const&, DictationBlocker const&) = default;
};

} // namespace lumora
