#pragma once

#include "runtime/ComponentError.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velquor {

// A byte-pair-encoding tokenizer read from a folder's "tokenizer.json" (its "model" and "added_tokens" members only).
// Immutable once loaded: any number of threads may encode at once.
class BpeTokenizer {
public:
    class Error : public std::runtime_error, public lumora::ComponentError {
    public:
        enum class Kind { fileNotFound, invalidJSON, missingField, unsupportedTokenizerType };

        static Error fileNotFound(std::filesystem::path file);
        static Error invalidJSON(std::string text);
        static Error missingField(std::string path);
        static Error unsupportedTokenizerType(std::string type);

        Kind kind() const noexcept { return kind_; }
        // The file's path, the text, the field path or the type found.
        std::string const& detail() const noexcept { return detail_; }

    private:
        Error(Kind kind, std::string description, std::string detail);

        Kind kind_;
        std::string detail_;
    };

    // Reads `folder`/"tokenizer.json". Throws Error, lumora::files::FileError when the file cannot be read, and
    // lumora::json::JsonDecodeError when it is no JSON.
    static std::shared_ptr<BpeTokenizer const> load(std::filesystem::path const& folder);

    // Lower-cased, NFKC, every space a word-boundary mark (one more in front on request), cut into characters and
    // merged by rank; one id per final piece. `addSpecialTokens` changes nothing.
    std::vector<std::int64_t> encode(
        std::string_view text, bool addSpecialTokens = false, bool prependWordBoundary = false) const;

    // Pieces are kept in their composed form (NFC), so lookups follow canonical equivalence.
    std::unordered_map<std::string, std::int64_t> const& vocab() const { return vocab_; }
    std::vector<std::pair<std::string, std::string>> const& merges() const { return merges_; }
    std::unordered_map<std::string, std::int64_t> const& addedTokens() const { return addedTokens_; }

private:
    BpeTokenizer(std::unordered_map<std::string, std::int64_t> vocab,
        std::vector<std::pair<std::string, std::string>> merges,
        std::unordered_map<std::string, std::int64_t> addedTokens);

    std::int64_t idOf(std::string const& piece) const;

    std::unordered_map<std::string, std::int64_t> vocab_;
    std::vector<std::pair<std::string, std::string>> merges_;
    std::unordered_map<std::string, std::int64_t> addedTokens_;
    std::map<std::pair<std::string, std::string>, std::size_t> ranks_; // each pair's first position in merges_
};

} // namespace velquor
