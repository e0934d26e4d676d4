/*
 * Replaces word marks in place by building a second string and moving it back, in one pass over
 * the text.
 */
#pragma once

#include "engine/foundation/ASRConstants.hpp"

#include <string>
#include <string_view>

namespace velquor::detail {

// Every word-boundary mark (U+2581) of `text` becomes one space.
inline void replaceWordMarks(std::string& text)
{
    std::string_view const mark = ASRConstants::sentencePieceWordBoundary;
    std::string spaced;
    spaced.reserve(text.size());
    std::size_t from = 0;
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, from)) {
        spaced.append(text, from, at - from);
        spaced += ' ';
        from = at + mark.size();
    }
    // Adds what follows the last mark, or the whole text when there is none.
    spaced.append(text, from);
    text = std::move(spaced);
}

} // namespace velquor::detail
