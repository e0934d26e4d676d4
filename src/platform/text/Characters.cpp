#include "platform/text/Characters.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/text/detail/Icu.hpp"

namespace lumora::text {

namespace {

using detail::check;
using detail::toMappedUnicode;

// Break iterators are costly to create and not thread-safe: one per thread.
icu::BreakIterator& sharedCharacterBreaks()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "découpage en caractères");
    }
    return *iterator;
}

// Calls `visit` with each scalar of the text (U+FFFD for an ill-formed sequence) until it answers false.
template <typename Visit>
bool everyScalar(std::string_view text, Visit visit)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    auto const length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (!visit(c < 0 ? 0xFFFD : c)) {
            return false;
        }
    }
    return true;
}

UChar32 firstScalar(std::string_view text)
{
    if (text.empty()) {
        return -1;
    }
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, static_cast<int32_t>(text.size()), c);
    return c < 0 ? 0xFFFD : c;
}

} // namespace

namespace {

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Appends the boundaries strictly inside text[begin, end) as ICU finds them.
void appendIcuBoundaries(std::string_view text, std::size_t begin, std::size_t end, std::vector<std::size_t>& out)
{
    auto const mapped = toMappedUnicode(text.substr(begin, end - begin));
    auto& breaks = sharedCharacterBreaks();
    breaks.setText(mapped.text);
    for (int32_t at = breaks.next(); at != icu::BreakIterator::DONE; at = breaks.next()) {
        auto const offset = begin + mapped.byteOffsets[static_cast<std::size_t>(at)];
        if (offset < end) {
            out.push_back(offset);
        }
    }
}

// Every scalar two-byte UTF-8 from U+0080 to U+02FF: the C1 controls, Latin-1 and the Latin extensions, whose
// characters are controls or plain ones, never a mark, joiner or prefix.
bool isSimpleLatinRun(std::string_view run)
{
    if (run.size() % 2 != 0) {
        return false;
    }
    for (std::size_t at = 0; at < run.size(); at += 2) {
        auto const lead = static_cast<unsigned char>(run[at]);
        auto const trail = static_cast<unsigned char>(run[at + 1]);
        if (lead < 0xC2 || lead > 0xCB || trail < 0x80 || trail > 0xBF) {
            return false;
        }
    }
    return true;
}

// Two ASCII characters other than CR LF always have a boundary between them, and every rule that could join
// characters across it needs a character that is not ASCII on one side: the boundaries on either side of such a pair
// are those of the whole text.
bool isBoundaryPairAt(std::string_view text, std::size_t at)
{
    return at > 0 && at < text.size() && isAsciiByte(text[at - 1]) && isAsciiByte(text[at])
        && !(text[at - 1] == '\r' && text[at] == '\n');
}

} // namespace

std::vector<std::size_t> characterBoundaries(std::string_view text)
{
    // Between two ASCII characters there is always a boundary, except inside CR LF; ICU only sees each run of
    // other characters with the ASCII character on either side, which is all the context a boundary there needs.
    std::vector<std::size_t> boundaries;
    boundaries.reserve(text.size() + 1);
    std::size_t i = 0;
    while (i < text.size()) {
        if (isAsciiByte(text[i])) {
            if (!(i > 0 && text[i] == '\n' && text[i - 1] == '\r')) {
                boundaries.push_back(i);
            }
            ++i;
            continue;
        }
        auto runEnd = i;
        while (runEnd < text.size() && !isAsciiByte(text[runEnd])) {
            ++runEnd;
        }
        auto const begin = i > 0 ? i - 1 : i;
        auto const end = runEnd < text.size() ? runEnd + 1 : runEnd;
        if (begin == i) {
            boundaries.push_back(i);
        }
        if (isSimpleLatinRun(text.substr(i, runEnd - i))) {
            // Latin letters and signs (U+0080 to U+02FF) neither join nor are joined: each stands alone.
            for (auto at = begin == i ? i + 2 : i; at < runEnd; at += 2) {
                boundaries.push_back(at);
            }
            if (runEnd < text.size()) {
                boundaries.push_back(runEnd);
            }
        } else {
            appendIcuBoundaries(text, begin, end, boundaries);
        }
        i = end;
    }
    boundaries.push_back(text.size());
    return boundaries;
}

std::string_view firstCharacter(std::string_view text)
{
    std::size_t cut = 1;
    while (cut < text.size() && !isBoundaryPairAt(text, cut)) {
        ++cut;
    }
    auto const head = text.substr(0, cut);
    auto const boundaries = characterBoundaries(head);
    return boundaries.size() < 2 ? std::string_view {} : head.substr(0, boundaries[1]);
}

std::string_view lastCharacter(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    std::size_t cut = text.size() - 1;
    while (cut > 0 && !isBoundaryPairAt(text, cut)) {
        --cut;
    }
    auto const tail = text.substr(cut);
    auto const boundaries = characterBoundaries(tail);
    auto const start = boundaries[boundaries.size() - 2];
    return tail.substr(start);
}

CharacterView::CharacterView(std::string_view text)
    : text_(text)
    , boundaries_(characterBoundaries(text))
{
}

bool isWordScalar(char32_t scalar)
{
    if (scalar == U'_' || scalar == U'-' || scalar == U'\'' || scalar == U'\u2019') {
        return true;
    }
    auto const mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isWordCharacter(std::string_view character)
{
    return !character.empty()
        && everyScalar(character, [](UChar32 c) { return isWordScalar(static_cast<char32_t>(c)); });
}

bool isLetter(std::string_view character)
{
    auto const c = firstScalar(character);
    return c >= 0 && (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}

bool isNumber(std::string_view character)
{
    auto const c = firstScalar(character);
    return c >= 0 && (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

bool isUppercaseLetter(std::string_view character)
{
    auto const c = firstScalar(character);
    return c >= 0 && u_isUUppercase(c);
}

bool isWhitespace(std::string_view character)
{
    return !character.empty() && everyScalar(character, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::vector<TextRange> wordRuns(std::string_view text)
{
    std::vector<TextRange> runs;
    auto const boundaries = characterBoundaries(text);
    constexpr auto outside = std::string_view::npos; // no run under way
    std::size_t start = outside;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        bool const word = isWordCharacter(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
        if (word && start == outside) {
            start = boundaries[i];
        } else if (!word && start != outside) {
            runs.push_back({ start, boundaries[i] });
            start = outside;
        }
    }
    if (start != outside) {
        runs.push_back({ start, text.size() });
    }
    return runs;
}

} // namespace lumora::text
