#pragma once

#include "runtime/Clock.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velquor {

struct Speaker;

// A reduced copy of a speaker with a numeric identifier, to hand between tasks and to show. Two values are equal when
// their identifiers and names are.
struct SendableSpeaker {
    // The speaker's identifier when it is a decimal 64-bit integer, otherwise a non-negative hash of it; the main
    // embedding is the speaker's current one. Raw embeddings, counter and permanence are not carried.
    explicit SendableSpeaker(Speaker const& speaker);
    // Stores the fields unchanged.
    SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
        lumora::Date createdAt, lumora::Date updatedAt);

    std::int64_t id;
    std::string name;
    float duration; // seconds
    std::vector<float> mainEmbedding;
    lumora::Date createdAt;
    lumora::Date updatedAt;

    // The name, or "Speaker #" and the identifier when the name is empty.
    std::string label() const;

    friend bool operator==(SendableSpeaker const& a, SendableSpeaker const& b)
    {
        return a.id == b.id && a.name == b.name;
    }
};

} // namespace velquor

template <>
struct std::hash<velquor::SendableSpeaker> {
    std::size_t operator()(velquor::SendableSpeaker const& speaker) const noexcept
    {
        return std::hash<std::int64_t> {}(speaker.id);
    }
};
