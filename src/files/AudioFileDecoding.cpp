/*
 * Streams a media file's PCM from the reader to a handler, turning the reader's errors into the
 * ones shown to the user. The overload that returns bytes is built on the streaming one, so both
 * fail alike. A separate function asks the reader which file kinds it can open.
 */
#include "files/AudioFileDecoding.hpp"

#include <algorithm>

#include "files/AudioFileDecodingError.hpp"

namespace lumora {

void decodeAudioFile(audio::MediaFileReader& reader, std::filesystem::path const& file, int channelCount,
    std::function<void(std::span<std::uint8_t const>)> const& onSamples)
{
    std::uint64_t total = 0;
    try {
        // Only MediaReadError is translated below; other exceptions, such as a cancellation thrown
        // by the handler, pass through untouched.
        reader.read(file, channelCount, [&](std::span<std::uint8_t const> pcm16) {
            // Empty blocks never reach the handler and don't count as audio.
            if (pcm16.empty()) {
                return;
            }
            total += pcm16.size();
            onSamples(pcm16);
        });
    } catch (audio::MediaReadError const& error) {
        switch (error.kind()) {
        case audio::MediaReadError::Kind::cannotOpen:
            throw AudioFileDecodingError::unreadableFile();
        case audio::MediaReadError::Kind::noAudioTrack:
            throw AudioFileDecodingError::noAudioTrack();
        // Leaves the switch for the throw below, which also catches a kind without a case of its
        // own.
        case audio::MediaReadError::Kind::readFailed:
            break;
        }
        throw AudioFileDecodingError::decodingFailed(
            error.detail().empty() ? std::nullopt : std::optional<std::string>(error.detail()));
    }
    // Checked only after a read without error, so a failed read keeps its own reason.
    if (total < 1) {
        throw AudioFileDecodingError::emptyAudio();
    }
}

PCMBytes decodeAudioFile(audio::MediaFileReader& reader, std::filesystem::path const& file, int channelCount)
{
    PCMBytes pcm;
    // If decoding throws, the bytes gathered so far are dropped with the local buffer.
    decodeAudioFile(reader, file, channelCount,
        [&pcm](std::span<std::uint8_t const> bytes) { pcm.insert(pcm.end(), bytes.begin(), bytes.end()); });
    return pcm;
}

std::vector<appkit::ContentType> importableAudiovisualTypes(audio::MediaFileReader const& reader)
{
    using appkit::ContentType;
    auto const known = reader.readableExtensions();
    std::vector<ContentType> types;
    for (auto const type : { ContentType::wav, ContentType::mp3, ContentType::mpeg4Audio, ContentType::mpeg4Movie,
             ContentType::quickTimeMovie, ContentType::aiff, ContentType::flac, ContentType::oggAudio }) {
        auto const extensions = appkit::filenameExtensions(type);
        // One known extension is enough to offer the whole kind. The comparison is exact, so case
        // and any leading dot must match the reader's spelling.
        if (std::any_of(extensions.begin(), extensions.end(), [&known](std::string const& extension) {
                return std::find(known.begin(), known.end(), extension) != known.end();
            })) {
            types.push_back(type);
        }
    }
    return types;
}

} // namespace lumora
