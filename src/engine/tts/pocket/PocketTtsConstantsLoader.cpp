/*
 * Loads the PocketTTS constants and the per-layer voice caches from a model folder, and throws
 * when a file is absent or its contents do not fit. The constants are float arrays and a
 * tokenizer, each read whole. A voice instead goes through a source object that hides whether its
 * bytes lie in memory or in a file: its header is parsed first into named byte spans, then those
 * spans are matched up by layer and read one at a time into the snapshot.
 */
#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/pocket/PocketTtsConstants.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/Characters.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace velquor::PocketTtsConstantsLoader {
namespace {

using Bytes = lumora::files::Bytes;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

AppLogger const& logger()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are initialised.
    static AppLogger const shared("PocketTtsConstantsLoader");
    return shared;
}

std::vector<float> floatsOf(std::uint8_t const* data, std::size_t count)
{
    std::vector<float> values(count);
    // Copied instead of cast, since a byte buffer promises no float alignment. The bytes are taken
    // in the host's order, so the little-endian files need a little-endian host.
    std::memcpy(values.data(), data, count * sizeof(float));
    return values;
}

// A headerless little-endian float file; 1 to 3 trailing bytes are ignored.
std::vector<float> readFloatFile(
    std::filesystem::path const& path, std::string const& name, std::int64_t expected, bool multipleOfExpected)
{
    if (!lumora::files::fileExists(path)) {
        throw LoadError::fileNotFound(name);
    }
    Bytes bytes;
    try {
        bytes = lumora::files::readFile(path);
    } catch (lumora::files::FileError const& error) {
        // A file that disappears after the check above is reported just like one that was never
        // there; other failures keep their own type.
        if (error.kind() == lumora::files::FileError::Kind::notFound) {
            throw LoadError::fileNotFound(name);
        }
        throw;
    }
    // The division drops trailing bytes: 130 bytes count as 32 floats.
    auto const count = std::int64_t(bytes.size() / 4);
    // Zero is a multiple of everything, so an empty file needs its own test. With 1024 expected,
    // 2048 values fit as a multiple and 1500 do not.
    bool const fits = multipleOfExpected ? (count > 0 && count % expected == 0) : count == expected;
    if (!fits) {
        throw LoadError::invalidSize(name, expected, count);
    }
    return floatsOf(bytes.data(), std::size_t(count));
}

// One header entry. The byte offset counts from the start of the source, not from the end of the
// header as the stored one does.
struct Tensor {
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::int64_t byteOffset = 0;
    std::int64_t byteCount = 0;
};

// A JSON number that is an integer within 64 bits.
std::optional<std::int64_t> integerOf(nlohmann::json const& value)
{
    // Tested before the signed case, because the library also calls unsigned values integers, and
    // one above the signed maximum would wrap there.
    if (value.is_number_unsigned()) {
        auto const unsignedValue = value.get<std::uint64_t>();
        return unsignedValue <= std::uint64_t(int64Max) ? std::optional(std::int64_t(unsignedValue)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // Whole numbers written as floats are accepted: 3.0 gives 3, while 3.5 and 1e300 give none.
    if (value.is_number_float()) {
        auto const number = value.get<double>();
        // 2^63 is the first double past the range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
            && number < 9223372036854775808.0) {
            return std::int64_t(number);
        }
    }
    return std::nullopt;
}

std::string listText(std::vector<std::int64_t> const& values)
{
    std::string text = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        text += (index == 0 ? "" : ", ") + std::to_string(values[index]);
    }
    return text + "]";
}

// Where a voice's bytes come from: its `size`, and `read`, which copies `count` bytes at `offset` (both within the
// size) into `into`.
struct VoiceSource {
    std::int64_t size = 0;
    std::function<void(std::int64_t offset, std::int64_t count, void* into)> read;
};

VoiceSource memorySource(std::span<std::uint8_t const> bytes)
{
    // The closure keeps the span and not a copy, so the caller's bytes must outlive the source.
    return { std::int64_t(bytes.size()), [bytes](std::int64_t offset, std::int64_t count, void* into) {
                std::memcpy(into, bytes.data() + offset, std::size_t(count));
            } };
}

// Reads just the length field and the JSON header. Tensor data stays unread; its spans are only
// checked against the source size, so the later reads of a span stay inside it.
std::map<std::string, Tensor> parseSafetensors(VoiceSource const& source, std::string const& name)
{
    auto const file = name + ".safetensors: ";
    auto const n = source.size;
    if (n < 8) {
        throw LoadError::invalidSize(file + "too small", 8, n);
    }
    std::uint8_t lengthBytes[8];
    source.read(0, 8, lengthBytes);
    std::uint64_t headerLength = 0;
    // Folds from the highest byte down, whatever the host's byte order: 10 01 followed by six zero
    // bytes gives 0x0110, or 272.
    for (int index = 7; index >= 0; --index) {
        headerLength = (headerLength << 8U) | lengthBytes[index];
    }
    // Refused before the cast, so that the signed header size cannot turn negative.
    if (headerLength > std::uint64_t(int64Max)) {
        throw LoadError::invalidSize(
            file + "header length " + std::to_string(headerLength) + " exceeds Int.max", int64Max, n);
    }
    auto const headerSize = std::int64_t(headerLength);
    // Subtracts from the size, which is at least 8 here, because adding 8 to a huge header length
    // could overflow. This also limits the allocation below to the size of the source.
    if (n - 8 < headerSize) {
        throw LoadError::invalidSize(file + "header overflow", n, headerSize);
    }
    std::string headerText(std::size_t(headerSize), '\0');
    source.read(8, headerSize, headerText.data());
    nlohmann::json header;
    try {
        header = nlohmann::json::parse(headerText);
    } catch (nlohmann::json::exception const& error) {
        throw LoadError::malformed(file + "header JSON parse failed: " + error.what());
    }
    if (!header.is_object()) {
        throw LoadError::malformed(file + "header is not a JSON object");
    }
    std::map<std::string, Tensor> tensors;
    for (auto const& [key, entry] : header.items()) {
        // The metadata entry describes no tensor. Other entries that are not objects are passed
        // over as well, not refused.
        if (key == "__metadata__" || !entry.is_object()) {
            continue;
        }
        auto const dtype = entry.find("dtype");
        auto const shape = entry.find("shape");
        auto const offsets = entry.find("data_offsets");
        if (dtype == entry.end() || !dtype->is_string() || shape == entry.end() || !shape->is_array()
            || offsets == entry.end() || !offsets->is_array() || offsets->size() != 2) {
            throw LoadError::malformed(file + "malformed entry '" + key + "'");
        }
        Tensor tensor { dtype->get<std::string>(), {}, 0, 0 };
        for (auto const& dimension : *shape) {
            auto const value = integerOf(dimension);
            if (!value) {
                throw LoadError::malformed(file + "bad shape for '" + key + "'");
            }
            tensor.shape.push_back(*value);
        }
        auto const begin = integerOf((*offsets)[0]);
        auto const end = integerOf((*offsets)[1]);
        // A negative begin would reach back into the header.
        if (!begin || !end || *begin < 0) {
            throw LoadError::malformed(file + "bad offsets for '" + key + "'");
        }
        // Checked before any subtraction; with begin at zero or more and end not below it, the
        // span length cannot overflow.
        if (*end < *begin) {
            throw LoadError::invalidSize(file + "negative span for '" + key + "'", *begin, *end);
        }
        std::int64_t start = 0;
        std::int64_t stop = 0;
        // Stored offsets count from the end of the header. With a header of 272 bytes, the offsets
        // 0 and 8 become 280 and 288. Both sums are checked, since the header can name any 64-bit
        // value, and a wrapped sum could pass the comparison with the size. After an overflow
        // there is no real end to report, so the failure gives the largest integer.
        bool const overflows = __builtin_add_overflow(8 + headerSize, *begin, &start)
            || __builtin_add_overflow(start, *end - *begin, &stop);
        if (overflows || n < stop) {
            throw LoadError::invalidSize(file + "tensor '" + key + "' overflows file", n, overflows ? int64Max : stop);
        }
        tensor.byteOffset = start;
        tensor.byteCount = *end - *begin;
        tensors.emplace(key, std::move(tensor));
    }
    return tensors;
}

// The layer index of "transformer.layers." + index + suffix, for the two suffixes that count.
std::optional<std::pair<std::int64_t, bool>> layerOf(std::string_view tensorName)
{
    constexpr std::string_view prefix = "transformer.layers.";
    if (!tensorName.starts_with(prefix)) {
        return std::nullopt;
    }
    auto const rest = tensorName.substr(prefix.size());
    auto const dot = rest.find('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    auto digits = rest.substr(0, dot);
    // The number parser takes a minus sign but no plus, so a plus is removed by hand. "+3" reads
    // as 3, while "+-3" is refused, as it would otherwise read as -3.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int64_t index = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The whole text up to the dot must be a number, so "3a" is refused. A negative index still
    // passes here and fails later, when the indices must run from zero.
    if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    auto const suffix = rest.substr(dot);
    // The flag tells the two kinds apart: true for a cache, false for an offset.
    if (suffix == ".self_attn/cache") {
        return std::pair { index, true };
    }
    if (suffix == ".self_attn/offset") {
        return std::pair { index, false };
    }
    return std::nullopt;
}

std::vector<std::int64_t> keysOf(std::map<std::int64_t, Tensor const*> const& layers)
{
    std::vector<std::int64_t> keys;
    // The map iterates in ascending order, so two lists can be compared directly and the first gap
    // is easy to find.
    for (auto const& [index, tensor] : layers) {
        keys.push_back(index);
    }
    return keys;
}

} // namespace

// Keeps letters, numbers and underscores and drops the rest, path separators and dots included, so
// the result names one file inside the folder: "../my voice" becomes "myvoice". Different names
// can therefore lead to the same file, and a name of punctuation alone becomes empty, which the
// voice loader refuses.
std::string sanitizedVoiceName(std::string_view name)
{
    std::string kept;
    lumora::text::CharacterView const characters(name);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        if (character == "_" || lumora::text::isLetter(character) || lumora::text::isNumber(character)) {
            kept += character;
        }
    }
    return kept;
}

namespace {

PocketTtsVoiceCacheSnapshot parseCacheSnapshot(VoiceSource const& source, std::string const& name)
{
    auto const file = name + ".safetensors: ";
    auto const tensors = parseSafetensors(source, name);
    // Both maps point into the tensor map above, which has to stay alive and unchanged while they
    // are used.
    std::map<std::int64_t, Tensor const*> caches;
    std::map<std::int64_t, Tensor const*> offsets;
    for (auto const& [tensorName, tensor] : tensors) {
        if (auto const layer = layerOf(tensorName)) {
            (layer->second ? caches : offsets)[layer->first] = &tensor;
        }
    }
    if (caches.empty()) {
        throw LoadError::invalidSize(file + "no transformer.layers.*.self_attn/cache entries", 1, 0);
    }
    auto const cacheIndices = keysOf(caches);
    auto const offsetIndices = keysOf(offsets);
    // Equal index lists guarantee an offset for each cache, which the lookup in the layer loop
    // relies on.
    if (cacheIndices != offsetIndices) {
        throw LoadError::malformed(file + "cache/offset layer indices differ (caches: " + listText(cacheIndices)
            + ", offsets: " + listText(offsetIndices) + ")");
    }
    // The keys are sorted and distinct, so the first one that differs from its position marks the
    // gap: 0, 1, 3 reports a gap at 2. Passing this also means that layer 0 exists.
    for (std::size_t position = 0; position < cacheIndices.size(); ++position) {
        if (cacheIndices[position] != std::int64_t(position)) {
            throw LoadError::invalidSize(
                file + "layer indices not contiguous (gap at " + std::to_string(position) + ")", std::int64_t(position),
                cacheIndices[position]);
        }
    }
    auto const& firstShape = caches.at(0)->shape;
    // Only the third dimension may vary between voices, and it becomes the sequence length: [2, 1,
    // 125, 16, 64] gives 125. The layer loop then holds each layer to this same shape.
    if (firstShape.size() != 5 || firstShape[0] != 2 || firstShape[1] != 1 || firstShape[2] < 0 || firstShape[3] != 16
        || firstShape[4] != 64) {
        throw LoadError::malformed(file + "unexpected cache shape " + listText(firstShape));
    }
    PocketTtsVoiceCacheSnapshot snapshot;
    snapshot.cacheSeqLen = firstShape[2];
    for (auto const& [index, cache] : caches) {
        auto const layer = std::to_string(index);
        if (cache->shape != firstShape) {
            throw LoadError::malformed(file + "cache shape mismatch at layer " + layer + " (" + listText(cache->shape)
                + " vs " + listText(firstShape) + ")");
        }
        if (cache->dtype != "F32") {
            throw LoadError::malformed(file + "layer " + layer + " cache dtype " + cache->dtype + " (want F32)");
        }
        auto const& offset = *offsets.at(index);
        if (offset.dtype != "I64" || offset.shape != std::vector<std::int64_t> { 1 }) {
            throw LoadError::malformed(file + "layer " + layer + " offset shape/dtype unexpected ("
                + listText(offset.shape) + ", " + offset.dtype + ")");
        }
        // The span comes from other header fields than the shape, so its length is checked before
        // eight bytes are copied.
        if (offset.byteCount < 8) {
            throw LoadError::invalidSize(file + "layer " + layer + " offset span too short", 8, offset.byteCount);
        }
        // Ends within 0 to 512, both included, so a completely filled cache is accepted and 513 is
        // not.
        std::int64_t position = 0;
        source.read(offset.byteOffset, sizeof position, &position);
        // The offset becomes a cache position: outside the cache the models would read and write past it.
        if (position < 0 || position > PocketTtsConstants::kvCacheMaxLen) {
            throw LoadError::malformed(file + "layer " + layer + " offset " + std::to_string(position)
                + " outside the cache [0, " + std::to_string(PocketTtsConstants::kvCacheMaxLen) + "]");
        }
        // Straight from the source into the layer's buffer: a voice is tens of megabytes.
        std::vector<float> values(std::size_t(cache->byteCount / 4));
        // The count comes from the vector itself, so the read fills the buffer exactly.
        source.read(cache->byteOffset, std::int64_t(values.size() * sizeof(float)), values.data());
        // Layers arrive in ascending order without gaps, so a layer's place in the snapshot is its
        // index.
        snapshot.layers.push_back({ std::move(values), position });
    }
    return snapshot;
}

// The file's bytes read where they are needed, so that a voice is never held twice.
VoiceSource fileSource(std::filesystem::path const& path, std::shared_ptr<std::ifstream> const& stream)
{
    // Stream operations need not set errno, so a zero is reported as a general I/O error. The path
    // is captured by value because the read closure keeps this lambda after the function returns.
    auto const fail = [path] { throw lumora::files::FileError::fromErrno("read", path, errno ? errno : EIO); };
    // Refused up front, as opening a directory for reading can succeed on some systems and fail
    // only at a later read.
    if (!std::filesystem::is_regular_file(path)) {
        throw lumora::files::FileError(lumora::files::FileError::Kind::notARegularFile, "read", path, 0);
    }
    stream->open(path, std::ios::binary);
    if (!*stream) {
        fail();
    }
    stream->seekg(0, std::ios::end);
    // A failed position query returns -1, which must not be taken for a size.
    auto const size = std::int64_t(stream->tellg());
    if (size < 0) {
        fail();
    }
    // The closure shares ownership of the stream, which keeps the file open as long as the source
    // lives. Each read moves the one file position, so reads must not run at the same time.
    return { size, [stream, fail](std::int64_t offset, std::int64_t count, void* into) {
                stream->seekg(offset);
                stream->read(static_cast<char*>(into), std::streamsize(count));
                // A short read also sets the failure state, so a file that shrank after it was
                // measured throws here and does not leave the buffer partly filled.
                if (!*stream) {
                    fail();
                }
            } };
}

} // namespace

PocketTtsVoiceCacheSnapshot parseCacheSnapshot(std::span<std::uint8_t const> bytes, std::string const& name)
{
    // The snapshot holds copies, so the bytes need to stay valid only during the call.
    return parseCacheSnapshot(memorySource(bytes), name);
}

PocketTtsConstantsBundle load(std::filesystem::path const& root)
{
    auto const folder = root / "constants_bin";
    auto bos = readFloatFile(folder / "bos_emb.bin", "bos_emb", 32, false);
    // Accepts any positive number of rows of 1024 floats, whereas the array before it must hold
    // exactly 32.
    auto table = readFloatFile(folder / "text_embed_table.bin", "text_embed_table", 1024, true);
    auto const tokenizerPath = folder / "tokenizer.model";
    if (!lumora::files::fileExists(tokenizerPath)) {
        throw LoadError::fileNotFound("tokenizer.model");
    }
    auto const modelData = lumora::files::readFile(tokenizerPath);
    // The immediately called lambda lets the tokenizer be built inside a try block without first
    // existing in a default state. Only parse failures are translated; other exceptions pass
    // through.
    auto tokenizer = [&] {
        try {
            return SentencePieceTokenizer(modelData);
        } catch (SentencePieceProto::ParseFailure const& failure) {
            throw LoadError::tokenizerLoadFailed(failure.what());
        }
    }();
    // Stays empty when the file is absent, and the load goes on. A file that is present but of the
    // wrong size still throws.
    std::optional<std::vector<float>> bosBeforeVoice;
    if (lumora::files::fileExists(folder / "bos_before_voice.bin")) {
        bosBeforeVoice = readFloatFile(folder / "bos_before_voice.bin", "bos_before_voice", 1024, false);
    } else {
        logger().debug("PocketTTS constants_bin/bos_before_voice.bin not present; cloned-voice v1 prefill will fail "
                       "until the language pack is updated");
    }
    logger().info("Loaded PocketTTS constants from " + root.filename().string());
    return { std::move(bos), std::move(table), std::move(tokenizer), std::move(bosBeforeVoice) };
}

PocketTtsVoiceData loadVoice(std::string_view name, std::filesystem::path const& root)
{
    auto const sanitized = sanitizedVoiceName(name);
    // Without this, a name with nothing left would look for a file called just ".safetensors".
    if (sanitized.empty()) {
        throw LoadError::fileNotFound("invalid voice name: " + std::string(name));
    }
    auto const path = root / "constants_bin" / (sanitized + ".safetensors");
    if (!lumora::files::fileExists(path)) {
        throw LoadError::fileNotFound(sanitized + ".safetensors");
    }
    // The temporary source holds the stream, so the file is closed again by the end of this
    // statement.
    auto snapshot = parseCacheSnapshot(fileSource(path, std::make_shared<std::ifstream>()), sanitized);
    logger().info("Loaded PocketTTS voice '" + sanitized + "' from safetensors ("
        + std::to_string(snapshot.layers.size()) + " layers, seq=" + std::to_string(snapshot.cacheSeqLen) + ")");
    // Only the snapshot is filled here; the first two fields stay empty and zero.
    return { {}, 0, std::move(snapshot) };
}

} // namespace velquor::PocketTtsConstantsLoader
