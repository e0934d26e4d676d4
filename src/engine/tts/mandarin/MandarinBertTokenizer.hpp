#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// The polyphone model's vocabulary, one token per character: a sentence becomes fixed-length id, mask and type lists
// framed by "[CLS]" and "[SEP]". Immutable once built.
class MandarinBertTokenizer {
public:
    class LoadError : public std::runtime_error {
    public:
        enum class Kind { missingSpecialToken, emptyVocab };
        static LoadError missingSpecialToken(std::string token);
        static LoadError emptyVocab(std::filesystem::path url);

        Kind kind() const { return kind_; }
        std::string const& token() const { return token_; }
        std::filesystem::path const& url() const { return url_; }

    private:
        LoadError(Kind kind, std::string description);
        Kind kind_;
        std::string token_;
        std::filesystem::path url_;
    };

    static constexpr std::int64_t defaultMaxLength = 512;
    static constexpr std::string_view classificationToken = "[CLS]";
    static constexpr std::string_view separatorToken = "[SEP]";
    static constexpr std::string_view paddingToken = "[PAD]";
    static constexpr std::string_view unknownToken = "[UNK]";

    struct Encoded {
        std::vector<std::int32_t> inputIds;
        std::vector<std::int32_t> attentionMask;
        std::vector<std::int32_t> tokenTypeIds;
        std::vector<std::int64_t> tokenPositionForChar;
        friend bool operator==(Encoded const&, Encoded const&) = default;
    };

    // Token texts are keyed by their NFC form.
    using Vocab = std::unordered_map<std::string, std::int32_t>;

    // Throws LoadError naming the first special token missing, in the order "[CLS]", "[SEP]", "[PAD]", "[UNK]".
    explicit MandarinBertTokenizer(Vocab vocab);
    // One token per line, its id the zero-based line number; a trailing CR is not part of the token, a final line
    // feed adds no entry, the later of two equal lines wins. A read failure is the file error, text that is not UTF-8
    // the text error, both unchanged.
    static MandarinBertTokenizer load(std::filesystem::path const& vocabURL);

    // The first maxLength - 2 characters; characters outside the vocabulary get "[UNK]". maxLength must be at least 2.
    Encoded encode(std::vector<std::string> const& chars, std::int64_t maxLength = defaultMaxLength) const;

    Vocab const& vocab() const { return vocab_; }
    std::int32_t clsId() const { return clsId_; }
    std::int32_t sepId() const { return sepId_; }
    std::int32_t padId() const { return padId_; }
    std::int32_t unkId() const { return unkId_; }

private:
    Vocab vocab_;
    std::int32_t clsId_ = 0;
    std::int32_t sepId_ = 0;
    std::int32_t padId_ = 0;
    std::int32_t unkId_ = 0;
};

} // namespace velquor
