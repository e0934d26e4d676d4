/*
 * Searches and rewrites UTF-8 text with an ICU regular expression. The pattern is compiled once at
 * creation; each call then converts its text to UTF-16 and makes its own matcher, so no search
 * state outlives a call. Methods that answer ranges use a conversion that also maps UTF-16
 * positions to byte offsets, while counting, whole matching and replacing do without that map. The
 * two escaping helpers prepare literal text for use in a pattern or in a replacement template.
 */
#include "platform/text/RegularExpression.hpp"

#include <unicode/regex.h>

#include "platform/text/TextError.hpp"
#include "platform/text/detail/Icu.hpp"

namespace lumora::text {

namespace {

using detail::check;
using detail::MappedUnicode;
using detail::toMappedUnicode;
using detail::toUnicode;
using detail::toUtf8;

// The matcher refers to `text` and does not copy it, so the string must outlive the matcher and
// stay unchanged. Callers therefore keep it in a local variable, never a temporary.
std::unique_ptr<icu::RegexMatcher> matcherFor(icu::RegexPattern const& pattern, icu::UnicodeString const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    check(status, "expression régulière");
    return matcher;
}

// ICU's indices count UTF-16 units and the end is exclusive. In "é!" the "!" spans units 1 to 2
// but bytes 2 to 3. A match can end with the text, so the map needs an entry for that position
// too.
TextRange rangeOf(MappedUnicode const& mapped, int32_t start, int32_t end)
{
    return { mapped.byteOffsets[static_cast<std::size_t>(start)], mapped.byteOffsets[static_cast<std::size_t>(end)] };
}

// Call only after a find that succeeded. Group 1 of the pattern lands at index 0 of `groups`,
// since the whole match is kept apart in `range`.
RegularExpression::Match currentMatch(icu::RegexMatcher& matcher, MappedUnicode const& mapped)
{
    UErrorCode status = U_ZERO_ERROR;
    RegularExpression::Match match;
    match.range = rangeOf(mapped, matcher.start(status), matcher.end(status));
    for (int32_t group = 1; group <= matcher.groupCount(); ++group) {
        auto const start = matcher.start(group, status);
        auto const end = matcher.end(group, status);
        // ICU gives -1 for a group that took no part in the match, as the second one in (a)|(b)
        // when "a" matched. An empty entry keeps the later groups at their own index.
        match.groups.push_back(start < 0 ? std::nullopt : std::optional(rangeOf(mapped, start, end)));
    }
    check(status, "expression régulière");
    return match;
}

bool isAsciiPunctuation(char c)
{
    // Compared as unsigned, so the bytes of multi-byte UTF-8 characters, 0x80 and above, do not
    // count as punctuation. Space and control characters fall outside the range as well.
    auto const byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z');
}

} // namespace

RegularExpression::RegularExpression(std::string source, std::shared_ptr<icu::RegexPattern const> compiled)
    : source_(std::move(source))
    , compiled_(std::move(compiled))
{
}

RegularExpression RegularExpression::create(std::string_view pattern, Matching matching)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    uint32_t const flags = matching == Matching::caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::shared_ptr<icu::RegexPattern const> compiled(
        icu::RegexPattern::compile(toUnicode(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        // The error holds the pattern as given and ICU's name for the failure.
        throw TextError(TextError::Kind::invalidPattern, std::string(pattern), u_errorName(status));
    }
    return RegularExpression(std::string(pattern), std::move(compiled));
}

std::string RegularExpression::escapedPattern(std::string_view literal)
{
    // A backslash before any ASCII punctuation makes it literal in ICU; letters and digits must stay bare.
    std::string escaped;
    // Room for the worst case, where each byte needs a backslash: "a+b" becomes "a\+b", and "++"
    // doubles in length.
    escaped.reserve(literal.size() * 2);
    for (char const c : literal) {
        if (isAsciiPunctuation(c)) {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

std::string RegularExpression::escapedTemplate(std::string_view literal)
{
    std::string escaped;
    escaped.reserve(literal.size() * 2);
    for (char const c : literal) {
        // Only these two have a meaning in an ICU template: unescaped, the "$5" of a price would
        // be read as capture group 5.
        if (c == '\\' || c == '$') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

std::vector<RegularExpression::Match> RegularExpression::matches(std::string_view text) const
{
    auto const mapped = toMappedUnicode(text);
    auto matcher = matcherFor(*compiled_, mapped.text);
    std::vector<Match> found;
    // An empty match, such as x* gives between other letters, cannot hold the loop in place: ICU's
    // find moves on after it.
    while (matcher->find()) {
        found.push_back(currentMatch(*matcher, mapped));
    }
    return found;
}

std::size_t RegularExpression::numberOfMatches(std::string_view text) const
{
    auto const unicode = toUnicode(text);
    auto matcher = matcherFor(*compiled_, unicode);
    std::size_t count = 0;
    while (matcher->find()) {
        ++count;
    }
    return count;
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(std::string_view text) const
{
    auto const mapped = toMappedUnicode(text);
    auto matcher = matcherFor(*compiled_, mapped.text);
    if (!matcher->find()) {
        return std::nullopt;
    }
    return currentMatch(*matcher, mapped);
}

bool RegularExpression::matchesWhole(std::string_view text) const
{
    auto const unicode = toUnicode(text);
    auto matcher = matcherFor(*compiled_, unicode);
    UErrorCode status = U_ZERO_ERROR;
    // This asks for a match of the whole text and is not the same as a first match that happens to
    // cover it: a|ab finds just "a" in "ab", yet matches "ab" as a whole by trying the second
    // branch.
    bool const whole = matcher->matches(status);
    check(status, "expression régulière");
    return whole;
}

std::string RegularExpression::replacingMatches(std::string_view text, std::string_view replacementTemplate) const
{
    int32_t substitutions = 0;
    auto const unicode = toUnicode(text, &substitutions);
    auto matcher = matcherFor(*compiled_, unicode);
    auto const replacement = toUnicode(replacementTemplate);
    UErrorCode status = U_ZERO_ERROR;
    // replaceAll stops quietly where a search fails (its backtracking stack full on a long text) and returns the
    // rest unchanged; searching with a status reports it.
    bool found = matcher->find(status) && U_SUCCESS(status);
    check(status, "expression régulière");
    // When the conversion made substitutions, the text goes on even without a match: the loop is
    // skipped, appendTail copies everything, and the caller gets the converted text.
    if (!found && substitutions == 0) {
        // Well-formed UTF-8 comes back from UTF-16 as it went: no copy of the text and its conversion back, which
        // on a long line were most of a search without a match and pushed its buffers out of the cache.
        return std::string(text);
    }
    // Room for the text as it stands: growing by appends copied the result again at each step.
    icu::UnicodeString replaced(unicode.length(), 0, 0);
    while (found) {
        // Appends the text since the previous match, then the filled-in template. With \d and
        // "<$0>", "a1b2c" grows to "a<1>" and then "a<1>b<2>"; the tail adds "c".
        matcher->appendReplacement(replaced, replacement, status);
        if (U_FAILURE(status)) {
            // A failure here is reported with the template, for instance one that names group 3 of
            // a pattern with two groups.
            throw TextError(TextError::Kind::invalidPattern, std::string(replacementTemplate), u_errorName(status));
        }
        found = matcher->find(status) && U_SUCCESS(status);
    }
    // A failed search ends the loop just as running out of matches does; only the status tells
    // them apart, so it is checked before the tail is added.
    check(status, "expression régulière");
    matcher->appendTail(replaced);
    return toUtf8(replaced);
}

} // namespace lumora::text
