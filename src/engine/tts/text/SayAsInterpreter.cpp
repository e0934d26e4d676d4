/*
 * Turns the content of a say-as element into the words to speak. SayAsInterpreter::interpret folds
 * and trims the kind, admits only the kinds it knows, trims the content and hands both to
 * interpretTrimmed, which picks one rule. The rules read numbers through integer and build their
 * wording from the cardinal, ordinal, year and digit helpers. The cardinal, ordinal, date, time
 * and fraction rules return the trimmed text when they cannot read it, whereas the digit and
 * telephone rules return an empty string when no digit is found. Nothing is kept between calls
 * except the compiled expressions.
 */
#include "engine/tts/text/SayAsInterpreter.hpp"

#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/SpelledOutNumber.hpp"
#include "platform/text/TextFolding.hpp"

#include <array>
#include <exception>
#include <limits>
#include <vector>

namespace velquor {
namespace {

using lumora::text::CharacterView;
using lumora::text::RegularExpression;

// Slot 0 is a filler so that the number itself is the index; ordinalWords lets only 1 to 19 reach
// the table.
constexpr std::array<char const*, 20> ordinalTable { "", "first", "second", "third", "fourth", "fifth", "sixth",
    "seventh", "eighth", "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth",
    "seventeenth", "eighteenth", "nineteenth" };

constexpr std::array<char const*, 10> digitNames { "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine" };

constexpr std::array<char const*, 13> monthNames { "", "January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December" };

struct SayAsPatterns {
    // In ICU \d matches the decimal digits of any script, while integer accepts only ASCII ones,
    // so a run in another script is matched here and then passed over.
    RegularExpression digitRun = RegularExpression::create(R"(\d+)");
    // The digits must stand directly before the mark, which is ' for minutes and " for seconds.
    RegularExpression minutes = RegularExpression::create(R"((\d+)')");
    RegularExpression seconds = RegularExpression::create(R"((\d+)\")");
};

SayAsPatterns const& sayAsPatterns()
{
    static SayAsPatterns const shared;
    return shared;
}

std::string joinedWith(std::vector<std::string> const& items, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += items[i];
    }
    return out;
}

// Pieces between separators, empty ones dropped.
std::vector<std::string_view> piecesBetween(std::string_view text, char separator)
{
    // The pieces are views into `text` and are valid no longer than its bytes.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto const end = text.find(separator, start);
        auto const piece = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        // Without this exit npos + 1 would wrap to 0 and the search would start over endlessly.
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return pieces;
}

bool wordsEndWith(std::string_view text, std::string_view ending)
{
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Dropping the other characters lets grouped numbers through: "1,234" becomes "1234". A minus sign
// is kept wherever it stands, so "5-3" stays whole and integer then refuses it.
std::string numericCharacters(std::string_view text, bool keepMinus)
{
    std::string kept;
    CharacterView const characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        if (detail::isNumericCharacter(character) || (keepMinus && character == "-")) {
            kept += character;
        }
    }
    return kept;
}

std::string cardinalOf(std::int64_t value) { return SayAsInterpreter::cardinalWords(std::to_string(value)); }

// A space in the content is a character like the others, so "ABC" gives "A B C", and "a b" comes
// out with three spaces between its letters.
std::string charactersRule(std::string_view text)
{
    CharacterView const characters(text);
    std::string out;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += characters[i];
    }
    return out;
}

std::string ordinalRule(std::string_view text)
{
    // Suffix letters fall away with the other non-numeric characters, so "21st" is read as 21.
    auto const number = SayAsInterpreter::integer(numericCharacters(text, false));
    return number ? SayAsInterpreter::ordinalWords(*number) : std::string(text);
}

std::string dateRule(std::string_view text, std::optional<std::string_view> format)
{
    std::vector<std::int64_t> parts;
    // Separators are not interpreted: "2024-03-05" gives 2024, 3 and 5, and its hyphens are not
    // taken for minus signs. A run too large for 64 bits is left out.
    for (auto const& match : sayAsPatterns().digitRun.matches(text)) {
        if (auto const part = SayAsInterpreter::integer(match.range.of(text))) {
            parts.push_back(*part);
        }
    }
    if (parts.empty()) {
        return std::string(text);
    }
    auto const order = format ? lumora::text::lowercased(*format) : std::string("mdy");
    // An absent or unrecognised format is read as month, day, year.
    std::string_view layout = "mdy";
    for (std::string_view const known : { "mdy", "dmy", "ymd", "md", "dm", "y", "m", "d" }) {
        if (order == known) {
            layout = known;
        }
    }
    std::vector<std::string> words;
    // Numbers beyond the layout are ignored. Too few leave `words` empty, so "3/5" without a
    // format comes back unchanged.
    if (parts.size() >= layout.size()) {
        for (std::size_t i = 0; i < layout.size(); ++i) {
            auto const part = parts[i];
            if (layout[i] == 'm') {
                // The month indexes monthNames, so it must lie in 1 to 12. Otherwise the words
                // gathered so far are dropped, and "25/12/2024" read as mdy comes back as written
                // instead of half spoken.
                if (part < 1 || part > 12) {
                    words.clear();
                    break;
                }
                words.emplace_back(monthNames[static_cast<std::size_t>(part)]);
            } else if (layout[i] == 'd') {
                words.push_back(SayAsInterpreter::ordinalWords(part));
            } else {
                words.push_back(SayAsInterpreter::yearWords(part));
            }
        }
    }
    auto spoken = joinedWith(words, " ");
    return spoken.empty() ? std::string(text) : spoken;
}

// Gives 0 for a part that is absent or does not fit, which timeRule then leaves out of the spoken
// words.
std::int64_t firstGroupNumber(RegularExpression const& pattern, std::string_view text)
{
    auto const match = pattern.firstMatch(text);
    if (!match || match->groups.empty() || !match->groups[0]) {
        return 0;
    }
    return SayAsInterpreter::integer(match->groups[0]->of(text)).value_or(0);
}

std::string timeRule(std::string_view text)
{
    // The minute and second marks are tested before the colon. 5'30" gives "five minutes thirty
    // seconds"; if both parts are 0 the text is returned.
    if (text.find('\'') != std::string_view::npos || text.find('"') != std::string_view::npos) {
        auto const minutes = firstGroupNumber(sayAsPatterns().minutes, text);
        auto const seconds = firstGroupNumber(sayAsPatterns().seconds, text);
        std::vector<std::string> words;
        if (minutes >= 1) {
            words.push_back(cardinalOf(minutes) + (minutes == 1 ? " minute" : " minutes"));
        }
        if (seconds > 0) {
            words.push_back(cardinalOf(seconds) + (seconds == 1 ? " second" : " seconds"));
        }
        return words.empty() ? std::string(text) : joinedWith(words, " ");
    }
    if (text.find(':') != std::string_view::npos) {
        std::vector<std::int64_t> numbers;
        for (auto const piece : piecesBetween(text, ':')) {
            // A piece holding anything but a number is skipped: "3:30 pm" leaves only the 3, which
            // is too few, so the text comes back unchanged.
            if (auto const number = SayAsInterpreter::integer(detail::trimmedBlanks(piece))) {
                numbers.push_back(*number);
            }
        }
        if (numbers.size() < 2) {
            return std::string(text);
        }
        auto const hours = numbers[0];
        auto const minutes = numbers[1];
        // 3:00 becomes "three o'clock", 3:05 "three oh five" and 3:30 "three thirty".
        if (minutes == 0) {
            return cardinalOf(hours) + " o'clock";
        }
        if (minutes >= 1 && minutes <= 9) {
            return cardinalOf(hours) + " oh " + cardinalOf(minutes);
        }
        return cardinalOf(hours) + " " + cardinalOf(minutes);
    }
    return std::string(text);
}

std::optional<std::string> simpleFraction(std::string_view text)
{
    auto const pieces = piecesBetween(text, '/');
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    auto const numerator = SayAsInterpreter::integer(detail::trimmedBlanks(pieces[0]));
    auto const denominator = SayAsInterpreter::integer(detail::trimmedBlanks(pieces[1]));
    if (!numerator || !denominator || *denominator <= 0) {
        return std::nullopt;
    }
    auto const a = *numerator;
    auto const b = *denominator;
    // Halves and quarters have names of their own; the general form below would turn 1/2 into "one
    // second".
    if (b == 2) {
        return a == 1 ? std::string("one half") : cardinalOf(a) + " halves";
    }
    if (b == 4) {
        return a == 1 ? std::string("one quarter") : cardinalOf(a) + " quarters";
    }
    // 1/3 gives "one third" and 2/3 "two thirds"; only a numerator of exactly 1 takes the
    // singular.
    return cardinalOf(a) + " " + SayAsInterpreter::ordinalWords(b) + (a == 1 ? "" : "s");
}

std::string fractionRule(std::string_view text)
{
    // A "+" counts as a space, so "1+1/2" and "1 1/2" both give "one and one half". This copy must
    // outlive `pieces`, which are views into it.
    std::string spaced(text);
    for (auto& c : spaced) {
        if (c == '+') {
            c = ' ';
        }
    }
    auto const pieces = piecesBetween(spaced, ' ');
    if (pieces.size() == 2) {
        auto const whole = SayAsInterpreter::integer(pieces[0]);
        auto const fraction = simpleFraction(pieces[1]);
        if (whole && fraction) {
            return cardinalOf(*whole) + " and " + *fraction;
        }
    }
    // The undivided text gets its own try: "1 / 2" falls into three pieces above, but
    // simpleFraction trims around the slash and gives "one half".
    return simpleFraction(text).value_or(std::string(text));
}

std::string interpretTrimmed(std::string_view key, std::string_view text, std::optional<std::string_view> format)
{
    if (key == "characters" || key == "spell-out") {
        return charactersRule(text);
    }
    if (key == "cardinal" || key == "number") {
        return SayAsInterpreter::cardinalWords(text);
    }
    if (key == "ordinal") {
        return ordinalRule(text);
    }
    if (key == "digits") {
        return SayAsInterpreter::digitWords(text);
    }
    if (key == "date") {
        return dateRule(text, format);
    }
    if (key == "time") {
        return timeRule(text);
    }
    if (key == "telephone") {
        return SayAsInterpreter::digitWords(numericCharacters(text, false));
    }
    // Only "fraction" is left here, because interpret admits no other kind. A kind added to its
    // list without a branch above would be read as a fraction.
    return fractionRule(text);
}

} // namespace

std::string SayAsInterpreter::interpret(
    std::string_view content, std::string_view interpretAs, std::optional<std::string_view> format)
{
    // `key` is a view into `lowered`, so the lowered string has to stay alive as long as the key
    // is used.
    auto const lowered = lumora::text::lowercased(interpretAs);
    auto const key = detail::trimmedBlanks(lowered);
    for (std::string_view const known : { "characters", "spell-out", "cardinal", "number", "ordinal", "digits", "date",
             "time", "telephone", "fraction" }) {
        if (key == known) {
            auto const text = detail::trimmedBlanks(content);
            try {
                return interpretTrimmed(key, text, format);
            } catch (std::exception const&) {
                // The expressions refuse only texts ICU cannot index; those are read as nothing to interpret.
                return std::string(text);
            }
        }
    }
    // For an unknown kind the content comes back exactly as given, surrounding blanks included.
    return std::string(content);
}

// Accepts one optional sign followed by ASCII digits and nothing else. Empty text, a lone sign,
// inner blanks and values outside 64 bits give no number, so callers trim or filter first.
std::optional<std::int64_t> SayAsInterpreter::integer(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulated as a negative number, whose range reaches the minimum.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (char const c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto const digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. The division rounds toward
        // zero, which makes the limit exact: at value -922337203685477580 a digit 8 still fits and
        // gives the minimum, while a digit 9 is refused.
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so negating it would overflow; the same digits
        // with a minus sign are accepted.
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

std::string SayAsInterpreter::cardinalWords(std::string_view text)
{
    auto const number = integer(numericCharacters(text, true));
    return number ? lumora::text::spelledOutNumber(*number) : std::string(text);
}

std::string SayAsInterpreter::ordinalWords(std::int64_t number)
{
    if (number >= 1 && number <= 19) {
        return ordinalTable[static_cast<std::size_t>(number)];
    }
    // From here the ordinal is made from the cardinal by changing its ending: "twenty-one" becomes
    // "twenty-first" and "thirty" becomes "thirtieth".
    auto words = lumora::text::spelledOutNumber(number);
    if (words.empty()) {
        return std::to_string(number) + "th";
    }
    // The remainder keeps the sign of the number, and it serves as an index below. Negating the
    // remainder instead of the number also avoids overflow at the minimum.
    auto lastTwo = number % 100;
    if (lastTwo < 0) {
        lastTwo = -lastTwo;
    }
    // The ending the words must have for the number's last digits, and its ordinal form; "y" only by a last 0.
    struct Ending {
        std::string_view cardinal;
        std::string_view ordinal;
    };
    static constexpr std::array<Ending, 10> byLastDigit { { { "y", "ieth" }, { "one", "first" }, { "two", "second" },
        { "three", "third" }, {}, { "five", "fifth" }, {}, {}, { "eight", "eighth" }, { "nine", "ninth" } } };
    static constexpr std::array<Ending, 3> teens { { { "eleven", "eleventh" }, { "twelve", "twelfth" },
        { "thirteen", "thirteenth" } } };
    // 11 to 13 are looked up before the last digit, so 112 turns "twelve" into "twelfth" instead
    // of looking for "two".
    auto const ending = lastTwo >= 11 && lastTwo <= 13 ? teens[static_cast<std::size_t>(lastTwo - 11)]
                                                       : byLastDigit[static_cast<std::size_t>(lastTwo % 10)];
    // The words must really end that way. 100 has last digit 0, but "hundred" has no final "y", so
    // it takes the plain "th", as do 24 and 115.
    if (!ending.cardinal.empty() && wordsEndWith(words, ending.cardinal)) {
        words.replace(words.size() - ending.cardinal.size(), ending.cardinal.size(), ending.ordinal);
    } else {
        words += "th";
    }
    return words;
}

// Four-digit years are read in pairs: 1984 gives "nineteen eighty-four", 1905 "nineteen oh five"
// and 1900 "nineteen hundred". Years outside 1000 to 9999 are read as plain cardinals.
std::string SayAsInterpreter::yearWords(std::int64_t year)
{
    if (year < 1000 || year > 9999) {
        return cardinalOf(year);
    }
    auto const century = year / 100;
    auto const rest = year % 100;
    if (rest == 0) {
        return year == 2000 ? std::string("two thousand") : cardinalOf(century) + " hundred";
    }
    // Takes 2001 to 2009 out of the "oh" form below, so 2005 is "two thousand five"; 2010 is read
    // in pairs again as "twenty ten".
    if (year >= 2001 && year <= 2009) {
        return "two thousand " + cardinalOf(rest);
    }
    if (rest >= 10) {
        return cardinalOf(century) + " " + cardinalOf(rest);
    }
    return cardinalOf(century) + " oh " + cardinalOf(rest);
}

std::string SayAsInterpreter::digitWords(std::string_view text)
{
    std::vector<std::string> words;
    CharacterView const characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        // The size test comes first because a character can span several bytes. Anything but a
        // single ASCII digit is skipped, so "40-2" gives "four zero two".
        if (character.size() == 1 && character[0] >= '0' && character[0] <= '9') {
            words.emplace_back(digitNames[static_cast<std::size_t>(character[0] - '0')]);
        }
    }
    return joinedWith(words, " ");
}

} // namespace velquor
