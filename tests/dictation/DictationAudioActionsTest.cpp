/*
 * Checks what can be done with a past dictation: play its audio, export it, change how long audio
 * is kept, restore the recognised text or polish it again. Audio files are written straight into
 * the store's folder under the entry's id, and entries are put into the model's history by hand,
 * so no recording takes place. Playback ends on the test clock, and polish requests go to a
 * scripted backend and complete in finish(). Results are read from the model's observable state,
 * its operation message, the saved document and the recorded requests. The last test needs no
 * model and checks the word comparison alone.
 */
#include "dictation/DictationPolishFixture.hpp"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/resource.h>

#include "account/AccountState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/audio/AudioPlayer.hpp"
#include "teams/TeamPolicy.hpp"
#include "text/WordDiff.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// A 16 kHz mono 16-bit WAV file of `seconds` of silence.
std::string silentWav(double seconds)
{
    // The cast drops a fraction of a frame. For 0.25 s there are 4000 frames, 8000 data bytes and
    // a file of 8044 bytes with its 44-byte header.
    auto const frames = static_cast<std::uint32_t>(seconds * 16000);
    std::uint32_t const dataBytes = frames * 2;
    std::string wav;
    // WAV numbers are little-endian, so the low byte goes first: 16000 (0x3E80) is written as 80
    // 3E 00 00.
    auto put32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            wav.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    auto put16 = [&](std::uint16_t value) {
        wav.push_back(static_cast<char>(value & 0xFF));
        wav.push_back(static_cast<char>(value >> 8));
    };
    wav += "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file, hence 36 and not 44.
    put32(36 + dataBytes);
    wav += "WAVEfmt ";
    // The format chunk is 16 bytes long: PCM, one channel, 16000 frames a second, 32000 bytes a
    // second (16000 x 2), 2 bytes a frame, 16 bits a sample. These must agree with the frame count
    // above.
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    wav += "data";
    put32(dataBytes);
    wav.append(dataBytes, '\0');
    return wav;
}

// An output device that records what it was asked to play.
struct RecordingOutput final : audio::AudioOutput {
    // Counts refused starts too, so a test can tell a refusal by the device from a start that was
    // never tried. The buffer is ignored and no end of sound is reported from here.
    bool start(std::shared_ptr<audio::AudioPCMBuffer const>) override
    {
        ++starts;
        return !refuses;
    }
    bool refuses = false; // as a device that cannot play now
    void stop() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

// Adds a silent output device and scripted file panels to the polish fixture, with helpers that
// make an audio file and a history entry sharing one id.
class DictationAudioActionsTest : public DictationPolishFixture {
protected:
    DictationAudioActionsTest()
    {
        // Tests begin with audio being kept; those about other choices set their own.
        model->library().dictationAudioRetention = DictationAudioRetention::thirtyDays;
        model->setFilePanels(&panels);
        model->library().dictationAudioOutput = output;
    }

    // Writes the file where the store looks for it, named after the id, and returns that id for
    // use in entry(). The temporary stream closes at the end of its statement, so the file is
    // complete on return.
    UUID keptAudio(double seconds)
    {
        auto const id = UUID::random();
        std::filesystem::create_directories(audio_->directory());
        std::ofstream(audio_->directory() / (id.uuidString() + ".wav"), std::ios::binary) << silentWav(seconds);
        return id;
    }

    // Pass the id from keptAudio() to tie the entry to its audio; the default makes an entry
    // without any.
    Transcript entry(std::string text, std::optional<std::string> rawText, UUID id = UUID::random())
    {
        Transcript item;
        item.id = id;
        item.date = clock_.now();
        item.text = std::move(text);
        item.rawText = std::move(rawText);
        return item;
    }

    // Waits for the export to complete on the test executor, so its message and file can be
    // checked right after the call.
    void exportAudio(UUID id) { syncWait(executor_, model->library().exportDictationAudio(id)); }

    // Reads in binary for an exact comparison. A file that cannot be opened gives an empty string.
    static std::string contents(std::filesystem::path const& file)
    {
        std::ifstream in(file, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    appkit::ScriptedFilePanels panels;
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

TEST_F(DictationAudioActionsTest, ChangingTheRetentionSaysWhatIsKeptAndDropsAudioNoLongerKept)
{
    struct RetentionChange {
        char const* name;
        DictationAudioRetention choice;
        TeamPolicy policy;
        std::string message;
        bool filesStay;
    };
    TeamPolicy zeroRetention;
    zeroRetention.zeroDataRetention = true;
    TeamPolicy noLocalHistory;
    noLocalHistory.disableLocalHistory = true;
    std::string const notKept
        = "L’audio de dictée n’est plus conservé, et les enregistrements existants ont été supprimés.";
    // The team policy wins over the user's choice: seven days or forever still drops the files
    // when the organisation forbids keeping them. Only the first two rows keep the audio.
    RetentionChange const rows[] {
        { "thirty days", DictationAudioRetention::thirtyDays, {},
            "L’audio des prochaines dictées sera conservé : 30 jours.", true },
        { "forever", DictationAudioRetention::forever, {}, "L’audio des prochaines dictées sera conservé : toujours.",
            true },
        { "seven days under zero data retention", DictationAudioRetention::sevenDays, zeroRetention, notKept, false },
        { "no local history", DictationAudioRetention::forever, noLocalHistory, notKept, false },
        { "never", DictationAudioRetention::never, {}, notKept, false },
    };
    for (auto const& row : rows) {
        auto const id = keptAudio(0.5);
        model->library().history = std::vector { entry("dictée", std::nullopt, id) }; // a save drops audio of no entry
        // Playback runs while the setting changes, so a row that drops the files also shows that
        // the sound does not outlive them.
        model->library().toggleDictationAudioPlayback(id);
        model->account().teamPolicy = row.policy;
        model->library().dictationAudioRetention = row.choice;
        model->library().dictationAudioRetentionDidChange();
        EXPECT_EQ(*model->operationMessage, std::optional(row.message)) << row.name;
        EXPECT_EQ(model->library().hasDictationAudio(id), row.filesStay) << row.name;
        EXPECT_EQ(model->library().playingDictationAudioID->has_value(), row.filesStay)
            << row.name << ": playback stops";
        // The user's own choice is saved even where the policy overrides it: seven days stays
        // seven days. A document without the key reads as "never".
        auto const saved = nlohmann::json::parse(readDocument()).value("dictationAudioRetention", std::string("never"));
        EXPECT_EQ(saved, rawValue(row.choice)) << row.name << ": the choice is saved";
        // In the rows that keep the audio it is still playing; stopping it gives the next row a
        // fresh start.
        model->library().stopDictationAudioPlayback();
    }
}

TEST_F(DictationAudioActionsTest, PlaybackTogglesSwitchesAndEndsAfterTheSound)
{
    auto const first = keptAudio(1.0);
    auto const second = keptAudio(2.0);

    model->library().toggleDictationAudioPlayback(first);
    EXPECT_EQ(*model->library().playingDictationAudioID, std::optional(first));
    ASSERT_TRUE(model->library().dictationAudioPlayer);
    EXPECT_TRUE(model->library().dictationAudioPlayer->isPlaying());
    EXPECT_EQ(output->starts, 1) << "the sound goes to the output device";

    // The first sound would end at 1.2 s on the test clock (1 s and 0.2 s of margin). The second
    // starts at 0.5 s and ends at 2.7 s. The checks fall at 1.5 s, past the first end only, and at
    // 3.1 s, past both.
    executor_.advance(500ms);
    model->library().toggleDictationAudioPlayback(second);
    EXPECT_EQ(*model->library().playingDictationAudioID, std::optional(second)) << "switches without waiting";
    executor_.advance(1000ms); // the first playback's end task wakes: it must not clear the second
    EXPECT_EQ(*model->library().playingDictationAudioID, std::optional(second));
    executor_.advance(1600ms); // 2 s of sound and 0.2 s after the second start
    EXPECT_FALSE(model->library().playingDictationAudioID->has_value());
    EXPECT_FALSE(model->library().dictationAudioPlayer);

    model->library().toggleDictationAudioPlayback(first);
    model->library().toggleDictationAudioPlayback(first);
    EXPECT_FALSE(model->library().playingDictationAudioID->has_value()) << "toggling the playing entry stops it";
    EXPECT_FALSE(model->library().dictationAudioPlayer);
}

TEST_F(DictationAudioActionsTest, MissingOrUnreadableAudioIsReported)
{
    model->library().toggleDictationAudioPlayback(UUID::random());
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("L’audio de cette dictée n’est plus disponible."));
    EXPECT_FALSE(model->library().playingDictationAudioID->has_value());

    // This file exists but is not a WAV, which has to be told apart from a missing one.
    auto const id = UUID::random();
    std::filesystem::create_directories(audio_->directory());
    std::ofstream(audio_->directory() / (id.uuidString() + ".wav")) << "pas du son";
    // Cleared so that the message of the missing file cannot pass for the new one.
    model->operationMessage = std::nullopt;
    model->library().toggleDictationAudioPlayback(id);
    ASSERT_TRUE(model->operationMessage->has_value());
    // The wording of the reading error is left open; it must only differ from the message for
    // missing audio.
    EXPECT_NE(**model->operationMessage, "L’audio de cette dictée n’est plus disponible.");
    EXPECT_FALSE(model->library().playingDictationAudioID->has_value());

    exportAudio(UUID::random());
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("L’audio de cette dictée n’est plus disponible."));
    // The audio is looked for before the save panel opens, so the user is not asked for a
    // destination when there is nothing to export.
    EXPECT_TRUE(panels.saveRequests().empty());
}

TEST_F(DictationAudioActionsTest, APlaybackTheOutputCannotStartSaysSoAndShowsNothingPlaying)
{
    auto const id = keptAudio(2.0);
    output->refuses = true;
    model->library().toggleDictationAudioPlayback(id);
    // The file was read and the device was asked, so the refusal comes from the output and not
    // from an earlier step.
    EXPECT_EQ(output->starts, 1);
    EXPECT_FALSE(model->library().playingDictationAudioID->has_value()) << "the row keeps its play button";
    EXPECT_FALSE(model->library().dictationAudioPlayer);
    EXPECT_EQ(*model->operationMessage, std::optional(message("history.row.playbackUnavailable")));

    output->refuses = false;
    model->library().toggleDictationAudioPlayback(id);
    EXPECT_EQ(*model->library().playingDictationAudioID, std::optional(id)) << "a later press tries again";
}

TEST_F(DictationAudioActionsTest, ExportProposesItsNameAndReplacesAnExistingFile)
{
    auto const id = keptAudio(0.25);
    // The destination already holds other text, so the export has to replace it rather than add to
    // it or give up.
    auto const destination = folder_.path() / "export.wav";
    std::ofstream(destination) << "ancien";
    panels.answerSave(destination);
    exportAudio(id);

    ASSERT_EQ(panels.saveRequests().size(), 1u);
    // The proposed name takes the first 8 characters of the id, which are the group before its
    // first hyphen.
    EXPECT_EQ(panels.saveRequests()[0].nameFieldValue, "dictee-" + id.uuidString().substr(0, 8) + ".wav");
    EXPECT_EQ(panels.saveRequests()[0].allowedContentTypes, std::vector { appkit::ContentType::wav });
    EXPECT_EQ(contents(destination), silentWav(0.25));
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Audio de la dictée exporté."));

    model->operationMessage = std::nullopt;
    // The only queued answer was used by the first export, so this panel returns as cancelled,
    // which must leave no message.
    exportAudio(id); // cancelled: nothing queued
    EXPECT_FALSE(model->operationMessage->has_value());
}

TEST_F(DictationAudioActionsTest, AFailedExportLeavesTheExistingFileAsItWas)
{
    auto const id = keptAudio(1.0);
    auto const destination = folder_.path() / "export.wav";
    std::ofstream(destination) << "ancien";
    panels.answerSave(destination);

    // Files may grow to 1 KiB only, so the 32 KB copy fails part-way (EFBIG instead of a signal).
    auto const previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the whole process, so the old one is kept to be put back after the
    // export.
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard one stays, which lets an ordinary process raise the
    // soft limit again.
    limited.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    exportAudio(id);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The handler and the limit are back before the checks, so later writes by this process are
    // not affected.
    std::signal(SIGXFSZ, previousHandler);

    // The old text survives only if the destination is left alone until the copy is complete;
    // opening it for writing first would have emptied it.
    EXPECT_EQ(contents(destination), "ancien");
    ASSERT_TRUE(model->operationMessage->has_value());
    EXPECT_NE(**model->operationMessage, "Audio de la dictée exporté.");
}

TEST_F(DictationAudioActionsTest, RestoringPutsTheRecognisedTextBackOnlyAfterAnAIEdit)
{
    // The first entry's text differs from its raw text in its words, the second's only in the
    // white space around them, which does not count as an AI edit.
    auto const edited = entry("Texte poli.", " texte brut ");
    auto const unedited = entry("texte brut", "  texte brut\n");
    model->library().history = std::vector { edited, unedited };
    // Both entries are shown as raw, so that restoring one can be seen to hide that one alone.
    model->library().rawTextRevealedTranscriptIDs = std::set { edited.id, unedited.id };

    // With no edit to undo, the call changes neither the text nor the message.
    model->library().restoreRawText(unedited.id);
    EXPECT_FALSE(model->operationMessage->has_value());
    EXPECT_EQ(model->library().history->at(1).text, "texte brut");

    model->library().restoreRawText(edited.id);
    EXPECT_EQ(model->library().history->at(0).text, " texte brut ") << "as stored, not trimmed";
    EXPECT_EQ(*model->library().rawTextRevealedTranscriptIDs, std::set { unedited.id });
    EXPECT_EQ(*model->operationMessage,
        std::optional<std::string>("Modifications IA annulées : le texte reconnu est restauré."));
    EXPECT_NE(readDocument().find("\" texte brut \""), std::string::npos) << "saved";

    // Each toggle flips its own entry: the set goes from the unedited id alone to the edited id
    // alone.
    model->library().toggleRawTextReveal(edited.id);
    model->library().toggleRawTextReveal(unedited.id);
    EXPECT_EQ(*model->library().rawTextRevealedTranscriptIDs, std::set { edited.id });
}

TEST_F(DictationAudioActionsTest, ReapplyingPolishesTheRawTextWithTheWritingSamples)
{
    model->library().writingSamples = std::vector<WritingSample> { { UUID::random(), "Lettre", "Chère Ana, ..." } };
    // The reply has white space at both ends and is expected in the history without it.
    peers.backend.setPolishedText("  Texte repoli.\n");
    auto const item = entry("Texte poli.", " texte brut ");
    model->library().history = std::vector { item };
    model->library().rawTextRevealedTranscriptIDs = std::set { item.id };
    // An old message is in place to show that starting a new polish clears it.
    model->operationMessage = std::string("avant");
    model->library().reapplyAI(item.id);
    // Checked before finish(): the busy flag must be up as soon as the call returns, while the
    // request is still under way.
    EXPECT_TRUE(*model->insertion().isTransforming);
    EXPECT_FALSE(model->operationMessage->has_value());
    finish();

    EXPECT_EQ(model->library().history->front().text, "Texte repoli.");
    // The raw text stays exactly as stored, spaces included, so the entry can be restored or
    // polished again later. Only the copy sent to the backend is trimmed.
    EXPECT_EQ(model->library().history->front().rawText, std::optional<std::string>(" texte brut "));
    EXPECT_TRUE(model->library().rawTextRevealedTranscriptIDs->empty());
    EXPECT_EQ(*model->operationMessage, std::optional(message("dictation.notice.aiReapplied")));
    EXPECT_FALSE(*model->insertion().isTransforming);
    auto const body = lastPolishBody();
    EXPECT_EQ(body["text"], "texte brut");
    EXPECT_EQ(body["action"], "polish");
    // Only the sample's text is sent; its title "Lettre" stays out of the request.
    EXPECT_EQ(body["writingSamples"], nlohmann::json { "Chère Ana, ..." });
}

TEST_F(DictationAudioActionsTest, ReapplyingIsRefusedOrChangesNothingWithoutAUsableAnswer)
{
    struct Refusal {
        char const* name;
        std::optional<std::string> rawText;
        std::optional<std::string> account;
        std::string backend;
        std::string message;
    };
    // Each row has a single obstacle and otherwise valid values, so its message can come from that
    // obstacle alone.
    Refusal const rows[] {
        { "raw text of spaces", "   ", "ana@orvalin.test", peers.backend.baseURL(),
            "Cette dictée n’a pas conservé son texte brut." },
        { "no raw text", std::nullopt, "ana@orvalin.test", peers.backend.baseURL(),
            "Cette dictée n’a pas conservé son texte brut." },
        { "signed out", "texte brut", std::nullopt, peers.backend.baseURL(),
            "Connectez-vous pour utiliser les transformations IA." },
        { "backend unusable", "texte brut", "ana@orvalin.test", "http://api.orvalin.test",
            "Configurez l’URL du backend dans Réglages." },
    };
    for (auto const& row : rows) {
        auto const item = entry("Texte poli.", row.rawText);
        model->library().history = std::vector { item };
        // Account and backend are set in each row, so nothing carries over from the row before.
        model->account().accountEmail = row.account;
        model->account().backendURL = row.backend;
        model->library().reapplyAI(item.id);
        EXPECT_EQ(*model->operationMessage, std::optional(row.message)) << row.name;
        EXPECT_FALSE(*model->insertion().isTransforming) << row.name;
    }
    // Run before counting, so that a request started by one of the refused calls would have
    // reached the backend by now.
    finish();
    EXPECT_TRUE(polishRequests().empty());

    // The last row left an unusable backend address; the failures below need a request that is
    // really sent.
    model->account().accountEmail = std::string("ana@orvalin.test");
    model->account().backendURL = peers.backend.baseURL();
    // A reply of white space only counts as no answer: the text stays and nothing is announced.
    peers.backend.setPolishedText(" \n ");
    auto const item = entry("Texte poli.", "texte brut");
    model->library().history = std::vector { item };
    model->operationMessage = std::nullopt;
    model->library().reapplyAI(item.id);
    finish();
    EXPECT_EQ(model->library().history->front().text, "Texte poli.") << "a blank reply";
    EXPECT_FALSE(model->operationMessage->has_value());
    EXPECT_FALSE(*model->insertion().isTransforming);

    // For a failed request the user sees the error text of the server's reply. The busy flag must
    // drop here too, or it would stay up after a failure.
    peers.backend.respondWith("/api/polish", 500, R"({"error":"Quota dépassé."})");
    model->library().reapplyAI(item.id);
    finish();
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Quota dépassé."));
    EXPECT_FALSE(*model->insertion().isTransforming);
}

// The policy switch is named for transcription but also covers polishing, since that sends the
// dictated text away as well.
TEST_F(DictationAudioActionsTest, ReapplyingUnderAPolicyKeepingTextOnTheDeviceSendsNothing)
{
    TeamPolicy policy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    auto const item = entry("Texte poli.", "texte brut");
    model->library().history = std::vector { item };
    model->library().reapplyAI(item.id);
    // Gives a wrongly started request the time to arrive before the count is checked.
    finish();
    EXPECT_TRUE(polishRequests().empty());
    EXPECT_EQ(*model->operationMessage,
        std::optional<std::string>(
            "La politique de votre organisation interdit d’envoyer du texte hors de cet appareil."));
    EXPECT_EQ(model->library().history->front().text, "Texte poli.");
}

TEST(TranscriptAIEdits, SegmentsAndCountsGoFromTheRawTextToTheText)
{
    struct EditRow {
        char const* name;
        std::optional<std::string> rawText;
        std::string text;
        // Words added come first, words removed second. In the last row "la", "terre" and
        // "entière" are added and "le" and "monde" removed, which gives 3 and 2.
        std::pair<std::int64_t, std::int64_t> counts;
        bool hasSegments;
    };
    EditRow const rows[] {
        { "no raw text", std::nullopt, "Bonjour.", { 0, 0 }, false },
        { "blank raw text", " \n", "Bonjour.", { 0, 0 }, false },
        { "only surrounding white space", "  bonjour le monde\n", "bonjour le monde", { 0, 0 }, false },
        { "one word replaced, one added", "bonjour le monde", "bonjour la terre entière", { 3, 2 }, true },
    };
    for (auto const& row : rows) {
        Transcript entry;
        entry.rawText = row.rawText;
        entry.text = row.text;
        // Without raw text, or with a difference only in the surrounding white space, the list is
        // empty rather than one unchanged segment.
        EXPECT_EQ(entry.aiEditSegments().empty(), !row.hasSegments) << row.name;
        EXPECT_EQ(entry.aiEditWordCounts(), row.counts) << row.name;
    }
    Transcript entry;
    entry.rawText = "bonjour le monde";
    entry.text = "bonjour le vaste monde";
    auto const segments = entry.aiEditSegments();
    // Neighbouring words of one kind share a segment: "bonjour le" unchanged, "vaste" inserted,
    // "monde" unchanged.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[1].kind, TextDiffSegment::Kind::inserted);
    EXPECT_EQ(segments[1].words, std::vector<std::string> { "vaste" });
}

} // namespace
} // namespace lumora::test
