#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquor {

// The content of an SSML say-as element as the English words to speak: characters one by one, cardinal and ordinal
// numbers, digits and telephone numbers digit by digit, dates, clock times and durations, fractions. Lower case except
// the month names. Stateless; any thread.
class SayAsInterpreter {
public:
    SayAsInterpreter() = delete;

    // Never fails: content a rule cannot read comes back trimmed (the digits rule gives an empty text instead), and an
    // unknown `interpretAs` gives the content exactly as passed.
    static std::string interpret(
        std::string_view content, std::string_view interpretAs, std::optional<std::string_view> format);

    // The words of the integer that the text's numbers and "-" form, or the text when they form none.
    static std::string cardinalWords(std::string_view text);
    static std::string ordinalWords(std::int64_t number);
    static std::string yearWords(std::int64_t year);
    // The word of every ASCII digit of the text, joined by spaces; other characters are skipped.
    static std::string digitWords(std::string_view text);

    // A signed 64-bit integer written as an optional sign and ASCII digits only; none on anything else or overflow.
    static std::optional<std::int64_t> integer(std::string_view text);
};

} // namespace velquor
