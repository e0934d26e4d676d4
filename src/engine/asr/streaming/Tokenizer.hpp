#pragma once

#include "engine/asr/TdtTokenFilters.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velquor {

// The id-to-piece vocabulary of a model folder's "vocab.json", and the text of a list of token ids. Never changes
// after loading: any number of recognisers and threads may read one instance without locking.
class Tokenizer {
public:
    // Reads the vocabulary: an object whose member names are token ids (an optional sign and decimal digits within
    // 64 bits; other names are skipped) and whose values are pieces. When two names give one id ("7", "07") the plain
    // spelling keeps its piece, else the first in byte order. The file's and the JSON reader's errors pass unchanged;
    // a top level that is no object of strings throws ASRError::processingFailed naming the file.
    static std::shared_ptr<Tokenizer const> load(std::filesystem::path const& vocabPath);

    // The pieces of the ids in order (ids without a piece leave no mark), each word-boundary mark U+2581 a space,
    // space separators and tabs trimmed at both ends. Line breaks, control pieces and inner runs of spaces stay.
    std::string decode(std::span<std::int64_t const> ids) const;
    // The piece as the file holds it (the word-boundary mark kept); none when the id has none.
    std::optional<std::string> piece(std::int64_t forId) const;
    std::optional<std::string> rawToken(std::int64_t forId) const { return piece(forId); }
    TokenVocabulary const& vocabulary() const noexcept { return idToToken_; }

private:
    Tokenizer(std::map<std::string, std::string> vocab, TokenVocabulary idToToken);

    std::map<std::string, std::string> vocab_; // the file's members as read
    TokenVocabulary idToToken_;
    // Each piece with its word-boundary marks already spaces: a mark never spans two pieces, so decoding is a plain
    // concatenation.
    TokenVocabulary spokenPieces_;
    // The same by id - denseFirstId_, when the ids are close enough together (a model's usually run from 0): a
    // lookup by index instead of a hash. Points into spokenPieces_; null where an id has no piece.
    std::vector<std::string const*> denseSpokenPieces_;
    std::int64_t denseFirstId_ = 0;

    std::string const* spokenPiece(std::int64_t id) const;
};

} // namespace velquor
