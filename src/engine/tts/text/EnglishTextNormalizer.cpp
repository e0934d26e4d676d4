/*
 * Rewrites the numbers in a text as words by running five patterns over it in turn, each on the
 * output of the one before. For each match a small function asks SayAsInterpreter for words and
 * may decline, which leaves the number as it was written. A result that still holds a numeric
 * character is declined as well, so later patterns find no digits in words already put in.
 */
#include "engine/tts/text/EnglishTextNormalizer.hpp"

#include "engine/tts/text/SayAsInterpreter.hpp"
#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextFolding.hpp"

#include <exception>

namespace velquor {
namespace {

using lumora::text::RegularExpression;

// The shared lookbehind stops a match from starting inside a word or a longer number, and the
// lookaheads stop it from ending inside one. So "1,000" is left alone: the 1 is followed by a
// comma and a digit, and the 000 follows a comma.
struct NormalizerPatterns {
    RegularExpression clockTime = RegularExpression::create(
        R"((?<![A-Za-z0-9.,:])(1[0-2]|[1-9]):([0-5][0-9])\s*([AaPp])(?:\.[Mm]\.?|[Mm])(?![A-Za-z]))");
    RegularExpression decimal
        = RegularExpression::create(R"((?<![A-Za-z0-9.,:])([0-9]+)\.([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))");
    RegularExpression ordinal = RegularExpression::create(R"((?<![A-Za-z0-9.,:])([0-9]+)(st|nd|rd|th)(?![A-Za-z]))");
    // Needs at least two digits, so a lone "0" is left to the integer pattern.
    RegularExpression leadingZero
        = RegularExpression::create(R"((?<![A-Za-z0-9.,:])(0[0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))");
    RegularExpression integer
        = RegularExpression::create(R"((?<![A-Za-z0-9.,:])([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))");
};

// The patterns are compiled once, on the first call; the language makes that initialisation safe
// between threads.
NormalizerPatterns const& normalizerPatterns()
{
    static NormalizerPatterns const shared;
    return shared;
}

std::string withoutHyphens(std::string words)
{
    for (auto& c : words) {
        if (c == '-') {
            c = ' ';
        }
    }
    return words;
}

std::optional<std::string> unlessNumeric(std::string words)
{
    if (detail::containsNumericScalar(words)) {
        return std::nullopt;
    }
    return words;
}

std::optional<std::string> clockTimeWords(std::vector<std::string> const& groups)
{
    auto const words = withoutHyphens(SayAsInterpreter::interpret(groups[1] + ":" + groups[2], "time", std::nullopt));
    if (detail::containsNumericScalar(words)) {
        return std::nullopt;
    }
    // The marker is added after the numeric check. The pattern admits just a or p in either case,
    // so whatever is not "p" is "a".
    return words + (lumora::text::lowercased(groups[3]) == "p" ? " p m" : " a m");
}

std::optional<std::string> decimalWords(std::vector<std::string> const& groups)
{
    auto const whole = withoutHyphens(SayAsInterpreter::interpret(groups[1], "cardinal", std::nullopt));
    // The fraction is read digit by digit, so "3.14" asks for the cardinal of "3" and the digits
    // of "14". If either part fails, the whole match stays.
    auto const fraction = SayAsInterpreter::interpret(groups[2], "digits", std::nullopt);
    if (detail::containsNumericScalar(whole) || detail::containsNumericScalar(fraction)) {
        return std::nullopt;
    }
    return whole + " point " + fraction;
}

std::optional<std::string> ordinalSuffixWords(std::vector<std::string> const& groups)
{
    auto const number = SayAsInterpreter::integer(groups[1]);
    if (!number) {
        return std::nullopt;
    }
    auto const lastTwo = *number % 100;
    auto const last = *number % 10;
    std::string_view expected = "th";
    // Numbers ending in 11, 12 or 13 take "th" whatever their last digit: 112 gives lastTwo 12 and
    // "th", while 22 gives last 2 and "nd". A wrong suffix such as "22th" is kept, and the integer
    // pattern skips it because a letter follows.
    if (!(lastTwo >= 11 && lastTwo <= 13)) {
        expected = last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
    }
    if (lumora::text::lowercased(groups[2]) != expected) {
        return std::nullopt;
    }
    return unlessNumeric(withoutHyphens(SayAsInterpreter::interpret(groups[1], "ordinal", std::nullopt)));
}

std::optional<std::string> leadingZeroWords(std::vector<std::string> const& groups)
{
    return unlessNumeric(SayAsInterpreter::interpret(groups[1], "digits", std::nullopt));
}

std::optional<std::string> integerWords(std::vector<std::string> const& groups)
{
    return unlessNumeric(withoutHyphens(SayAsInterpreter::interpret(groups[1], "cardinal", std::nullopt)));
}

} // namespace

std::string EnglishTextNormalizer::replaceMatches(
    RegularExpression const& pattern, std::string_view text, Transform const& transform)
{
    std::vector<RegularExpression::Match> matches;
    try {
        matches = pattern.matches(text);
    } catch (std::exception const&) {
        // Only a text ICU cannot index is refused; it passes unchanged.
        return std::string(text);
    }
    if (matches.empty()) {
        return std::string(text);
    }
    // Matches never overlap, so the text is rebuilt front to back: one copy, whatever the number of matches.
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    std::size_t copied = 0;
    std::vector<std::string> groups;
    for (auto const& match : matches) {
        groups.clear();
        groups.emplace_back(match.range.of(text));
        for (auto const& group : match.groups) {
            // A group that took no part still gets an empty entry, so the indexes used by the
            // transforms stay aligned with the pattern.
            groups.emplace_back(group ? group->of(text) : std::string_view {});
        }
        auto replacement = transform(groups);
        if (!replacement) {
            // `copied` is not moved, so the declined match goes out unchanged with the next
            // stretch of text.
            continue;
        }
        out.append(text.substr(copied, match.range.begin - copied));
        out += *replacement;
        copied = match.range.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string EnglishTextNormalizer::normalize(std::string_view text)
{
    auto const& shared = normalizerPatterns();
    auto out = replaceMatches(shared.clockTime, text, clockTimeWords);
    // The view of `out` stays valid during the call, because the result is built in a separate
    // string and assigned afterwards.
    out = replaceMatches(shared.decimal, out, decimalWords);
    out = replaceMatches(shared.ordinal, out, ordinalSuffixWords);
    // Must run before the integer pattern, which also matches "007" and would read it as a
    // cardinal, losing the zeros.
    out = replaceMatches(shared.leadingZero, out, leadingZeroWords);
    return replaceMatches(shared.integer, out, integerWords);
}

} // namespace velquor
