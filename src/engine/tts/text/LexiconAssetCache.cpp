/*
 * Loads a pronunciation lexicon from a JSON file into two word maps, keeping just the tokens the
 * caller allows. ensureLoaded takes the lock and runs load, which streams the file through
 * LexiconPayloadReader into local maps and installs them once they pass the checks. lexicons reads
 * the installed maps under the same lock. Problems in the file, from bad JSON to a missing member,
 * surface as a TTSError from load.
 */
#include "engine/tts/text/LexiconAssetCache.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/text/TTSError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace velquor {
namespace {

AppLogger const& lexiconLogger()
{
    static AppLogger const shared("LexiconAssetCache");
    return shared;
}

// Reads in binary mode so the bytes reach the parser untranslated. An empty file gives an empty
// string, which the parser then refuses.
std::string readLexiconFile(std::filesystem::path const& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw std::runtime_error(
            "The file " + file.filename().string() + " couldn't be opened: " + std::strerror(errno));
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad()) {
        throw std::runtime_error("The file " + file.filename().string() + " couldn't be read.");
    }
    return std::move(contents).str();
}

// Reads the document straight into the two maps, keeping only the allowed tokens: a tree of the whole document
// first would cost as much again as the parse. Members other than "lower" and "caseSensitive" are skipped whatever
// they hold; a later copy of a member replaces an earlier one, as a decoder of the tree would.
class LexiconPayloadReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Keeps references to the three arguments, so they must outlive the reader.
    LexiconPayloadReader(LexiconAssetCache::TokenSet const& allowed, LexiconAssetCache::WordMap& lower,
        LexiconAssetCache::WordMap& caseSensitive)
        : allowed_(allowed)
        , lower_(lower)
        , caseSensitive_(caseSensitive)
    {
    }

    // To be called after the parse: a document can be valid JSON and still lack one of the two
    // members. Seeing the key is enough here, since a value of the wrong type has already thrown
    // by then.
    void finish() const
    {
        if (!sawLower_) {
            throw std::runtime_error("No value associated with key \"lower\".");
        }
        if (!sawCaseSensitive_) {
            throw std::runtime_error("No value associated with key \"caseSensitive\".");
        }
    }

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("a Boolean"); }
    bool number_integer(number_integer_t) override { return scalar("a number"); }
    bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
    bool number_float(number_float_t, string_t const&) override { return scalar("a number"); }
    bool binary(binary_t&) override { return scalar("binary data"); }

    bool string(string_t& value) override
    {
        if (skipping_ > 0 || level_ == Level::member) {
            return skipped("a string");
        }
        if (level_ != Level::tokens) {
            return mismatch("a string");
        }
        // A token outside the set is dropped without an error, so a word can end up with fewer
        // tokens or none.
        if (allowed_.contains(value)) {
            tokens_.push_back(std::move(value));
        }
        return true;
    }

    bool start_object(std::size_t) override
    {
        // A member without a target starts the skip, and containers nested inside it deepen the
        // count until the matching ends bring it back to 0.
        if (skipping_ > 0 || (level_ == Level::member && !target_)) {
            ++skipping_;
            return true;
        }
        switch (level_) {
        case Level::document:
            level_ = Level::member;
            return true;
        case Level::member:
            // Emptied so that a repeated member replaces the earlier one instead of merging with
            // it.
            target_->clear();
            level_ = Level::word;
            return true;
        default:
            return mismatch("an object");
        }
    }

    bool end_object() override
    {
        if (skipping_ > 0) {
            return ended();
        }
        // At word level the brace closes "lower" or "caseSensitive" and the reader returns to the
        // members; otherwise it closes the document itself.
        if (level_ == Level::word) {
            level_ = Level::member;
            target_ = nullptr;
        } else {
            level_ = Level::done;
        }
        return true;
    }

    bool start_array(std::size_t) override
    {
        if (skipping_ > 0 || (level_ == Level::member && !target_)) {
            ++skipping_;
            return true;
        }
        // An array is accepted just as the value of a word. One in place of the document, of a
        // wanted member or of a token is refused.
        if (level_ != Level::word) {
            return mismatch("an array");
        }
        level_ = Level::tokens;
        tokens_.clear();
        return true;
    }

    // Stores the collected tokens under the current word, even when none was kept; a repeated word
    // overwrites its earlier entry.
    bool end_array() override
    {
        if (skipping_ > 0) {
            return ended();
        }
        (*target_)[word_] = std::move(tokens_);
        // A moved-from vector has no specified contents, so it is reset before the next word.
        tokens_ = {};
        level_ = Level::word;
        return true;
    }

    bool key(string_t& value) override
    {
        if (skipping_ > 0) {
            return true;
        }
        // Keys inside skipped values returned above, so the remaining ones are either member names
        // or words.
        if (level_ == Level::member) {
            target_ = nullptr;
            if (value == "lower") {
                target_ = &lower_;
                sawLower_ = true;
            } else if (value == "caseSensitive") {
                target_ = &caseSensitive_;
                sawCaseSensitive_ = true;
            }
            member_ = value;
        } else {
            word_ = std::move(value);
        }
        return true;
    }

    // Throws instead of returning false, so load need not check the result of sax_parse.
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& error) override
    {
        throw std::runtime_error(error.what());
    }

private:
    // Tracks the position: document, then member, then word inside a wanted member, then tokens
    // inside its array, and back out the same way; done follows the closing brace.
    enum class Level { document, member, word, tokens, done };

    // Sends a plain value at member level through skipped, which still refuses it for a wanted
    // member: "version": 3 passes, but "lower": 3 throws.
    bool scalar(char const* found)
    {
        return skipping_ > 0 || level_ == Level::member ? skipped(found) : mismatch(found);
    }

    // A value of a member that is skipped, or inside one; the value of "lower" or "caseSensitive" must be an object.
    bool skipped(char const* found)
    {
        if (level_ == Level::member && skipping_ == 0 && target_) {
            return mismatch(found);
        }
        return true;
    }

    // Objects and arrays share one count, as the parser has already checked that they nest
    // properly. For {"x": {"y": [1]}} it runs 1, 2, 1, 0.
    bool ended()
    {
        --skipping_;
        return true;
    }

    // Does not return: the bool result just lets the handlers write it as their return value. The
    // message names the place from member_ and word_.
    bool mismatch(char const* found) const
    {
        std::string where;
        switch (level_) {
        case Level::document:
            where = "the document, which must be an object";
            break;
        case Level::member:
            where = "\"" + member_ + "\", which must be an object of words";
            break;
        case Level::word:
        case Level::tokens:
            where = "the entry \"" + word_ + "\" of \"" + member_ + "\", which must be an array of strings";
            break;
        case Level::done:
            where = "the end of the document";
            break;
        }
        throw std::runtime_error(std::string("Found ") + found + " in " + where + ".");
    }

    LexiconAssetCache::TokenSet const& allowed_;
    LexiconAssetCache::WordMap& lower_;
    LexiconAssetCache::WordMap& caseSensitive_;
    // Points at the map being filled, or is null when the current member is not wanted or none is
    // open.
    LexiconAssetCache::WordMap* target_ = nullptr;
    Level level_ = Level::document;
    // Number of containers open inside a skipped member; 0 means that events count.
    int skipping_ = 0;
    std::string member_;
    std::string word_;
    std::vector<std::string> tokens_;
    bool sawLower_ = false;
    bool sawCaseSensitive_ = false;
};

} // namespace

// Takes both arguments by value, so they live in the coroutine's frame and do not depend on the
// caller's objects.
lumora::Task<void> LexiconAssetCache::ensureLoaded(std::filesystem::path kokoroDirectory, TokenSet allowedTokens)
{
    // Nothing below waits, so the lock is never held across a suspension.
    std::lock_guard guard(lock_);
    load(kokoroDirectory, allowedTokens);
    co_return;
}

// Expects lock_ to be held, as ensureLoaded does.
void LexiconAssetCache::load(std::filesystem::path const& kokoroDirectory, TokenSet const& allowedTokens)
{
    // Once loaded, a later call with another directory or token set returns here and keeps the
    // first maps. If the case-sensitive map came out empty, the file is read again on the next
    // call.
    if (isLoaded_ && !caseSensitiveWordToPhonemes_.empty()) {
        return;
    }
    auto const file = kokoroDirectory / fileName;
    // With the error code, exists does not throw on a file system error; such an error ends as a
    // missing file too.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        throw TTSError::processingFailed("Missing lexicon cache (expected us_lexicon_cache.json)");
    }
    // Filled apart from the members, so a failure halfway leaves no partly read map installed.
    WordMap lower;
    WordMap caseSensitive;
    try {
        auto const contents = readLexiconFile(file);
        LexiconPayloadReader reader(allowedTokens, lower, caseSensitive);
        nlohmann::json::sax_parse(contents, &reader);
        reader.finish();
    } catch (std::exception const& failure) {
        // A file that is present but cannot be read or parsed also drops the maps held so far,
        // unlike the missing-file case above.
        wordToPhonemes_.clear();
        caseSensitiveWordToPhonemes_.clear();
        isLoaded_ = false;
        throw TTSError::processingFailed(std::string("Failed to load lexicon cache: ") + failure.what());
    }
    // An entry left without tokens stays, but a lexicon in which none keeps one has nothing to give.
    bool const anyTokens
        = std::any_of(lower.begin(), lower.end(), [](auto const& entry) { return !entry.second.empty(); });
    // Looks at the lower-case map alone. A lexicon of just "hello" with no tokens is refused, but
    // it passes, with that empty entry kept, once another word has a token.
    if (!anyTokens) {
        throw TTSError::processingFailed("us_lexicon_cache.json had no entries within the allowed token set");
    }
    // Installed after the last check that can refuse the file, with the flag set once both maps
    // are in place.
    wordToPhonemes_ = std::move(lower);
    caseSensitiveWordToPhonemes_ = std::move(caseSensitive);
    isLoaded_ = true;
    lexiconLogger().info("Loaded lexicon cache: " + std::to_string(wordToPhonemes_.size()) + " entries");
}

// Before a successful load, or after a failed read, both maps are empty; it does not load anything
// itself, so ensureLoaded has to finish first.
LexiconAssetCache::Lexicons LexiconAssetCache::lexicons() const
{
    std::lock_guard guard(lock_);
    return { wordToPhonemes_, caseSensitiveWordToPhonemes_ };
}

} // namespace velquor
