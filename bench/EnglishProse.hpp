#pragma once

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>

namespace lumora::bench {

// The first `words` words of the GPL's text, which every Debian system ships, joined by single spaces: English prose
// with its headings, numbers, quotations and marks, for a benchmark that speaks text. Throws when the file is missing
// or shorter.
inline std::string englishProse(std::size_t words)
{
    std::ifstream file("/usr/share/common-licenses/GPL-3");
    std::string text;
    std::string word;
    std::size_t count = 0;
    while (count < words && file >> word) {
        if (count++ > 0) {
            text += ' ';
        }
        text += word;
    }
    if (count < words) {
        throw std::runtime_error("the GPL's text has fewer than " + std::to_string(words) + " words");
    }
    return text;
}

// As englishProse, for texts longer than the GPL's: its text read again from the start as often as needed.
inline std::string repeatedEnglishProse(std::size_t words)
{
    std::string text;
    std::size_t count = 0;
    while (count < words) {
        std::ifstream file("/usr/share/common-licenses/GPL-3");
        std::string word;
        auto const before = count;
        while (count < words && file >> word) {
            if (count++ > 0) {
                text += ' ';
            }
            text += word;
        }
        if (count == before) {
            throw std::runtime_error("the GPL's text is missing");
        }
    }
    return text;
}

} // namespace lumora::bench
