#pragma once

// User-perceived characters (extended grapheme clusters) of UTF-8 texts and the properties that
// text rules ask of them. Safe to call from any thread.

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/text/TextRange.hpp"

namespace lumora::text {

// Byte offsets of the character boundaries of `text`: 0, each boundary, text.size() (one entry for an empty text).
std::vector<std::size_t> characterBoundaries(std::string_view text);

// The first and the last character of `text` (empty for an empty text), found without walking the whole text.
std::string_view firstCharacter(std::string_view text);
std::string_view lastCharacter(std::string_view text);

// The characters of a text, by index. The text must outlive the view.
class CharacterView {
public:
    explicit CharacterView(std::string_view text);

    std::size_t count() const { return boundaries_.size() - 1; }
    std::string_view operator[](std::size_t index) const { return slice(index, index + 1); }
    // Characters [from, to) as one piece of the text.
    std::string_view slice(std::size_t from, std::size_t to) const
    {
        return text_.substr(boundaries_[from], boundaries_[to] - boundaries_[from]);
    }
    // Byte offset of a character; count() gives the end of the text.
    std::size_t offset(std::size_t index) const { return boundaries_[index]; }

private:
    std::string_view text_;
    std::vector<std::size_t> boundaries_;
};

// Letters, marks and numbers (general categories L, M and N) plus "_", "-", "'" and U+2019.
bool isWordScalar(char32_t scalar);
// A character is a word character when every scalar of it is one.
bool isWordCharacter(std::string_view character);

// Properties of a character, read from its first scalar (false for an empty text).
bool isLetter(std::string_view character);
bool isNumber(std::string_view character);
bool isUppercaseLetter(std::string_view character);
// Every scalar is White_Space (newlines included).
bool isWhitespace(std::string_view character);

// The runs of word characters of `text`, in order, each as long as possible.
std::vector<TextRange> wordRuns(std::string_view text);

} // namespace lumora::text
