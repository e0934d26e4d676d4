/*
 * Cuts a text into chunks that aim to stay within a token limit, and prepares chunks and token
 * embeddings for the model. chunkText normalises the text, splits it into sentences, splits
 * sentences that are too long at clause breaks and then at words, and finally merges neighbours
 * again while they fit. Each chunk carries a flag telling whether it continues a sentence;
 * prepareChunkText reads that flag to choose between light cleaning and full sentence dressing.
 * Limits are checked by encoding the candidate text itself. The functions keep no state between
 * calls apart from the constant abbreviation sets.
 */
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/pocket/PocketTtsConstants.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>

namespace velquor::PocketTtsSynthesizer {
namespace {

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string is found at every position and
// the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string normalizeTypography(std::string_view text, PocketTtsLanguage language)
{
    auto result = lumora::text::trimmingWhitespaceAndNewlines(text);
    replaceAll(result, "\u2018", "'");
    replaceAll(result, "\u2019", "'");
    replaceAll(result, "\u201C", "\"");
    replaceAll(result, "\u201D", "\"");
    // Guillemets become plain quotes. The no-break spaces French puts before "!" or inside numbers
    // become ordinary spaces, which matters because words are split at the ASCII space alone.
    if (language == PocketTtsLanguage::french24L) {
        replaceAll(result, "\u00AB", "\"");
        replaceAll(result, "\u00BB", "\"");
        replaceAll(result, "\u00A0", " ");
        replaceAll(result, "\u202F", " ");
    }
    return result;
}

bool isBlankScalar(char32_t scalar) { return scalar == U'\t' || lumora::text::isSpaceSeparatorScalar(scalar); }

// Trimmed of white space other than newlines: space separators and the tab.
std::string trimBlanks(std::string_view text)
{
    auto const characters = lumora::text::CharacterView(text);
    auto const blank = [](std::string_view character) {
        auto const scalars = lumora::text::unicodeScalars(character);
        // A character counts as blank only if all its scalars are blank, so a space that carries a
        // combining mark is kept. Newlines are not blank here and stay at the edges.
        return std::ranges::all_of(scalars, isBlankScalar);
    };
    std::size_t from = 0;
    std::size_t to = characters.count();
    while (from < to && blank(characters[from])) {
        ++from;
    }
    while (to > from && blank(characters[to - 1])) {
        --to;
    }
    return std::string(characters.slice(from, to));
}

// Runs of spaces give no empty words: "a  b" yields "a" and "b". Only the ASCII space separates,
// so "a\nb" is one word until prepareChunkText has turned the newline into a space.
std::vector<std::string> spaceSeparatedWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            words.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

std::string joined(std::vector<std::string> const& words, std::size_t from, std::size_t to)
{
    std::string text;
    for (auto index = from; index < to; ++index) {
        if (!text.empty()) {
            text += ' ';
        }
        text += words[index];
    }
    return text;
}

std::size_t wordCount(std::string_view text) { return spaceSeparatedWords(text).size(); }

// Callers pass the complete candidate text and do not add up counts of its parts, because
// SentencePiece may tokenise joined text differently from the pieces alone.
int tokenCount(SentencePieceTokenizer const& tokenizer, std::string_view text)
{
    return int(tokenizer.encode(text).size());
}

// The last word before a final ".", split at spaces only; the whole remainder when it holds no word.
std::string wordBeforeFullStop(std::string_view sentence)
{
    auto trimmed = trimBlanks(sentence);
    // Needs a sentence that ends in "."; the trim cannot remove it, so the string is not empty
    // here. splitIntoSentences calls this only when the character just appended is a full stop.
    trimmed.pop_back(); // the "."
    auto const space = trimmed.rfind(' ');
    return space == std::string::npos ? trimmed : trimmed.substr(space + 1);
}

// Recognises initials, so that "J. Smith" is not cut after "J.".
bool isOneUppercaseCharacter(std::string_view word)
{
    return lumora::text::graphemeCount(word) == 1 && lumora::text::isUppercaseLetter(word);
}

// Walks the characters of a text; `endsAfter(characters, index, current)` tells whether the piece built so far ends
// after the character at `index`. Pieces are trimmed of blanks and kept when not empty.
template <typename EndsAfter>
std::vector<std::string> splitAfter(std::string_view text, EndsAfter const& endsAfter)
{
    lumora::text::CharacterView const characters(text);
    std::vector<std::string> pieces;
    std::string current;
    auto const end = [&] {
        // The blank that followed the previous piece's punctuation leads this one, and the trim
        // removes it.
        auto piece = trimBlanks(current);
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
        current.clear();
    };
    for (std::size_t index = 0; index < characters.count(); ++index) {
        // Appended before the test, so `current` already ends in the character the predicate
        // judges.
        current += characters[index];
        if (endsAfter(characters, index, current)) {
            end();
        }
    }
    // Text after the last break, such as a sentence without final punctuation, still becomes a
    // piece.
    end();
    return pieces;
}

} // namespace

AbbreviationSet const& englishAbbreviations()
{
    // Entries are lower case and without the full stop, because the lookup lowercases the word and
    // has already removed its ".". An entry written "Dr." would not match.
    static AbbreviationSet const set { "dr", "mr", "mrs", "ms", "prof", "sr", "jr", "st", "vs", "etc", "inc", "ltd",
        "co", "corp", "dept", "univ", "govt", "approx", "avg", "est", "gen", "gov", "hon", "sgt", "cpl", "pvt", "capt",
        "lt", "col", "maj", "cmdr", "adm", "rev", "sen", "rep" };
    return set;
}

AbbreviationSet const& frenchAbbreviations()
{
    static AbbreviationSet const set { "m", "mm", "mme", "mmes", "mlle", "mlles", "mtre", "mtres", "dr", "drs", "pr",
        "prs", "me", "mes", "st", "ste", "sts", "stes", "etc", "cf", "ibid", "op", "cit", "ndlr", "nb", "p", "pp",
        "vol", "chap", "tome", "fig", "av", "bd", "bld", "rte", "no", "nos" };
    return set;
}

std::vector<std::string> splitIntoSentences(std::string_view text, PocketTtsLanguage language)
{
    auto const& abbreviations
        = language == PocketTtsLanguage::french24L ? frenchAbbreviations() : englishAbbreviations();
    // For "Dr. Smith paid 3.50 euros. He left." the first stop follows an abbreviation and the
    // second precedes a digit, so neither ends a sentence. The stop after "euros" does, giving two
    // sentences.
    return splitAfter(
        text, [&](lumora::text::CharacterView const& characters, std::size_t index, std::string const& current) {
            auto const character = characters[index];
            if (character == "!" || character == "?") {
                return true;
            }
            if (character != ".") {
                return false;
            }
            auto const word = wordBeforeFullStop(current);
            bool const abbreviation = abbreviations.contains(lumora::text::lowercased(word));
            // Looks at the directly following character only, so in "It was 3. 5 came" the space
            // lets the sentence end after "3.".
            bool const decimalPoint = index + 1 < characters.count() && lumora::text::isNumber(characters[index + 1]);
            return !abbreviation && !isOneUppercaseCharacter(word) && !decimalPoint;
        });
}

std::vector<std::string> splitAtClauseBreaks(std::string_view text)
{
    return splitAfter(text, [](lumora::text::CharacterView const& characters, std::size_t index, std::string const&) {
        auto const character = characters[index];
        if (character != "," && character != ";" && character != ":") {
            return false;
        }
        // A comma between two digits belongs to a number: "1,000, or more" breaks only at the
        // second comma, into "1,000," and "or more".
        bool const digitGroup = character == "," && index > 0 && index + 1 < characters.count()
            && lumora::text::isNumber(characters[index - 1]) && lumora::text::isNumber(characters[index + 1]);
        return !digitGroup;
    });
}

std::vector<std::string> splitByWords(std::string_view text, SentencePieceTokenizer const& tokenizer, int maxTokens)
{
    auto const words = spaceSeparatedWords(text);
    if (words.size() < 2) {
        // A single word cannot be divided further, so it is returned whole even when it exceeds
        // the limit.
        return { std::string(text) };
    }
    std::vector<std::vector<std::string>> pieces;
    std::vector<std::string> current;
    for (auto const& word : words) {
        current.push_back(word);
        // The size test lets a lone word over the limit stand as its own piece; without it, the
        // pop below would leave an empty piece to be stored.
        if (current.size() > 1 && tokenCount(tokenizer, joined(current, 0, current.size())) > maxTokens) {
            current.pop_back();
            pieces.push_back(std::move(current));
            // The word that did not fit opens the next piece, so no word is lost or repeated.
            current = { word };
        }
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    // Avoids a last piece of one word by moving the previous piece's last word into it: pieces of
    // 5 and 1 words become 4 and 2. The previous piece needs at least two words so that it is not
    // emptied.
    if (pieces.size() >= 2 && pieces.back().size() == 1 && pieces[pieces.size() - 2].size() >= 2) {
        auto& before = pieces[pieces.size() - 2];
        pieces.back().insert(pieces.back().begin(), before.back());
        before.pop_back();
    }
    std::vector<std::string> texts;
    texts.reserve(pieces.size());
    for (auto const& piece : pieces) {
        texts.push_back(joined(piece, 0, piece.size()));
    }
    return texts;
}

std::vector<std::string> splitLongSentence(
    std::string_view sentence, SentencePieceTokenizer const& tokenizer, int maxTokens)
{
    std::vector<std::string> pieces;
    std::string current;
    for (auto const& clause : splitAtClauseBreaks(sentence)) {
        // Clauses come back trimmed, so one space restores the gap. If clauses of 20 tokens each
        // simply added up under a limit of 50, the first two would share a piece and the third
        // would open another.
        auto candidate = current.empty() ? clause : current + " " + clause;
        if (tokenCount(tokenizer, candidate) <= maxTokens) {
            current = std::move(candidate);
            continue;
        }
        if (!current.empty()) {
            pieces.push_back(std::move(current));
        }
        // The string may have been moved from, which leaves its value unspecified, so it is
        // cleared before reuse.
        current.clear();
        if (tokenCount(tokenizer, clause) > maxTokens) {
            auto words = splitByWords(clause, tokenizer, maxTokens);
            // Word pieces are stored directly and `current` stays empty, so the next clause starts
            // a fresh piece and is not joined to the last of them.
            pieces.insert(pieces.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
        } else {
            current = clause;
        }
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    // A sentence of nothing but blanks yields no clauses; returning it as it is keeps the result
    // from being empty.
    if (pieces.empty()) {
        pieces.emplace_back(sentence);
    }
    return pieces;
}

std::vector<TextChunk> chunkText(
    std::string_view text, SentencePieceTokenizer const& tokenizer, int maxTokensPerChunk, PocketTtsLanguage language)
{
    auto const normalized = normalizeTypography(text, language);
    // Text that fits is returned whole, without sentence splitting. Together with the fallback for
    // no pieces and the final push, this means the result holds at least one chunk.
    if (tokenCount(tokenizer, normalized) <= maxTokensPerChunk) {
        return { { normalized, false } };
    }
    std::vector<TextChunk> pieces;
    for (auto& sentence : splitIntoSentences(normalized, language)) {
        if (tokenCount(tokenizer, sentence) <= maxTokensPerChunk) {
            pieces.push_back({ std::move(sentence), false });
            continue;
        }
        bool first = true;
        for (auto& piece : splitLongSentence(sentence, tokenizer, maxTokensPerChunk)) {
            // Only the pieces after the first continue a sentence. The first still begins one, so
            // it is later capitalised and closed like a full sentence.
            pieces.push_back({ std::move(piece), !first });
            first = false;
        }
    }
    if (pieces.empty()) {
        return { { normalized, false } };
    }
    std::vector<TextChunk> chunks;
    auto current = std::move(pieces.front());
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        auto& piece = pieces[index];
        // Merging needs equal flags, because the chunk has one flag for its whole text. Two
        // neighbours that are both mid-sentence come from the same sentence, since the next
        // sentence's first piece has the flag unset.
        if (piece.isMidSentence == current.isMidSentence) {
            auto merged = current.text + " " + piece.text;
            if (tokenCount(tokenizer, merged) <= maxTokensPerChunk) {
                current.text = std::move(merged);
                continue;
            }
        }
        chunks.push_back(std::move(current));
        current = std::move(piece);
    }
    chunks.push_back(std::move(current));
    return chunks;
}

PreparedChunkText prepareChunkText(std::string_view text, bool isMidSentence, PocketTtsLanguage language)
{
    auto const normalized = normalizeTypography(text, language);
    std::string result;
    result.reserve(normalized.size());
    lumora::text::CharacterView const characters(normalized);
    bool inWhitespace = false;
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        // Every run of whitespace, newlines and tabs included, shrinks to one ASCII space, which
        // the word count below relies on.
        if (lumora::text::isWhitespace(character)) {
            if (!inWhitespace) {
                result += ' ';
            }
            inWhitespace = true;
            continue;
        }
        inWhitespace = false;
        result += character;
    }
    // Mid-sentence chunks skip all of this: they get no capital, no full stop and no short-text
    // padding, whatever their length.
    if (!isMidSentence) {
        // Trailing clause marks go first, so that "hello there," ends as "Hello there." and not
        // "Hello there,.". The trim after the loop removes a space that stood before the mark.
        while (!result.empty() && (result.back() == ',' || result.back() == ';' || result.back() == ':')) {
            result.pop_back();
        }
        result = trimBlanks(result);
        auto const first = lumora::text::firstCharacter(result);
        if (lumora::text::isLetter(first)) {
            // The first character may take several bytes, and its capital may differ in length, so
            // the string is rebuilt from the capital and the rest: "été" becomes "Été".
            result = lumora::text::uppercased(first) + result.substr(first.size());
        }
        if (!result.empty() && result.back() != '.' && result.back() != '!' && result.back() != '?') {
            result += '.';
        }
        // Counted after the full stop is added, which is attached to the last word and so adds
        // none. A text with exactly the threshold's number of words is not short.
        if (wordCount(result) < std::size_t(PocketTtsConstants::shortTextWordThreshold)) {
            return { std::string(8, ' ') + result, PocketTtsConstants::shortTextPadFrames };
        }
    }
    return { result, PocketTtsConstants::longTextExtraFrames };
}

std::vector<std::vector<float>> embedTokens(std::span<int const> tokenIds, std::span<float const> table)
{
    constexpr auto width = std::size_t(PocketTtsConstants::embeddingDim);
    // The table is flat, `width` values per token ID; the division drops an incomplete last row.
    auto const rows = table.size() / width;
    std::vector<std::vector<float>> embeddings;
    // With no complete row there is nothing to clamp to, and `rows - 1` would wrap around. The
    // result is then empty even if token IDs were given.
    if (rows == 0) {
        return embeddings;
    }
    embeddings.reserve(tokenIds.size());
    for (auto id : tokenIds) {
        if (id < 0 || std::size_t(id) >= rows) {
            AppLogger("PocketTtsSynthesizer")
                .warning(
                    "Token ID " + std::to_string(id) + " out of range [0, " + std::to_string(rows) + "), clamping");
            // Clamping keeps one embedding per token ID in the input order. With 4000 rows, ID
            // 4000 becomes 3999 and ID -1 becomes 0; `id` is a copy, so the caller's IDs stay
            // unchanged.
            id = id < 0 ? 0 : int(rows - 1);
        }
        auto const row = table.subspan(std::size_t(id) * width, width);
        embeddings.emplace_back(row.begin(), row.end());
    }
    return embeddings;
}

// The cast truncates: three words give 5 × 12.5 = 62.5, so 62 frames, and an empty text still gets
// 25. Leading padding spaces do not count as words.
int maxFrames(std::string_view chunkText) { return int((double(wordCount(chunkText)) + 2.0) * 12.5); }

} // namespace velquor::PocketTtsSynthesizer
