#pragma once

#include "engine/asr/streaming/Tokenizer.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velquor {

// The text of a multilingual decode and the language its first language tag named, if any.
struct NemotronMultilingualDecoded {
    std::string text;
    std::optional<std::string> detectedLanguage;

    friend bool operator==(NemotronMultilingualDecoded const&, NemotronMultilingualDecoded const&) = default;
};

// The multilingual models' id-to-piece vocabulary, whose language-tag ids name the spoken language instead of being
// text. Never changes after loading: any number of threads may read one instance.
class NemotronMultilingualTokenizer {
public:
    // Throws what Tokenizer::load throws.
    NemotronMultilingualTokenizer(std::filesystem::path const& vocabPath, std::set<std::int64_t> langTagTokenIds);

    // The pieces of the ids that are no tag, each U+2581 a space, trimmed of spaces and tabs at both ends, runs of
    // spaces as one; the language of the first tag id with a piece ("<en>" gives "en", a piece without the brackets
    // is the language as it stands).
    NemotronMultilingualDecoded decode(std::vector<std::int64_t> const& ids) const;
    std::optional<std::string> rawToken(std::int64_t forId) const { return base_->rawToken(forId); }
    // The tag id whose piece is "<" + code + ">" (the code as given, case kept); the lowest of several.
    std::optional<std::int64_t> langTagTokenId(std::string const& forLanguage) const;

    Tokenizer const& base() const noexcept { return *base_; }
    std::set<std::int64_t> const& langTagTokenIds() const noexcept { return langTagTokenIds_; }

private:
    std::shared_ptr<Tokenizer const> base_;
    std::set<std::int64_t> langTagTokenIds_;
};

} // namespace velquor
