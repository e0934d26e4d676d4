/*
 * Prepares the list of hints for a recogniser and cuts a recital of such hints off the front of a
 * transcript. On the way in, `HintList` filters, cleans and deduplicates the candidates first and
 * the words around the caret after them. On the way out, hints and transcript are both split at
 * whitespace and compared word by word in normalised form. The two directions share only the
 * limits and helpers here, so the caller passes the hints in again for the second.
 */
#include "text/SpeechHints.hpp"

#include <set>

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"
#include "text/ScriptMismatchGuard.hpp"

namespace lumora {

namespace {

// Counts the candidates looked at, not those kept. As it is below `maximumHints`, at least 25
// places remain for words around the caret.
constexpr std::size_t maximumCandidates = 75;
constexpr std::size_t maximumHintCharacters = 100;
constexpr std::size_t minimumContextWordCharacters = 3;
constexpr std::size_t maximumHints = 100;
constexpr std::size_t minimumEchoHints = 3;
constexpr std::size_t minimumEchoWords = 3;
constexpr std::size_t longEchoWords = 7;

class HintList {
public:
    explicit HintList(std::string_view language)
        : language_(language)
    {
    }

    void add(std::string_view candidate)
    {
        auto const trimmed = text::trimmingWhitespaceAndNewlines(candidate);
        // This check comes before the cleaning because `removingForeignScriptRuns` keeps a run
        // that stands as a word of its own; a wholly foreign candidate would pass through it.
        if (ScriptMismatchGuard::isForeignScriptTranscript(trimmed, language_)) {
            return;
        }
        auto cleaned = ScriptMismatchGuard::removingForeignScriptRuns(trimmed, language_);
        // A blank candidate also ends here, as an empty string.
        if (cleaned.empty() || text::graphemeCount(cleaned) > maximumHintCharacters) {
            return;
        }
        // The set only detects repeats; the list keeps the order and the first spelling, so
        // "Paris" followed by "paris" leaves "Paris".
        if (taken_.insert(text::lowercased(cleaned)).second) {
            hints_.push_back(std::move(cleaned));
        }
    }

    // Moves the list out, so it must be the last call on the object. The cut drops the latest
    // additions first.
    std::vector<std::string> result() &&
    {
        if (hints_.size() > maximumHints) {
            hints_.resize(maximumHints);
        }
        return std::move(hints_);
    }

private:
    std::string language_;
    std::set<std::string> taken_;
    std::vector<std::string> hints_;
};

// Lower-cased, without the non-word characters at both ends.
std::string normalizedHintWord(std::string_view word)
{
    auto const lowered = text::lowercased(word);
    text::CharacterView const characters(lowered);
    std::size_t start = 0;
    auto end = characters.count();
    while (start < end && !text::isWordCharacter(characters[start])) {
        ++start;
    }
    while (end > start && !text::isWordCharacter(characters[end - 1])) {
        --end;
    }
    return std::string(characters.slice(start, end));
}

// The words are views, so the text passed in must outlive them. The loop runs one step past the
// end to close a word that reaches it.
std::vector<std::string_view> whitespaceWords(std::string_view text)
{
    std::vector<std::string_view> words;
    text::CharacterView const characters(text);
    std::optional<std::size_t> start;
    for (std::size_t i = 0; i <= characters.count(); ++i) {
        bool const space = i == characters.count() || text::isWhitespace(characters[i]);
        if (!space && !start) {
            start = i;
        } else if (space && start) {
            words.push_back(characters.slice(*start, i));
            start.reset();
        }
    }
    return words;
}

bool isLeadingPunctuation(std::string_view character)
{
    for (std::string_view const mark : { ",", ";", ":", ".", "!", "?", "…", "-", "—" }) {
        if (character == mark) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> contextualSpeechHints(std::vector<std::string> const& candidates,
    std::optional<FocusedTextContext> const& context, bool includeFieldContext, std::string_view language)
{
    HintList hints(language);
    for (std::size_t i = 0; i < candidates.size() && i < maximumCandidates; ++i) {
        hints.add(candidates[i]);
    }
    if (includeFieldContext && context) {
        // The space keeps the two sides of the caret apart: "bon" and "jour" yield two words, not
        // "bonjour".
        auto const around = context->prefix + " " + context->suffix;
        for (auto const& run : text::wordRuns(around)) {
            auto const word = run.of(around);
            if (text::graphemeCount(word) >= minimumContextWordCharacters) {
                hints.add(word);
            }
        }
    }
    return std::move(hints).result();
}

std::string stripEchoedSpeechHints(std::string_view transcript, std::vector<std::string> const& hints)
{
    if (hints.size() < minimumEchoHints) {
        return std::string(transcript);
    }
    // Hints are joined and split again so that one of several words is matched word by word.
    std::string joinedHints;
    for (auto const& hint : hints) {
        joinedHints += (joinedHints.empty() ? "" : " ") + hint;
    }
    std::vector<std::string> hintWords;
    for (auto const word : whitespaceWords(joinedHints)) {
        hintWords.push_back(normalizedHintWord(word));
    }
    auto const words = whitespaceWords(transcript);
    std::size_t matched = 0;
    // The run starts at the first word on both sides. A hint word made of punctuation alone
    // normalises to nothing and ends it, as it would equal any other such word.
    while (matched < hintWords.size() && matched < words.size() && !hintWords[matched].empty()
        && normalizedHintWord(words[matched]) == hintWords[matched]) {
        ++matched;
    }
    // With 3 matched words, a transcript of 6 is cut (2 * 3 is not below 6) and one of 7 is kept;
    // from 8 matched words on, the length no longer matters.
    if (matched < minimumEchoWords || (matched <= longEchoWords && 2 * matched < words.size())) {
        return std::string(transcript);
    }
    std::set<std::string, std::less<>> const allHintWords(hintWords.begin(), hintWords.end());
    // Past the ordered run, the recital may go on with hint words in any order, repeats included.
    auto rest = matched;
    while (rest < words.size() && allHintWords.contains(normalizedHintWord(words[rest]))) {
        ++rest;
    }
    // The rest is rebuilt with single spaces. For the hints "alpha", "beta" and "gamma", "Alpha,
    // beta, gamma. - on y va" has 7 words and is kept, while without the dash it has 6 and gives
    // "on y va".
    std::string remaining;
    for (auto i = rest; i < words.size(); ++i) {
        remaining.append(i == rest ? "" : " ").append(words[i]);
    }
    text::CharacterView const characters(remaining);
    std::size_t start = 0;
    // Drops punctuation that linked the recital to the speech; if the recital was everything, the
    // result is empty.
    while (start < characters.count()
        && (text::isWhitespace(characters[start]) || isLeadingPunctuation(characters[start]))) {
        ++start;
    }
    return std::string(characters.slice(start, characters.count()));
}

} // namespace lumora
