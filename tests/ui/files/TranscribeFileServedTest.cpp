/*
 * Runs one long scenario through a real browser page: install the engine, make four files, pick
 * them, start, then copy and save a transcript. The order matters, since a later step works on
 * what the earlier ones left in the queue. Work passes between the test, the page and the model's
 * executor, so a step waits for its effect with waitFor on the page or eventually on the model
 * before the next one begins.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dictation/EngineState.hpp"
#include "dictation/ParakeetHubEnvironment.hpp"
#include "files/AudioFileDecodingError.hpp"
#include "files/FileTranscriptionState.hpp"
#include "platform/appkit/PageFilePanels.hpp"
#include "platform/files/Files.hpp"
#include "recognizers/ToneAudio.hpp"
#include "support/MediaFixtures.hpp"
#include "support/TranscribeFilePrinting.hpp"
#include "ui/ServedFilePanel.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The file transcription page in headless Chromium over the application's model: files chosen in the page's own open
// panel, transcribed by Parakeet installed from a loopback hub, copied and saved through the page.

namespace lumora::test {
namespace {

using FileItem = TranscribeFileItem;

class TranscribeFileServed : public ParakeetHubEnvironment, public ServedMainWindow {
protected:
    void prepare() override
    {
        model->setFilePanels(&panels);
        model->selectSection(Section::transcribeFile);
    }

    static std::string byLabel(std::string const& label) { return "[aria-label=" + nlohmann::json(label).dump() + "]"; }
    // Gives a JavaScript expression as text, not an answer, so that callers can join several with
    // `&&` before waiting on them. Dumping the text as JSON adds the quotes and escapes that a
    // script literal needs.
    static std::string shows(std::string const& text)
    {
        return "document.body.innerText.includes(" + nlohmann::json(text).dump() + ")";
    }
    static void click(ui::testing::BrowserPage& page, std::string const& selector)
    {
        auto const found = "lumora.node(" + nlohmann::json(selector).dump() + ")";
        // The null check comes first because reading `disabled` on a missing node would throw in
        // the page. ASSERT_TRUE needs a function that returns void, and on a timeout it leaves
        // this helper, not the calling test.
        ASSERT_TRUE(page.waitFor(found + " !== null && !" + found + ".disabled")) << selector;
        page.evaluate(found + ".scrollIntoView({block: 'center'})");
        page.clickAt(selector);
    }
    void answerPanel(std::vector<std::string> const& offered,
        std::vector<std::pair<std::string, std::string>> const& fields, std::string const& confirm)
    {
        answerServedFilePanel(served, executor, host, panels, offered, fields, confirm);
    }

    // Must stay above `panels`: members are initialized in the order of their declaration, and the
    // initializer of `panels` asks this folder for its path.
    TemporaryFolder files_ { "lumora-imported-files" };
    appkit::PageFilePanels panels { host, windows, executor, files_.path() };
};

TEST_F(TranscribeFileServed, ChosenRecordingsReachTheirTextAndACorruptFileItsReason)
{
    onMain(executor, [&] { model->engines().installParakeetEngine(); });
    ASSERT_TRUE(served.eventually([&] { return *model->engines().localParakeetAvailable; }, std::chrono::seconds(60)));
    auto const tones = velquor::test::ToneRecording::named("tones_12s").file;
    auto const wav = files_.path() / "tones.wav";
    auto const mp3 = files_.path() / "tones.mp3";
    auto const m4a = files_.path() / "tones.m4a";
    auto const corrupt = files_.path() / "corrupt.mp3";
    runFFmpeg({ "-i", tones.string(), "-ar", "44100", "-ac", "2", wav.string() });
    runFFmpeg({ "-i", tones.string(), "-b:a", "192k", mp3.string() });
    runFFmpeg({ "-i", tones.string(), "-c:a", "aac", "-b:a", "192k", m4a.string() });
    // With a fixed seed the generator's sequence is set by the C++ standard, so the noise has the
    // same 30000 bytes on each run.
    std::mt19937 random(11);
    std::ofstream noise(corrupt, std::ios::binary);
    for (int i = 0; i < 30000; ++i) {
        noise.put(static_cast<char>(random() & 0xFF));
    }
    // Closing writes out what is still buffered, so the file has its full length before the
    // application opens it.
    noise.close();

    auto& page = open(1180, 900);
    ASSERT_TRUE(page.waitFor(shows("Aucun fichier dans la file")));
    click(page, byId("files-pick"));
    answerPanel({ "tones.wav", "tones.mp3", "tones.m4a", "corrupt.mp3" }, {}, "Ajouter à la file");
    ASSERT_TRUE(served.eventually([&] { return model->fileTranscription().transcribeQueue->éléments.size() == 4; }));
    ASSERT_TRUE(page.waitFor(shows("corrupt.mp3") + " && " + shows("En attente")));

    click(page, byId("files-start"));
    // Both conditions are needed. Just after the click there may be no task yet, but the files
    // still wait, and once the last file is settled the task itself may still be ending.
    auto const finished = [&] {
        auto const& items = model->fileTranscription().transcribeQueue->éléments;
        return !model->fileTranscription().transcribeFileTask.has_value()
            && std::none_of(items.begin(), items.end(), [](FileItem const& item) { return item.isPending(); });
    };
    ASSERT_TRUE(served.eventually(finished, std::chrono::seconds(60)));
    auto const expected = ToneAudio::named("tones_12s").text;
    // The lambda returns the list by value, so the test thread reads a copy made on the main
    // executor and not a list the model may change.
    auto const items = onMain(executor, [&] { return model->fileTranscription().transcribeQueue->éléments; });
    ASSERT_EQ(items.size(), 4U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].état, FileItem::État(FileItem::terminé { expected })) << items[i].nom;
    }
    EXPECT_EQ(items[3].état, FileItem::État(FileItem::échec { AudioFileDecodingError::unreadableFile().what() }));
    EXPECT_TRUE(page.waitFor(shows("Ce fichier est introuvable ou son format n’est pas lisible.")));
    // substr counts bytes, and dump() throws on broken UTF-8, so the expected text must not have a
    // multi-byte character lying across byte 20.
    EXPECT_TRUE(page.waitFor(shows(expected.substr(0, 20))));
    page.screenshot(served.shot("transcribe-file-done"));

    // The three finished rows hold the same text and their files are all called `tones`, so the
    // copied text and the name `tones.txt` below hold whichever of these rows is clicked.
    click(page, byId("file-copy"));
    ASSERT_TRUE(served.eventually([&] { return pasteboard.string() == std::optional<std::string>(expected); }));
    EXPECT_TRUE(page.waitFor(shows("Transcription copiée dans le presse-papiers.")));

    click(page, byId("file-save"));
    answerPanel({}, { { "folder", files_.path().string() } }, "Enregistrer");
    auto const saved = files_.path() / "tones.txt";
    ASSERT_TRUE(served.eventually([&] { return std::filesystem::exists(saved); })) << "the proposed name";
    auto const bytes = files::readFile(saved);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_TRUE(page.waitFor(shows("Transcription enregistrée.")));
}

} // namespace
} // namespace lumora::test
