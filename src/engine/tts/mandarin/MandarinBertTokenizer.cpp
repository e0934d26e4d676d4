/*
 * Turns a list of characters into the fixed-length id, mask and type lists that a BERT model
 * takes. Loading parses the vocabulary text into a map and passes it to the constructor, which
 * normalizes the keys and looks up the four special ids once. Encoding then reads the map and
 * those ids without changing them.
 */
#include "engine/tts/mandarin/MandarinBertTokenizer.hpp"

#include "platform/files/Files.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <cassert>

namespace velquor {

MandarinBertTokenizer::LoadError::LoadError(Kind kind, std::string description)
    : std::runtime_error(std::move(description))
    , kind_(kind)
{
}

MandarinBertTokenizer::LoadError MandarinBertTokenizer::LoadError::missingSpecialToken(std::string token)
{
    // The message is built while the token still holds its text; the move on the next line may
    // empty it.
    LoadError error(Kind::missingSpecialToken, "BERT vocab is missing required special token '" + token + "'");
    error.token_ = std::move(token);
    return error;
}

MandarinBertTokenizer::LoadError MandarinBertTokenizer::LoadError::emptyVocab(std::filesystem::path url)
{
    LoadError error(Kind::emptyVocab, "BERT vocab at " + url.string() + " is empty");
    error.url_ = std::move(url);
    return error;
}

MandarinBertTokenizer::MandarinBertTokenizer(Vocab vocab)
{
    // Keys coming from load are in NFC form already. A map passed in directly may hold two forms
    // of one token, and then the one iterated last wins.
    for (auto& [token, id] : vocab)
        vocab_.insert_or_assign(lumora::text::nfc(token), id);
    auto const idOf = [this](std::string_view token) {
        auto const found = vocab_.find(std::string(token));
        if (found == vocab_.end())
            throw LoadError::missingSpecialToken(std::string(token));
        return found->second;
    };
    clsId_ = idOf(classificationToken);
    sepId_ = idOf(separatorToken);
    padId_ = idOf(paddingToken);
    unkId_ = idOf(unknownToken);
}

MandarinBertTokenizer MandarinBertTokenizer::load(std::filesystem::path const& vocabURL)
{
    auto const bytes = lumora::files::readFile(vocabURL);
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    if (auto const bad = lumora::text::invalidUtf8Offset(text))
        throw lumora::text::TextError(
            lumora::text::TextError::Kind::invalidUtf8, vocabURL.string(), std::to_string(*bad));
    if (text.empty())
        throw LoadError::emptyVocab(vocabURL);
    Vocab vocab;
    std::size_t start = 0;
    std::int64_t id = 0;
    // The comparison includes the end, so text that closes with a line feed yields one more, empty
    // piece, dropped below. After the last piece, start is size + 1 and the loop ends.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        bool const last = end == std::string_view::npos;
        if (last)
            end = text.size();
        auto piece = text.substr(start, end - start);
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        // Only an empty last piece is dropped. A blank line further up is stored under the empty
        // key and uses up an id: lines "a", "" and "b" get 0, 1 and 2.
        if (!(last && piece.empty()))
            vocab.insert_or_assign(lumora::text::nfc(piece), static_cast<std::int32_t>(id));
        ++id;
        start = end + 1;
    }
    return MandarinBertTokenizer(std::move(vocab));
}

MandarinBertTokenizer::Encoded MandarinBertTokenizer::encode(
    std::vector<std::string> const& chars, std::int64_t maxLength) const
{
    assert(maxLength >= 2);
    // Where assert is compiled out, this keeps length - 2 from wrapping round: a maxLength of 0
    // becomes 2 and yields just the two markers.
    auto const length = static_cast<std::size_t>(std::max<std::int64_t>(maxLength, 2));
    auto const kept = std::min(chars.size(), length - 2);
    Encoded out;
    out.inputIds.reserve(length);
    out.inputIds.push_back(clsId_);
    out.tokenPositionForChar.reserve(kept);
    for (std::size_t j = 0; j < kept; ++j) {
        // Taken before the push, so it is the index the character's id is about to get: 1 for the
        // first character, after "[CLS]".
        out.tokenPositionForChar.push_back(static_cast<std::int64_t>(out.inputIds.size()));
        // The text is tried as given first, so normalization runs only on a miss.
        auto found = vocab_.find(chars[j]);
        if (found == vocab_.end())
            found = vocab_.find(lumora::text::nfc(chars[j]));
        out.inputIds.push_back(found == vocab_.end() ? unkId_ : found->second);
    }
    out.inputIds.push_back(sepId_);
    // The mask is filled before the ids are padded, while their size still counts real tokens.
    // Three characters at length 8 give five ones, then three zeros.
    out.attentionMask.assign(out.inputIds.size(), 1);
    out.inputIds.resize(length, padId_);
    out.attentionMask.resize(length, 0);
    out.tokenTypeIds.assign(length, 0);
    return out;
}

} // namespace velquor
