#pragma once

#include "runtime/Task.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velquor {

// The English pronunciation lexicon of the Kokoro model folder ("us_lexicon_cache.json"): for each word the phoneme
// tokens to speak, kept to the tokens the caller's vocabulary knows. Loaded once; every call holds the cache's lock
// for its whole length, so a second caller waits and then finds the cache loaded. Any thread.
class LexiconAssetCache {
public:
    using WordMap = std::unordered_map<std::string, std::vector<std::string>>;
    using TokenSet = std::unordered_set<std::string>;

    struct Lexicons {
        WordMap word; // lower-case keys
        WordMap caseSensitive;
    };

    static constexpr char const* fileName = "us_lexicon_cache.json";

    LexiconAssetCache() = default;

    // Returns at once when loaded with a non-empty case-sensitive map, whatever folder or tokens are passed. Throws
    // TTSError::processingFailed when the file is missing or keeps no "lower" entry with a token (the cache is then
    // unchanged), or when it cannot be read or decoded (the cache is then emptied).
    lumora::Task<void> ensureLoaded(std::filesystem::path kokoroDirectory, TokenSet allowedTokens);

    // Copies of both maps as they stand; empty before a load.
    Lexicons lexicons() const;

private:
    void load(std::filesystem::path const& kokoroDirectory, TokenSet const& allowedTokens);

    mutable std::mutex lock_;
    WordMap wordToPhonemes_;
    WordMap caseSensitiveWordToPhonemes_;
    bool isLoaded_ = false;
};

} // namespace velquor
