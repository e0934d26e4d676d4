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

} // namespace lumora::bench
