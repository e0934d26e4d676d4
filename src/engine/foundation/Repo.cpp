/*
 * Answers questions about a model set from one constexpr table whose row index equals the enum
 * value. Lookups by case index the table directly, while the lookup from text scans the raw
 * values. The short name is cut out of the raw value, and the local folder is derived from that
 * name or read from the row, depending on the row's rule. The encoder precision functions at the
 * end use a small list of their own. All the data is constant, so nothing here needs a lock.
 */
#include "engine/foundation/Repo.hpp"

#include <algorithm>

namespace velquor {
namespace {

// The slash belongs to the prefix: name() drops exactly this many characters without comparing
// them, so each raw value in the table must start with this text.
constexpr std::string_view publisher = "Brenmoor/";

// How the local folder follows from the name: without "-coreml", the name itself, or a fixed folder.
enum class FolderRule { withoutCoreml, sameAsName, fixed };

// The views point at string literals, so rows and the views handed out from them stay valid for
// the whole run. fixedFolder matters only under the rule `fixed`; the other rows leave it empty.
struct RepoEntry {
    Repo repo;
    std::string_view rawValue;
    std::string_view repository; // without the publisher's namespace and the variant tag
    std::optional<std::string_view> subPath;
    FolderRule folderRule;
    std::string_view fixedFolder;
};

using enum FolderRule;
using std::nullopt;

// These four names are each used by several rows, which then differ in their subPath and folder:
// three rows for eou and for nemotron, four for kokoro and for lseend.
constexpr std::string_view eou = "parakeet-realtime-eou-120m-coreml";
constexpr std::string_view nemotron = "nemotron-speech-streaming-en-0.6b-coreml";
constexpr std::string_view kokoro = "kokoro-82m-coreml";
constexpr std::string_view lseend = "ls-eend-coreml";

// Rows must stand in the declaration order of Repo, because repoEntry() indexes by enum value. A
// case appended to Repo also needs a row here and a larger array size, as the order check looks
// only at the rows that exist. The tag in a raw value need not equal subPath: nemotronStreaming560
// is tagged "560ms" but its files lie in "nemotron_coreml_560ms".
constexpr std::array<RepoEntry, 32> repoEntries { {
    { Repo::vad, "Brenmoor/silero-vad-coreml", "silero-vad-coreml", nullopt, withoutCoreml, {} },
    { Repo::parakeetV3, "Brenmoor/parakeet-tdt-0.6b-v3-coreml", "parakeet-tdt-0.6b-v3-coreml", nullopt, withoutCoreml,
        {} },
    { Repo::parakeetV2, "Brenmoor/parakeet-tdt-0.6b-v2-coreml", "parakeet-tdt-0.6b-v2-coreml", nullopt, withoutCoreml,
        {} },
    { Repo::parakeetCtc110m, "Brenmoor/parakeet-ctc-110m-coreml", "parakeet-ctc-110m-coreml", nullopt, sameAsName, {} },
    { Repo::parakeetCtc06b, "Brenmoor/parakeet-ctc-0.6b-coreml", "parakeet-ctc-0.6b-coreml", nullopt, sameAsName, {} },
    { Repo::senseVoiceSmall, "Brenmoor/sensevoice-small-coreml", "sensevoice-small-coreml", nullopt, withoutCoreml,
        {} },
    { Repo::paraformerLargeZh, "Brenmoor/paraformer-large-zh-coreml", "paraformer-large-zh-coreml", nullopt,
        withoutCoreml, {} },
    { Repo::parakeetJa, "Brenmoor/parakeet-tdt-0.6b-ja-coreml", "parakeet-tdt-0.6b-ja-coreml", nullopt, fixed,
        "parakeet-ja" },
    { Repo::parakeetEou160, "Brenmoor/parakeet-realtime-eou-120m-coreml/160ms", eou, "160ms", fixed,
        "parakeet-eou-streaming/160ms" },
    { Repo::parakeetEou320, "Brenmoor/parakeet-realtime-eou-120m-coreml/320ms", eou, "320ms", fixed,
        "parakeet-eou-streaming/320ms" },
    { Repo::parakeetEou1280, "Brenmoor/parakeet-realtime-eou-120m-coreml/1280ms", eou, "1280ms", fixed,
        "parakeet-eou-streaming/1280ms" },
    { Repo::nemotronStreaming2240, "Brenmoor/nemotron-speech-streaming-en-0.6b-coreml/2240ms", nemotron,
        "nemotron_coreml_2240ms", fixed, "nemotron-streaming/2240ms" },
    { Repo::nemotronStreaming1120, "Brenmoor/nemotron-speech-streaming-en-0.6b-coreml/1120ms", nemotron,
        "nemotron_coreml_1120ms", fixed, "nemotron-streaming/1120ms" },
    { Repo::nemotronStreaming560, "Brenmoor/nemotron-speech-streaming-en-0.6b-coreml/560ms", nemotron,
        "nemotron_coreml_560ms", fixed, "nemotron-streaming/560ms" },
    { Repo::parakeetUnified, "Brenmoor/parakeet-unified-en-0.6b-coreml", "parakeet-unified-en-0.6b-coreml", nullopt,
        withoutCoreml, {} },
    { Repo::nemotronMultilingual, "Brenmoor/Nemotron-3.5-ASR-Streaming-Multilingual-0.6B-CoreML",
        "Nemotron-3.5-ASR-Streaming-Multilingual-0.6B-CoreML", nullopt, fixed, "nemotron-multilingual" },
    { Repo::diarizer, "Brenmoor/speaker-diarization-coreml", "speaker-diarization-coreml", nullopt, withoutCoreml, {} },
    { Repo::kokoro, "Brenmoor/kokoro-82m-coreml", kokoro, nullopt, fixed, "kokoro" },
    { Repo::vovoziVer, "Brenmoor/kokoro-82m-coreml/ANE", kokoro, "ANE", sameAsName, {} },
    { Repo::vovoziVerZh, "Brenmoor/kokoro-82m-coreml/ANE-zh", kokoro, "ANE-zh", sameAsName, {} },
    { Repo::vovoziVerJa, "Brenmoor/kokoro-82m-coreml/ANE-ja", kokoro, "ANE-ja", sameAsName, {} },
    { Repo::sortformer, "Brenmoor/diar-streaming-sortformer-coreml", "diar-streaming-sortformer-coreml", nullopt, fixed,
        "sortformer" },
    { Repo::lseendAmi, "Brenmoor/ls-eend-coreml/optimized/ami", lseend, "optimized/ami", fixed, "ls-eend/ami" },
    { Repo::lseendCallHome, "Brenmoor/ls-eend-coreml/optimized/ch", lseend, "optimized/ch", fixed, "ls-eend/ch" },
    { Repo::lseendDihard2, "Brenmoor/ls-eend-coreml/optimized/dih2", lseend, "optimized/dih2", fixed, "ls-eend/dih2" },
    { Repo::lseendDihard3, "Brenmoor/ls-eend-coreml/optimized/dih3", lseend, "optimized/dih3", fixed, "ls-eend/dih3" },
    { Repo::pocketTts, "Brenmoor/pocket-tts-coreml", "pocket-tts-coreml", nullopt, withoutCoreml, {} },
    { Repo::multilingualG2p, "Brenmoor/charsiu-g2p-byt5-coreml", "charsiu-g2p-byt5-coreml", nullopt, withoutCoreml,
        {} },
    { Repo::parakeetTdtCtc110m, "Brenmoor/parakeet-tdt-ctc-110m-coreml", "parakeet-tdt-ctc-110m-coreml", nullopt, fixed,
        "parakeet-tdt-ctc-110m" },
    { Repo::cohereTranscribeCoreml, "Brenmoor/cohere-transcribe-03-2026-coreml/q8", "cohere-transcribe-03-2026-coreml",
        "q8", fixed, "cohere-transcribe/q8" },
    { Repo::styletts2, "Brenmoor/styletts2-coreml/iteration_3/compiled", "styletts2-coreml", "iteration_3/compiled",
        fixed, "styletts2" },
    { Repo::supertonic3, "Brenmoor/supertonic-3-coreml", "supertonic-3-coreml", nullopt, fixed, "supertonic-3" },
} };

constexpr bool repoEntriesFollowDeclarationOrder()
{
    for (std::size_t index = 0; index < repoEntries.size(); ++index) {
        if (static_cast<std::size_t>(repoEntries[index].repo) != index) {
            return false;
        }
    }
    return true;
}
// Stops the build when a row is out of place. A row left out at the end would be value-initialised
// to enum value 0, which differs from its index, and so fails here too.
static_assert(repoEntriesFollowDeclarationOrder());

// There is no bounds check: `repo` must be a declared case, for which the assertion above
// guarantees the matching row.
RepoEntry const& repoEntry(Repo repo) { return repoEntries[static_cast<std::size_t>(repo)]; }

// Joins the pieces between the matches, going left to right: "silero-vad-coreml" without "-coreml"
// gives "silero-vad". `removed` must not be empty, since an empty match at position 0 would never
// shorten the text and the loop would not end.
std::string withoutEvery(std::string_view text, std::string_view removed)
{
    std::string result;
    while (!text.empty()) {
        auto const found = text.find(removed);
        // With no further match `found` is npos and substr takes the whole rest, so the tail is
        // appended before the loop ends.
        result += text.substr(0, found);
        if (found == std::string_view::npos) {
            break;
        }
        text.remove_prefix(found + removed.size());
    }
    return result;
}

// Both the public list and the parser walk this array, so a precision missing here could be
// neither listed nor parsed.
constexpr std::array<ParakeetEncoderPrecision, 2> encoderPrecisions { ParakeetEncoderPrecision::int8,
    ParakeetEncoderPrecision::int4 };

} // namespace

std::span<Repo const> allRepos()
{
    // Computed at compile time with static storage, so the returned span stays valid. Taking the
    // cases from the rows keeps this list in step with the table.
    static constexpr auto cases = [] {
        std::array<Repo, repoEntries.size()> result {};
        std::ranges::transform(repoEntries, result.begin(), &RepoEntry::repo);
        return result;
    }();
    return cases;
}

std::string_view rawValue(Repo repo) { return repoEntry(repo).rawValue; }

std::optional<Repo> repoFromRaw(std::string_view raw)
{
    // The match covers the tag and the publisher prefix too, so a bare name() is not found. Raw
    // values are distinct, which makes the first hit the only one.
    auto const found = std::ranges::find(repoEntries, raw, &RepoEntry::rawValue);
    if (found == repoEntries.end()) {
        return std::nullopt;
    }
    return found->repo;
}

std::string_view name(Repo repo) { return rawValue(repo).substr(publisher.size()); }

// Built from the repository column, not the raw value, so that the tag stays out: parakeetEou160
// and parakeetEou320 give the same path.
std::string remotePath(Repo repo) { return std::string(publisher) + std::string(repoEntry(repo).repository); }

std::optional<std::string_view> subPath(Repo repo) { return repoEntry(repo).subPath; }

// A tag kept by sameAsName turns into a nested folder: vovoziVer gives "kokoro-82m-coreml/ANE".
std::string folderName(Repo repo)
{
    auto const& row = repoEntry(repo);
    switch (row.folderRule) {
    case withoutCoreml:
        return withoutEvery(name(repo), "-coreml");
    case sameAsName:
        return std::string(name(repo));
    case fixed:
        return std::string(row.fixedFolder);
    }
    // Reached only for a value outside FolderRule; it gives the function a result on every path.
    return std::string(row.fixedFolder);
}

std::span<ParakeetEncoderPrecision const> allParakeetEncoderPrecisions() { return encoderPrecisions; }

std::string_view rawValue(ParakeetEncoderPrecision precision)
{
    return precision == ParakeetEncoderPrecision::int4 ? "int4" : "int8";
}

std::optional<ParakeetEncoderPrecision> parakeetEncoderPrecisionFromRaw(std::string_view raw)
{
    // Comparing through rawValue() keeps parsing and printing on one spelling; any other text,
    // such as "INT8", gives none.
    for (auto const precision : encoderPrecisions) {
        if (rawValue(precision) == raw) {
            return precision;
        }
    }
    return std::nullopt;
}

std::string_view encoderFileName(ParakeetEncoderPrecision precision)
{
    return precision == ParakeetEncoderPrecision::int4 ? "EncoderInt4.mlmodelc" : "Encoder.mlmodelc";
}

} // namespace velquor
