/*
 * Rewrites dates, times, amounts of money, percentages, fractions and plain numbers as Chinese
 * words. An ordered table of regular expressions is run over the text, each rule working on the
 * result of the one before, so specific forms must come ahead of general ones. The transforms pass
 * captured digits to the converters, which read them either as a quantity or digit by digit. A
 * quantity is split into sections of four digits, each spelled out and followed by its unit.
 */
#include "engine/tts/mandarin/MandarinNumberNormalizer.hpp"

#include "platform/text/Characters.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextError.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace velquor::MandarinNumberNormalizer {

namespace {

constexpr std::array<std::string_view, 10> digitWords { "零", "一", "二", "三", "四", "五", "六", "七", "八", "九" };
// Entry i names 10000 to the power i. Four entries cover numbers of up to 16 digits.
constexpr std::array<std::string_view, 4> sectionUnits { "", "万", "亿", "兆" };

using Groups = std::vector<std::string>;
using Transform = std::function<std::string(Groups const&)>;

// Turns the library's error into std::invalid_argument carrying the pattern, which is also what a
// caller of replaceMatches receives.
lumora::text::RegularExpression compiled(std::string_view pattern)
{
    try {
        return lumora::text::RegularExpression::create(pattern);
    } catch (lumora::text::TextError const&) {
        throw std::invalid_argument("MandarinNumberNormalizer: invalid regex " + std::string(pattern));
    }
}

std::string replaced(
    lumora::text::RegularExpression const& expression, std::string_view text, Transform const& transform)
{
    // Matches are found on the input before anything is replaced, so a transform's output is not
    // scanned again by the same expression.
    auto const matches = expression.matches(text);
    if (matches.empty())
        return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (auto const& match : matches) {
        out += text.substr(copied, match.range.begin - copied);
        // Element 0 is the whole match and capture groups follow from 1. A group that took no part
        // becomes an empty string, so the numbering stays fixed.
        Groups groups { std::string(match.range.of(text)) };
        for (auto const& group : match.groups)
            groups.push_back(group ? std::string(group->of(text)) : std::string());
        out += transform(groups);
        copied = match.range.end;
    }
    out += text.substr(copied);
    return out;
}

std::optional<std::int64_t> parsedInteger(std::string_view text)
{
    // One sign at most: from_chars reads "-" itself but not "+".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    if (text.empty() || text.starts_with('+'))
        return std::nullopt;
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters and values outside the 64-bit range both count as failure: "12a" gives
    // no value, not 12.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string group(Groups const& groups, std::size_t i) { return i < groups.size() ? groups[i] : std::string(); }

struct Rule {
    std::string_view pattern;
    Transform transform;
};

// Compiled once, on first use, and shared by later calls.
std::vector<std::pair<lumora::text::RegularExpression, Transform>> const& rules()
{
    static auto const built = [] {
        // A year is read digit by digit, 2024 as 二零二四年, while months and days are read as
        // quantities, which drops a leading zero: 2024-03-05 becomes 二零二四年三月五日.
        auto year = [](Groups const& g) { return digitsToChinese(group(g, 1)) + "年"; };
        auto date = [year](Groups const& g) {
            return year(g) + integerStringToChinese(group(g, 2)) + "月" + integerStringToChinese(group(g, 3)) + "日";
        };
        // The unit is spoken after the number though the sign is written before it: ¥3.50 becomes
        // 三点五元. The view is kept inside the transform, so it must refer to a literal.
        auto amount = [](std::string_view unit) {
            return [unit](Groups const& g) { return decimalToChinese(group(g, 1)) + std::string(unit); };
        };
        // Order matters. 2024/3/5 must be taken as a date before the fraction rule can claim
        // 2024/3, hours with minutes and seconds come before hours with minutes alone, and the
        // bare digit rule is last because it would break up all the others.
        Rule const table[] = {
            { R"((\d{4})年(\d{1,2})月(\d{1,2})[日号])", date },
            { R"((\d{4})年(\d{1,2})月)",
                [year](Groups const& g) { return year(g) + integerStringToChinese(group(g, 2)) + "月"; } },
            { R"((\d{4})[-/](\d{1,2})[-/](\d{1,2})\b)", date },
            { R"((\d{4})年)", year },
            { R"((\d{1,2}):(\d{2}):(\d{2}))",
                [](Groups const& g) {
                    return integerStringToChinese(group(g, 1)) + "点" + integerStringToChinese(group(g, 2)) + "分"
                        + integerStringToChinese(group(g, 3)) + "秒";
                } },
            { R"((\d{1,2}):(\d{2}))",
                [](Groups const& g) {
                    // 12:05 becomes 十二点五分, since "05" is parsed as 5.
                    return integerStringToChinese(group(g, 1)) + "点" + integerStringToChinese(group(g, 2)) + "分";
                } },
            { R"([¥￥](\d+(?:\.\d+)?))", amount("元") },
            { R"(\$(\d+(?:\.\d+)?))", amount("美元") },
            { R"(€(\d+(?:\.\d+)?))", amount("欧元") },
            { R"(£(\d+(?:\.\d+)?))", amount("英镑") },
            // "(?<!\d)": these three would otherwise retry a digit run from each of its digits, quadratic in its
            // length; a match of theirs can only start at a run's first digit anyway.
            { R"((?<!\d)(\d+(?:\.\d+)?)%)", [](Groups const& g) { return "百分之" + decimalToChinese(group(g, 1)); } },
            { R"((?<!\d)(\d+)/(\d+))",
                [](Groups const& g) {
                    // The denominator is spoken first: 3/4 becomes 四分之三.
                    return integerStringToChinese(group(g, 2)) + "分之" + integerStringToChinese(group(g, 1));
                } },
            { R"((?<!\d)\d+\.\d+)", [](Groups const& g) { return decimalToChinese(group(g, 0)); } },
            { R"(\d+)", [](Groups const& g) { return integerStringToChinese(group(g, 0)); } },
        };
        std::vector<std::pair<lumora::text::RegularExpression, Transform>> out;
        for (auto const& rule : table)
            out.emplace_back(compiled(rule.pattern), rule.transform);
        return out;
    }();
    return built;
}

} // namespace

std::string normalize(std::string_view text)
{
    // No pattern matches a line feed or looks across one, so the text is read in pieces cut after a line feed: the
    // same result, and a long text's working copies stay small enough to keep its cost per byte flat.
    constexpr std::size_t pieceSize = 64 * 1024;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    // Running the body at least once is harmless for empty text, which gives one empty piece.
    do {
        auto end = text.size();
        if (text.size() - at > pieceSize) {
            // The search starts a full piece size on, so a piece may be longer than that: with the
            // first such line feed at byte 70000, the piece ends at 70001. Without one, the rest
            // is taken whole.
            auto const lineFeed = text.find('\n', at + pieceSize);
            end = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
        }
        std::string piece(text.substr(at, end - at));
        for (auto const& [expression, transform] : rules())
            piece = replaced(expression, piece, transform);
        out += piece;
        at = end;
    } while (at < text.size());
    return out;
}

// Compiles the pattern on each call, unlike the built-in rules, and throws std::invalid_argument
// when it is malformed.
std::string replaceMatches(std::string_view pattern, std::string_view text, Transform const& transform)
{
    return replaced(compiled(pattern), text, transform);
}

// Reads character by character with no place values: "-1.5" gives 负一点五. Anything that is not a
// sign, point or single digit value is dropped.
std::string digitsToChinese(std::string_view text)
{
    std::string out;
    lumora::text::CharacterView const characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        if (character == "-") {
            out += "负";
            continue;
        }
        if (character == ".") {
            out += "点";
            continue;
        }
        auto const scalars = lumora::text::unicodeScalars(character);
        if (scalars.size() != 1)
            continue;
        auto const value = u_getNumericValue(static_cast<UChar32>(scalars.front()));
        // The lookup works by numeric value, so a full-width ３ counts as 3. Values such as ½ or 10
        // have no single digit word and are skipped.
        if (value != U_NO_NUMERIC_VALUE && value >= 0 && value <= 9 && value == std::floor(value))
            out += digitWords[static_cast<std::size_t>(value)];
    }
    return out;
}

// Text that does not parse, including a run of digits beyond the 64-bit range, comes back
// unchanged.
std::string integerStringToChinese(std::string_view text)
{
    auto const value = parsedInteger(text);
    return value ? integerToChinese(*value) : std::string(text);
}

std::string decimalToChinese(std::string_view text)
{
    auto const point = text.find('.');
    auto const integerPart = text.substr(0, point);
    auto const value = parsedInteger(integerPart);
    // An integer part that does not parse is read digit by digit instead, so a very long one still
    // becomes words.
    auto const words = value ? integerToChinese(*value) : digitsToChinese(integerPart);
    if (point == std::string_view::npos)
        return words;
    auto fraction = text.substr(point + 1);
    // Trailing zeros are silent but inner ones are kept: 3.050 gives 三点零五. One digit always
    // remains, so 3.00 is reduced to "0" and read as 三 alone.
    while (fraction.size() > 1 && fraction.ends_with('0'))
        fraction.remove_suffix(1);
    if (fraction.empty() || fraction == "0")
        return words;
    return words + "点" + digitsToChinese(fraction);
}

std::string integerToChinese(std::int64_t value)
{
    if (value == 0)
        return std::string(digitWords[0]);
    // The minimum has no positive counterpart in 64 bits, so negating it below would overflow.
    if (value == std::numeric_limits<std::int64_t>::min())
        return digitsToChinese(std::to_string(value));
    if (value < 0)
        return "负" + integerToChinese(-value);
    // Lowest section first: 10005 gives {5, 1}.
    std::vector<std::int64_t> sections;
    for (auto rest = value; rest > 0; rest /= 10000)
        sections.push_back(rest % 10000);
    // There is no unit for a fifth section, so values from 10^16 up are read digit by digit.
    if (sections.size() > sectionUnits.size())
        return digitsToChinese(std::to_string(value));
    std::string out;
    bool written = false;
    for (auto i = sections.size(); i-- > 0;) {
        auto const section = sections[i];
        if (section == 0)
            continue;
        // A section below 1000 after a written one has leading zeros, spoken as a single 零: 10005
        // becomes 一万零五. Zero sections are skipped above, so a longer gap still gives one 零.
        if (written && section < 1000)
            out += digitWords[0];
        out += sectionToChinese(section, !written);
        out += sectionUnits[i];
        written = true;
    }
    return out;
}

// Spells one section of 1 to 9999 without its unit; other values give an empty string.
std::string sectionToChinese(std::int64_t value, bool isLeading)
{
    if (value <= 0 || value > 9999)
        return {};
    auto const a = value / 1000;
    auto const b = value / 100 % 10;
    auto const c = value / 10 % 10;
    auto const d = value % 10;
    std::string out;
    if (value >= 1000)
        out += std::string(digitWords[static_cast<std::size_t>(a)]) + "千";
    if (b > 0)
        out += std::string(digitWords[static_cast<std::size_t>(b)]) + "百";
    else if (value >= 1000 && c > 0)
        out += digitWords[0];
    if (c > 0) {
        // A number that starts with ten omits the 一: 12 is 十二. Later sections keep it, so 100012
        // is 十万零一十二, as does 110, 一百一十.
        if (value < 100 && c == 1 && isLeading)
            out += "十";
        else
            out += std::string(digitWords[static_cast<std::size_t>(c)]) + "十";
    }
    if (d > 0) {
        // 205 becomes 二百零五. Below 100 a missing ten needs no 零 here, because integerToChinese
        // writes the one between sections.
        if (c == 0 && value >= 100)
            out += digitWords[0];
        out += digitWords[static_cast<std::size_t>(d)];
    }
    return out;
}

} // namespace velquor::MandarinNumberNormalizer
