/*
 * Reads the vocabulary out of a serialized SentencePiece model and splits text into its pieces.
 * The parser walks the outer message and hands each entry to a second reader over just that
 * entry's bytes, skipping other fields. The tokenizer then maps each piece's composed text to its
 * position in the file, which is its token id. Encoding composes the text in the same way, finds
 * the best-scoring path through it scalar by scalar and walks that path back to the ids.
 */
#include "engine/tts/pocket/SentencePieceTokenizer.hpp"

#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace velquor {

namespace SentencePieceProto {
namespace {

// The low three bits of a field key. Values not listed here end as invalidData in Reader::skip.
enum WireType : std::uint64_t { varintWire = 0, fixed64Wire = 1, lengthDelimited = 2, fixed32Wire = 5 };

// A forward cursor over borrowed bytes. The position never passes the end, and each read either
// advances or throws, so loops that run until atEnd finish. The spans it returns point into the
// same memory, so the input must outlive them.
class Reader {
public:
    explicit Reader(std::span<std::uint8_t const> data)
        : data_(data)
    {
    }

    bool atEnd() const { return position_ == data_.size(); }

    // Seven bits per byte, lowest group first, with the high bit set while more follow: AC 02
    // gives 0x2C + (2 << 7) = 300.
    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        for (int index = 0; index < 10; ++index) {
            if (atEnd()) {
                throw ParseFailure(ParseError::unexpectedEnd);
            }
            auto const byte = data_[position_++];
            value |= std::uint64_t(byte & 0x7FU) << (7 * index);
            if ((byte & 0x80U) == 0) {
                return value;
            }
        }
        throw ParseFailure(ParseError::invalidData);
    }

    std::span<std::uint8_t const> bytes(std::uint64_t count)
    {
        // Compared with the bytes left, since adding a huge count from the data to the position
        // could wrap around and pass.
        if (count > data_.size() - position_) {
            throw ParseFailure(ParseError::unexpectedEnd);
        }
        auto const result = data_.subspan(position_, std::size_t(count));
        position_ += std::size_t(count);
        return result;
    }

    void skip(std::uint64_t wireType)
    {
        switch (wireType) {
        case varintWire:
            varint();
            return;
        case fixed64Wire:
            bytes(8);
            return;
        case lengthDelimited:
            bytes(varint());
            return;
        case fixed32Wire:
            bytes(4);
            return;
        default:
            throw ParseFailure(ParseError::invalidData);
        }
    }

private:
    std::span<std::uint8_t const> data_;
    std::size_t position_ = 0;
};

// Fields may come in any order, and a repeated one overwrites the earlier. A key of 0x0A splits
// into field 1 with wire type 2, the text; 0x15 into field 2 with wire type 5, the score.
Piece readPiece(std::span<std::uint8_t const> payload)
{
    Piece piece;
    Reader reader(payload);
    while (!reader.atEnd()) {
        auto const key = reader.varint();
        auto const field = key >> 3U;
        auto const wireType = key & 7U;
        if (field == 1 && wireType == lengthDelimited) {
            auto const text = reader.bytes(reader.varint());
            std::string_view const view(reinterpret_cast<char const*>(text.data()), text.size());
            if (!lumora::text::isValidUtf8(view)) {
                throw ParseFailure(ParseError::invalidUtf8);
            }
            piece.piece = std::string(view);
        } else if (field == 2 && wireType == fixed32Wire) {
            auto const raw = reader.bytes(4);
            std::uint32_t const bits = std::uint32_t(raw[0]) | (std::uint32_t(raw[1]) << 8U)
                | (std::uint32_t(raw[2]) << 16U) | (std::uint32_t(raw[3]) << 24U);
            piece.score = std::bit_cast<float>(bits);
        } else {
            reader.skip(wireType);
        }
    }
    return piece;
}

} // namespace

char const* ParseFailure::what() const noexcept
{
    switch (error_) {
    case ParseError::invalidData:
        return "invalidData";
    case ParseError::unexpectedEnd:
        return "unexpectedEnd";
    case ParseError::invalidUtf8:
        return "invalidUtf8";
    }
    return "invalidData";
}

std::vector<Piece> parsePieces(std::span<std::uint8_t const> data)
{
    std::vector<Piece> pieces;
    Reader reader(data);
    while (!reader.atEnd()) {
        auto const key = reader.varint();
        auto const field = key >> 3U;
        auto const wireType = key & 7U;
        if (field == 1 && wireType == lengthDelimited) {
            // Added even when the entry has no text, because an entry's index is its token id and
            // a gap would shift all later ids.
            pieces.push_back(readPiece(reader.bytes(reader.varint())));
        } else {
            reader.skip(wireType);
        }
    }
    return pieces;
}

} // namespace SentencePieceProto

namespace {

// Byte offsets of the scalars of well-formed UTF-8, and its end.
std::vector<std::size_t> scalarOffsets(std::string_view text)
{
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Continuation bytes have the form 10xxxxxx; any other byte starts a scalar.
        if ((static_cast<unsigned char>(text[index]) & 0xC0U) != 0x80U) {
            offsets.push_back(index);
        }
    }
    offsets.push_back(text.size());
    return offsets;
}

// Three bytes in UTF-8, hence the three bytes per input character that encode reserves.
constexpr std::string_view wordMarker = "\u2581";

} // namespace

SentencePieceTokenizer::SentencePieceTokenizer(std::span<std::uint8_t const> modelData)
    : pieces_(SentencePieceProto::parsePieces(modelData))
{
    pieceToId_.reserve(pieces_.size());
    for (std::size_t id = 0; id < pieces_.size(); ++id) {
        auto key = lumora::text::nfc(pieces_[id].piece);
        // One less than the offset count, which includes the end. The length is taken from the
        // composed key, as encode matches composed text and tries no longer slices than this.
        maxPieceLength_ = std::max(maxPieceLength_, scalarOffsets(key).size() - 1);
        pieceToId_.insert_or_assign(std::move(key), int(id));
    }
}

std::optional<int> SentencePieceTokenizer::pieceId(std::string_view text) const
{
    auto const found = pieceToId_.find(lumora::text::nfc(text));
    if (found == pieceToId_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<int> SentencePieceTokenizer::encode(std::string_view text) const
{
    if (text.empty()) {
        return {};
    }
    std::string normalized(wordMarker);
    normalized.reserve(text.size() * 3 + wordMarker.size());
    for (char const c : text) {
        if (c == ' ') {
            normalized += wordMarker;
        } else {
            normalized += c;
        }
    }
    // Composed, as the keys are; the composed form of any text is well-formed UTF-8.
    normalized = lumora::text::nfc(normalized);
    auto const offsets = scalarOffsets(normalized);
    auto const n = offsets.size() - 1;
    auto const slice = [&](std::size_t from, std::size_t to) {
        return std::string_view(normalized).substr(offsets[from], offsets[to] - offsets[from]);
    };

    constexpr float unreached = -std::numeric_limits<float>::infinity();
    // best[i] is the highest score of the first i scalars, and back[i] holds the last piece on
    // that path and where it starts. With ▁ -1, a -2, b -2, ▁a -2.5 and ab -4, the text "ab"
    // reaches -4.5 through ▁a and b, ahead of -5 through ▁ and ab.
    std::vector<float> best(n + 1, unreached);
    std::vector<std::pair<int, std::size_t>> back(n + 1, { 0, 0 });
    best[0] = 0.0F;
    for (std::size_t start = 0; start < n; ++start) {
        if (best[start] == unreached) {
            continue;
        }
        auto const longest = std::min(maxPieceLength_, n - start);
        for (std::size_t length = 1; length <= longest; ++length) {
            auto const found = pieceToId_.find(slice(start, start + length));
            if (found == pieceToId_.end()) {
                continue;
            }
            float const candidate = pieces_[std::size_t(found->second)].score + best[start];
            // Strictly greater, so on a tie the earlier start stays, which means the longer last
            // piece.
            if (candidate > best[start + length]) {
                best[start + length] = candidate;
                back[start + length] = { found->second, start };
            }
        }
    }

    std::vector<int> ids;
    if (best[n] != unreached) {
        // Each piece starts before it ends, so the walk reaches 0. It yields the ids last to
        // first, hence the reversed copy.
        for (std::size_t position = n; position > 0; position = back[position].second) {
            ids.push_back(back[position].first);
        }
        return { ids.rbegin(), ids.rend() };
    }
    // A single scalar that no piece covers is enough to leave the end unreached. The result can be
    // empty.
    for (std::size_t index = 0; index < n; ++index) {
        auto const found = pieceToId_.find(slice(index, index + 1));
        if (found != pieceToId_.end()) {
            ids.push_back(found->second);
        }
    }
    return ids;
}

} // namespace velquor
