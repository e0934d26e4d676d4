/*
 * Cuts long text into chunks and turns each text into the fixed-length id row and mask that the
 * models read. The chunker tries ever finer boundaries, going from paragraphs to sentences,
 * clauses and words only where a piece is still over the limit. The processor normalises a text,
 * wraps it in language tags and looks up one id per Unicode scalar. The patterns are compiled once
 * and shared between calls, and where one can't be compiled the code goes on without that split or
 * clean-up.
 */
#include "engine/tts/supertonic3/Supertonic3TextProcessing.hpp"

#include "engine/tts/supertonic3/Supertonic3Types.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velquor {
namespace {

using lumora::text::graphemeCount;
using lumora::text::RegularExpression;
using lumora::text::trimmingWhitespaceAndNewlines;

// A pattern the engine rejects yields nothing instead of an exception, and each user has its own
// fallback: the splitters return their input whole, and preprocess skips the step.
std::optional<RegularExpression> compiledChunkPattern(std::string_view patternOrNone)
{
    try {
        return RegularExpression::create(patternOrNone);
    } catch (lumora::text::TextError const&) {
        return std::nullopt;
    }
}

// The pointer aims into the optional passed in, so that object must outlive it; the callers below
// pass function-local statics, which last for the rest of the program.
RegularExpression const* patternOrNone(std::optional<RegularExpression> const& expression)
{
    return expression ? &*expression : nullptr;
}

RegularExpression const* paragraphBreakPattern()
{
    // The middle part takes in further newlines as well, so several blank lines in a row, or one
    // holding just spaces, make a single break.
    static auto const expression = compiledChunkPattern("\\n\\s*\\n");
    return patternOrNone(expression);
}

RegularExpression const* sentenceEndPattern()
{
    // Whitespace must follow the mark, so "3.14" isn't split and a mark that ends the text is no
    // match; splitSentences picks up that tail itself.
    static auto const expression = compiledChunkPattern("([.!?])\\s+");
    return patternOrNone(expression);
}

RegularExpression const* whitespaceRunPattern()
{
    static auto const expression = compiledChunkPattern("\\s+");
    return patternOrNone(expression);
}

RegularExpression const* closingCharacterPattern()
{
    // Any one of these as the last character counts as an ending, commas and closing brackets
    // included, and preprocess then adds no period.
    static auto const expression
        = compiledChunkPattern("[.!?;:,'\"\u201C\u201D\u2018\u2019)\\]}\u2026\u3002\u300D\u300F\u3011"
                               "\u3009\u300B\u203A\u00BB]$");
    return patternOrNone(expression);
}

// Compared with their final period and in this exact case; splitSentences doesn't cut after them.
constexpr std::array<std::string_view, 21> abbreviations { "Dr.", "Mr.", "Mrs.", "Ms.", "Prof.", "Sr.", "Jr.", "St.",
    "Ave.", "Rd.", "Blvd.", "Dept.", "Inc.", "Ltd.", "Co.", "Corp.", "etc.", "vs.", "i.e.", "e.g.", "Ph.D." };

// Counts what a reader sees as characters: a letter with a separate combining accent is one here
// but two scalars in the id row. Signed, to compare with limits that may be negative.
std::int64_t chunkCharacterCount(std::string_view text) { return static_cast<std::int64_t>(graphemeCount(text)); }

// Leaves line breaks in place, unlike the library trim used elsewhere here; blank input gives an
// empty string.
std::string trimmedOfSpacesAndTabs(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    auto const last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The greedy scheme the three packers share; `finer` takes a unit longer than the limit (none: kept whole).
template <typename Finer>
void packUnits(std::vector<std::string> const& units, std::int64_t maxLength, std::string_view joiner,
    std::vector<std::string>& output, Finer finer)
{
    // Joins units for as long as they fit. With a limit of 10 and a one-character joiner, units of
    // 4, 5 and 3 characters give 4 + 5 + 1 = 10, which fits, then 10 + 3 + 1 = 14, which doesn't,
    // so the third starts a new chunk.
    std::string current;
    auto const joinerLength = chunkCharacterCount(joiner);
    for (auto const& unit : units) {
        auto const length = chunkCharacterCount(unit);
        // Decided at compile time because a null `finer` can't be called; such a packer has no
        // branch for long units.
        if constexpr (!std::is_same_v<Finer, std::nullptr_t>) {
            if (length > maxLength) {
                // What was gathered so far goes out before the long unit is broken up, or the
                // chunks would leave their text order.
                auto flushed = trimmingWhitespaceAndNewlines(current);
                if (!flushed.empty()) {
                    output.push_back(std::move(flushed));
                }
                current.clear();
                finer(unit, maxLength, output);
                continue;
            }
        }
        // The second test stops an empty chunk from being pushed when the first unit is already
        // over the limit by itself.
        if (chunkCharacterCount(current) + length + joinerLength > maxLength && !current.empty()) {
            output.push_back(std::exchange(current, unit));
        } else if (!current.empty()) {
            current += joiner;
            current += unit;
        } else {
            current = unit;
        }
    }
    auto rest = trimmingWhitespaceAndNewlines(current);
    if (!rest.empty()) {
        output.push_back(std::move(rest));
    }
}

// Returns the text between matches, empty pieces included, such as the one before a leading
// separator; callers drop those they don't want. The matches must come in ascending order, since
// each piece starts where the last match ended.
std::vector<std::string> splitAtMatches(std::string_view text, RegularExpression const* separator)
{
    std::vector<std::string> pieces;
    if (separator == nullptr) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    for (auto const& match : separator->matches(text)) {
        pieces.emplace_back(text.substr(start, match.range.begin - start));
        start = match.range.end;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// The last level of splitting: runs of whitespace become single spaces, and a word over the limit
// is sent out as it is.
void packWords(std::string const& clause, std::int64_t maxLength, std::vector<std::string>& output)
{
    std::vector<std::string> words;
    for (auto& word : splitAtMatches(clause, whitespaceRunPattern())) {
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
    }
    packUnits(words, maxLength, " ", output, nullptr);
}

// Commas are removed by the split and put back by the ", " joiner, so "a,b" comes out as "a, b";
// where a chunk ends between two clauses, the comma is not restored.
void packClauses(std::string const& sentence, std::int64_t maxLength, std::vector<std::string>& output)
{
    std::vector<std::string> clauses;
    std::size_t start = 0;
    while (start <= sentence.size()) {
        // With no comma left the position is clamped to the end, so the final clause is taken and
        // `start` then passes the size, which ends the loop.
        auto const comma = std::min(sentence.find(',', start), sentence.size());
        auto clause = trimmingWhitespaceAndNewlines(std::string_view(sentence).substr(start, comma - start));
        if (!clause.empty()) {
            clauses.push_back(std::move(clause));
        }
        start = comma + 1;
    }
    packUnits(clauses, maxLength, ", ", output, packWords);
}

// Sentences keep their end marks, as splitSentences leaves those in the pieces; the whitespace
// between them becomes one space.
void packSentences(std::string const& paragraph, std::int64_t maxLength, std::vector<std::string>& output)
{
    std::vector<std::string> sentences;
    for (auto const& piece : Supertonic3TextChunker::splitSentences(paragraph)) {
        auto sentence = trimmingWhitespaceAndNewlines(piece);
        if (!sentence.empty()) {
            sentences.push_back(std::move(sentence));
        }
    }
    packUnits(sentences, maxLength, " ", output, packClauses);
}

// One pass from left to right that doesn't look again at what it wrote: replacing "''" by "'"
// turns three quotes into two, not one. `from` must not be empty, because the search would then
// never advance.
void replaceEvery(std::string& text, std::string_view from, std::string_view to)
{
    std::string result;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        result.append(text, start, at - start);
        result += to;
        start = at + from.size();
    }
    // A match always moves `start` past zero, so zero means nothing was found and the text stays
    // untouched.
    if (start == 0) {
        return;
    }
    result.append(text, start);
    text = std::move(result);
}

// Encodes by size into one to four bytes, six payload bits in each byte after the first. U+20AC
// falls in the three-byte case and becomes E2 82 AC. Expects a valid scalar and checks nothing.
void appendScalarUtf8(std::string& out, char32_t scalar)
{
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// Both ends of each range are included. The last one holds the regional indicators, pairs of which
// form flags.
constexpr std::array<std::pair<char32_t, char32_t>, 8> emojiRanges { { { 0x1F680, 0x1F6FF }, { 0x1F700, 0x1F7FF },
    { 0x1F800, 0x1F9FF }, { 0x1FA00, 0x1FAFF }, { 0x2600, 0x26FF }, { 0x1F300, 0x1F64F }, { 0x2700, 0x27BF },
    { 0x1F1E6, 0x1F1FF } } };

// Applied in table order. Replacing by a space instead of nothing keeps words apart, so "a/b"
// becomes "a b"; surplus spaces are merged later in preprocess.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> characterReplacements { {
    { "\u2013", "-" },
    { "\u2011", "-" },
    { "\u2014", "-" },
    { "_", " " },
    { "\u201C", "\"" },
    { "\u201D", "\"" },
    { "\u2018", "'" },
    { "\u2019", "'" },
    { "\u00B4", "'" },
    { "`", "'" },
    { "[", " " },
    { "]", " " },
    { "|", " " },
    { "/", " " },
    { "#", " " },
    { "\u2192", " " },
    { "\u2190", " " },
} };

constexpr std::array<std::string_view, 5> removedSymbols { "\u2665", "\u2606", "\u2661", "\u00A9", "\\" };

// The comma is part of the match, so "e.g." without one stays as it is. Surrounding spaces keep
// words apart: "a@b" becomes "a at b".
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> wordReplacements { {
    { "@", " at " },
    { "e.g.,", "for example, " },
    { "i.e.,", "that is, " },
} };

// Each entry is a space and a mark; preprocess replaces it by its second character, turning "Hi !"
// into "Hi!".
constexpr std::array<std::string_view, 7> spacedMarks { " ,", " .", " !", " ?", " ;", " :", " '" };

constexpr std::array<std::string_view, 3> doubledMarks { "\"\"", "''", "``" };

} // namespace

namespace Supertonic3TextChunker {

// Paragraphs are never merged, so two short ones give two chunks even if both would fit in one.
// Blank text gives an empty list.
std::vector<std::string> chunk(std::string_view text, std::int64_t maxLength)
{
    std::vector<std::string> chunks;
    auto const trimmed = trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return chunks;
    }
    for (auto const& piece : splitParagraphs(trimmed)) {
        auto paragraph = trimmingWhitespaceAndNewlines(piece);
        if (paragraph.empty()) {
            continue;
        }
        if (chunkCharacterCount(paragraph) <= maxLength) {
            chunks.push_back(std::move(paragraph));
        } else {
            packSentences(paragraph, maxLength, chunks);
        }
    }
    return chunks;
}

std::vector<std::string> splitParagraphs(std::string_view text)
{
    auto pieces = splitAtMatches(text, paragraphBreakPattern());
    // Text ending in a blank line leaves an empty last piece, which is dropped, but a lone empty
    // piece stays so the result has at least one element.
    if (pieces.size() > 1 && pieces.back().empty()) {
        pieces.pop_back();
    }
    return pieces;
}

// "Dr. Lee left. He ran." matches first after "Dr.", which is skipped, then after "left.", which
// yields "Dr. Lee left. " with its space; the rest, "He ran.", is the tail. The pieces joined
// together give back the input.
std::vector<std::string> splitSentences(std::string_view paragraph)
{
    auto const* expression = sentenceEndPattern();
    std::vector<std::string> pieces;
    if (expression == nullptr) {
        return { std::string(paragraph) };
    }
    std::size_t start = 0;
    for (auto const& match : expression->matches(paragraph)) {
        // One byte is enough, as the pattern's three marks are all ASCII.
        auto const mark = paragraph.substr(match.range.begin, 1);
        auto const candidate
            = trimmedOfSpacesAndTabs(paragraph.substr(start, match.range.begin - start)) + std::string(mark);
        if (std::any_of(abbreviations.begin(), abbreviations.end(),
                [&](std::string_view abbreviation) { return candidate.ends_with(abbreviation); })) {
            // `start` stays where it was, so the text up to the abbreviation becomes part of the
            // next sentence.
            continue;
        }
        pieces.emplace_back(paragraph.substr(start, match.range.end - start));
        start = match.range.end;
    }
    if (start < paragraph.size()) {
        pieces.emplace_back(paragraph.substr(start));
    }
    if (pieces.empty()) {
        pieces.emplace_back(paragraph);
    }
    return pieces;
}

} // namespace Supertonic3TextChunker

std::string Supertonic3UnicodeProcessor::removeEmoji(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (auto const scalar : lumora::text::unicodeScalars(text)) {
        if (std::none_of(emojiRanges.begin(), emojiRanges.end(),
                [&](auto const& range) { return scalar >= range.first && scalar <= range.second; })) {
            appendScalarUtf8(kept, scalar);
        }
    }
    return kept;
}

std::string Supertonic3UnicodeProcessor::preprocess(std::string_view input, std::string const& language)
{
    if (!Supertonic3Constants::isAvailable(language)) {
        throw Supertonic3Error::unsupportedLanguage(language);
    }
    // Decomposition comes first so that the emoji ranges and the tables below work on the
    // decomposed form; accents split off here count as scalars of their own in `process`.
    auto text = removeEmoji(lumora::text::nfkd(input));
    for (auto const& [from, to] : characterReplacements) {
        replaceEvery(text, from, to);
    }
    for (auto const symbol : removedSymbols) {
        replaceEvery(text, symbol, "");
    }
    for (auto const& [from, to] : wordReplacements) {
        replaceEvery(text, from, to);
    }
    for (auto const mark : spacedMarks) {
        replaceEvery(text, mark, mark.substr(1));
    }
    for (auto const doubled : doubledMarks) {
        // Repeats because one pass only shortens a run of marks. Every pass shrinks the text, so
        // the loop ends.
        while (text.find(doubled) != std::string::npos) {
            replaceEvery(text, doubled, doubled.substr(1));
        }
    }
    // Comes after the replacements, which add spaces of their own.
    if (auto const* expression = whitespaceRunPattern()) {
        text = expression->replacingMatches(text, " ");
    }
    text = trimmingWhitespaceAndNewlines(text);
    auto const* closing = closingCharacterPattern();
    // "Hello world" gains a period, "Wait," doesn't, and empty text stays empty between its tags.
    if (!text.empty() && closing != nullptr && !closing->firstMatch(text)) {
        text += '.';
    }
    // The tags go on last: the table above turns "/" into a space, which would spoil the closing
    // tag.
    return "<" + language + ">" + text + "</" + language + ">";
}

// Fills one flat, row-major block. Lengths are clamped to the row, so a length of 5 with a maximum
// of 3 gives three ones and can't spill into the next row.
std::vector<float> Supertonic3UnicodeProcessor::textMask(
    std::vector<std::int64_t> const& lengths, std::int64_t maxLength)
{
    std::vector<float> mask(lengths.size() * static_cast<std::size_t>(std::max<std::int64_t>(maxLength, 0)), 0.0F);
    for (std::size_t row = 0; row < lengths.size(); ++row) {
        auto const filled = std::clamp<std::int64_t>(lengths[row], 0, maxLength);
        std::fill_n(
            mask.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(maxLength)), filled, 1.0F);
    }
    return mask;
}

Supertonic3UnicodeProcessor::Result Supertonic3UnicodeProcessor::process(
    std::vector<std::string> const& texts, std::vector<std::string> const& languages) const
{
    if (texts.size() != languages.size()) {
        throw std::invalid_argument("Supertonic3UnicodeProcessor: texts and languages differ in length");
    }
    std::vector<std::string> tagged;
    tagged.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // All texts are preprocessed before the first row is built, so an unsupported language
        // throws with no partial work done.
        tagged.push_back(preprocess(texts[i], languages[i]));
    }
    constexpr auto rowLength = Supertonic3Constants::textTFixed;
    Result result;
    for (auto const& text : tagged) {
        auto const scalars = lumora::text::unicodeScalars(text);
        // Scalars past the row length are cut, and the language tags count towards it, so a chunk
        // must leave room for them.
        auto const length = std::min<std::int64_t>(static_cast<std::int64_t>(scalars.size()), rowLength);
        std::vector<std::int64_t> row(rowLength, 0);
        for (std::int64_t j = 0; j < length; ++j) {
            auto const value = static_cast<std::size_t>(scalars[static_cast<std::size_t>(j)]);
            // A scalar past the table gets -1 but still counts as text in the mask.
            row[static_cast<std::size_t>(j)] = value < indexer_.size() ? indexer_[value] : -1;
        }
        result.textIds.push_back(std::move(row));
        result.textMask.push_back(textMask({ length }, rowLength));
    }
    return result;
}

} // namespace velquor
