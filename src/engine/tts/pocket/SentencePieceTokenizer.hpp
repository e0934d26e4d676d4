#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// A reader of the protocol-buffer form of a SentencePiece model that takes only its vocabulary.
namespace SentencePieceProto {

struct Piece {
    std::string piece; // empty when the entry carries no text
    float score = 0.0F;

    bool operator==(Piece const&) const = default;
};

// A field of an unsupported wire type or a variable-length integer of more than ten bytes; data that ends inside a
// field; a piece text that is not UTF-8.
enum class ParseError { invalidData, unexpectedEnd, invalidUtf8 };

class ParseFailure : public std::exception {
public:
    explicit ParseFailure(ParseError error)
        : error_(error)
    {
    }
    ParseError error() const noexcept { return error_; }
    char const* what() const noexcept override;

private:
    ParseError error_;
};

// The vocabulary entries in file order. Throws ParseFailure.
std::vector<Piece> parsePieces(std::span<std::uint8_t const> data);

} // namespace SentencePieceProto

// A unigram tokenizer: the segmentation of a text into vocabulary pieces with the highest total score. Immutable, so
// any number of threads may share one.
class SentencePieceTokenizer {
public:
    // Throws SentencePieceProto::ParseFailure; no partial vocabulary remains.
    explicit SentencePieceTokenizer(std::span<std::uint8_t const> modelData);

    // Token ids in text order; never fails. Spaces become word markers and one more marker leads. When no complete
    // segmentation exists the whole text is encoded one scalar at a time, dropping scalars without a piece.
    std::vector<int> encode(std::string_view text) const;

    std::vector<SentencePieceProto::Piece> const& pieces() const noexcept { return pieces_; }
    // Scalars of the longest piece, 0 for an empty vocabulary.
    std::size_t maxPieceLength() const noexcept { return maxPieceLength_; }
    // The id of a piece text, compared under canonical equivalence; a repeated text has its last id.
    std::optional<int> pieceId(std::string_view text) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
    };

    std::vector<SentencePieceProto::Piece> pieces_;
    // Keys in composed form (NFC), as the encoded text is, so canonically equivalent texts meet.
    std::unordered_map<std::string, int, Hash, std::equal_to<>> pieceToId_;
    std::size_t maxPieceLength_ = 0;
};

} // namespace velquor
