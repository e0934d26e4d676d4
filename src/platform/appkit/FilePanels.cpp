/*
 * Maps each content type to its uniform type identifier and file name extensions, and answers
 * scripted panels from queues. The save and open panels have separate queues and records, so the
 * order between the two kinds does not matter, only the order within each. Neither run waits for
 * anything: it records the request, takes an answer and finishes.
 */
#include "platform/appkit/FilePanels.hpp"

namespace lumora::appkit {

std::string uniformTypeIdentifier(ContentType type)
{
    switch (type) {
    case ContentType::json:
        return "public.json";
    case ContentType::commaSeparatedText:
        return "public.comma-separated-values-text";
    case ContentType::plainText:
        return "public.plain-text";
    case ContentType::wav:
        return "com.microsoft.waveform-audio";
    case ContentType::mp3:
        return "public.mp3";
    case ContentType::mpeg4Audio:
        return "public.mpeg-4-audio";
    case ContentType::mpeg4Movie:
        return "public.mpeg-4";
    case ContentType::quickTimeMovie:
        return "com.apple.quicktime-movie";
    case ContentType::aiff:
        return "public.aiff-audio";
    case ContentType::flac:
        return "org.xiph.flac";
    case ContentType::oggAudio:
        return "org.xiph.ogg-audio";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new type is left out.
    return "public.data";
}

// A type may have several extensions, such as "aiff" and "aif"; a value outside the enumerators
// has none.
std::vector<std::string> filenameExtensions(ContentType type)
{
    switch (type) {
    case ContentType::json:
        return { "json" };
    case ContentType::commaSeparatedText:
        return { "csv" };
    case ContentType::plainText:
        return { "txt" };
    case ContentType::wav:
        return { "wav" };
    case ContentType::mp3:
        return { "mp3" };
    case ContentType::mpeg4Audio:
        return { "m4a" };
    case ContentType::mpeg4Movie:
        return { "mp4" };
    case ContentType::quickTimeMovie:
        return { "mov" };
    case ContentType::aiff:
        return { "aiff", "aif" };
    case ContentType::flac:
        return { "flac" };
    case ContentType::oggAudio:
        return { "ogg", "oga" };
    }
    return {};
}

Task<std::optional<std::filesystem::path>> ScriptedFilePanels::runSavePanel(SavePanelRequest request)
{
    saveRequests_.push_back(std::move(request));
    std::optional<std::filesystem::path> answer;
    // Answers are used up in the order queued. An empty queue and a queued empty answer both read
    // as a cancel.
    if (!saveAnswers_.empty()) {
        answer = std::move(saveAnswers_.front());
        saveAnswers_.pop_front();
    }
    co_return answer;
}

Task<std::vector<std::filesystem::path>> ScriptedFilePanels::runOpenPanel(OpenPanelRequest request)
{
    openRequests_.push_back(std::move(request));
    std::vector<std::filesystem::path> answer;
    // Here a cancel is an empty list, which is also what remains when nothing was queued.
    if (!openAnswers_.empty()) {
        answer = std::move(openAnswers_.front());
        openAnswers_.pop_front();
    }
    co_return answer;
}

} // namespace lumora::appkit
