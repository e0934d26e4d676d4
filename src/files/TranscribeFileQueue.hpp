#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumora {

// One file of the transcription queue; its URL is its identity.
struct TranscribeFileItem {
    struct enAttente {
        friend bool operator==(enAttente const&, enAttente const&) = default;
    };
    struct enCours {
        double progression = 0; // 0…1, the share of samples transcribed
        friend bool operator==(enCours const&, enCours const&) = default;
    };
    struct terminé {
        std::string texte;
        friend bool operator==(terminé const&, terminé const&) = default;
    };
    struct échec {
        std::string motif; // shown to the user
        friend bool operator==(échec const&, échec const&) = default;
    };
    using État = std::variant<enAttente, enCours, terminé, échec>;

    std::filesystem::path url;
    std::string nom; // the last path component, extension included
    État état = enAttente {};

    bool isPending() const { return std::holds_alternative<enAttente>(état) || std::holds_alternative<enCours>(état); }
    friend bool operator==(TranscribeFileItem const&, TranscribeFileItem const&) = default;
};

// The state label: the pending text, "En cours — " and the rounded percentage, the done text, or the reason.
std::string displayText(TranscribeFileItem::État const& état);

// The reason given to cancelled files: the catalog's "state.file.cancelled" in the interface language, computed once.
std::string const& cancelledStateText();

// The files to transcribe, in the order they were added. Main actor.
struct TranscribeFileQueue {
    std::vector<TranscribeFileItem> éléments;

    // Appends a waiting item for each URL not yet in the queue (nor earlier in `urls`); returns those appended.
    std::vector<std::filesystem::path> add(std::vector<std::filesystem::path> const& urls);
    // Nothing while a file is in progress; otherwise the first waiting file, now in progress at 0.
    std::optional<TranscribeFileItem> startNext();
    // On the first item of the URL that is neither done nor failed: in progress at `progression` clamped to 0…1.
    void updateProgress(double progression, std::filesystem::path const& url);
    // On the first item of the URL, whatever its state.
    void markDone(std::filesystem::path const& url, std::string text);
    void markFailed(std::filesystem::path const& url, std::string reason);
    // Every waiting or running file fails with `cancelledStateText()`.
    void cancelPending();
    // Every item of the URL, in any state.
    void remove(std::filesystem::path const& url);
    // The first item of the URL, if any.
    TranscribeFileItem const* item(std::filesystem::path const& url) const;

    friend bool operator==(TranscribeFileQueue const&, TranscribeFileQueue const&) = default;
};

} // namespace lumora
