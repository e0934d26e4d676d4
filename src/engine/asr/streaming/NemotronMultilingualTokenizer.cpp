/*
 * Splits decoded ids into plain text and a detected language, using a set of tag ids beside the
 * base vocabulary. Tag ids are taken out before the base tokenizer joins the pieces, so they never
 * reach the text.
 */
#include "engine/asr/streaming/NemotronMultilingualTokenizer.hpp"

namespace velquor {

NemotronMultilingualTokenizer::NemotronMultilingualTokenizer(
    std::filesystem::path const& vocabPath, std::set<std::int64_t> langTagTokenIds)
    : base_(Tokenizer::load(vocabPath))
    , langTagTokenIds_(std::move(langTagTokenIds))
{
}

NemotronMultilingualDecoded NemotronMultilingualTokenizer::decode(std::vector<std::int64_t> const& ids) const
{
    NemotronMultilingualDecoded decoded;
    std::vector<std::int64_t> textIds;
    textIds.reserve(ids.size());
    for (auto const id : ids) {
        if (!langTagTokenIds_.contains(id)) {
            textIds.push_back(id);
            continue;
        }
        // Later tags are still dropped from the text but cannot change the language; a tag id
        // without a piece leaves it open for the next one.
        if (decoded.detectedLanguage) {
            continue;
        }
        if (auto const piece = base_->rawToken(id)) {
            auto const bracketed = piece->size() >= 2 && piece->front() == '<' && piece->back() == '>';
            decoded.detectedLanguage = bracketed ? piece->substr(1, piece->size() - 2) : *piece;
        }
    }
    auto const text = base_->decode(textIds);
    decoded.text.reserve(text.size());
    for (auto const c : text) {
        // Compares with the last character written, so a run of spaces shrinks to one; other white
        // space is copied unchanged.
        if (c != ' ' || decoded.text.empty() || decoded.text.back() != ' ') {
            decoded.text.push_back(c);
        }
    }
    return decoded;
}

std::optional<std::int64_t> NemotronMultilingualTokenizer::langTagTokenId(std::string const& forLanguage) const
{
    auto const tag = "<" + forLanguage + ">";
    // The set iterates in ascending order, which makes the first match the lowest id.
    for (auto const id : langTagTokenIds_) {
        if (base_->rawToken(id) == tag) {
            return id;
        }
    }
    return std::nullopt;
}

} // namespace velquor
