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
    }
    return "public.data";
}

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
    }
    return {};
}

Task<std::optional<std::filesystem::path>> ScriptedFilePanels::runSavePanel(SavePanelRequest request)
{
    saveRequests_.push_back(std::move(request));
    std::optional<std::filesystem::path> answer;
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
    if (!openAnswers_.empty()) {
        answer = std::move(openAnswers_.front());
        openAnswers_.pop_front();
    }
    co_return answer;
}

} // namespace lumora::appkit
