#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Task.hpp"

namespace lumora::appkit {

// File kinds a panel offers, by uniform type identifier; each maps to its file name extensions.
enum class ContentType {
    json,
    commaSeparatedText,
    plainText,
    wav,
    mp3,
    mpeg4Audio,
    mpeg4Movie,
    quickTimeMovie,
    aiff,
    flac,
    oggAudio,
};

// "public.json", "public.comma-separated-values-text", "public.plain-text", "com.microsoft.waveform-audio",
// "public.mp3", "public.mpeg-4-audio", "public.mpeg-4", "com.apple.quicktime-movie", "public.aiff-audio",
// "org.xiph.flac", "org.xiph.ogg-audio"
std::string uniformTypeIdentifier(ContentType type);
// {"json"}, {"csv"}, {"txt"}, {"wav"}, {"mp3"}, {"m4a"}, {"mp4"}, {"mov"}, {"aiff", "aif"}, {"flac"}, {"ogg", "oga"}
std::vector<std::string> filenameExtensions(ContentType type);

struct SavePanelRequest {
    std::string title; // may be empty
    std::vector<ContentType> allowedContentTypes; // empty: any file
    std::string nameFieldValue; // proposed file name
    std::optional<std::filesystem::path> directory; // nothing: the panel's own choice (the home folder)
};

struct OpenPanelRequest {
    std::string title;
    std::vector<ContentType> allowedContentTypes;
    bool allowsMultipleSelection = false;
    std::optional<std::filesystem::path> directory;
    std::string prompt; // the confirm button's title; empty: the panel's own
};

// Open and save panels, run modally for the main actor. Each `run…` resumes on the main executor with the chosen
// address(es), or nothing (an empty list) when the person cancels. A save panel's answer is an absolute path whose
// folder exists; confirming an existing file means replacing it. An open panel's answers are existing files of an
// allowed type.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    virtual Task<std::optional<std::filesystem::path>> runSavePanel(SavePanelRequest request) = 0;
    virtual Task<std::vector<std::filesystem::path>> runOpenPanel(OpenPanelRequest request) = 0;
};

// Panels answered from a script, for tests: each run takes the next queued answer (nothing queued: cancel) and
// records the request it was shown.
class ScriptedFilePanels final : public FilePanels {
public:
    void answerSave(std::optional<std::filesystem::path> path) { saveAnswers_.push_back(std::move(path)); }
    void answerOpen(std::vector<std::filesystem::path> paths) { openAnswers_.push_back(std::move(paths)); }

    std::vector<SavePanelRequest> const& saveRequests() const { return saveRequests_; }
    std::vector<OpenPanelRequest> const& openRequests() const { return openRequests_; }

    Task<std::optional<std::filesystem::path>> runSavePanel(SavePanelRequest request) override;
    Task<std::vector<std::filesystem::path>> runOpenPanel(OpenPanelRequest request) override;

private:
    std::deque<std::optional<std::filesystem::path>> saveAnswers_;
    std::deque<std::vector<std::filesystem::path>> openAnswers_;
    std::vector<SavePanelRequest> saveRequests_;
    std::vector<OpenPanelRequest> openRequests_;
};

} // namespace lumora::appkit
