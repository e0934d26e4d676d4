// The meetings page of the program as shipped, started by scripts/start-lumora over this build on the private
// desktop with a private home, worked in headless Chromium: a meeting recorded from the sheet, stored, shown and
// found; a meeting already in the library with a speaker renamed and its kept audio deleted once confirmed.
#include "desktop/DesktopSession.hpp"
#include "meetings/MeetingStore.hpp"
#include "platform/files/Files.hpp"
#include "support/ChildProcess.hpp"
#include "support/NewcomerFirstRun.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// Builds a JavaScript expression, not an element: the page evaluates it, and it yields undefined
// when no button matches. The text must equal the title once trimmed, so "Réunions" does not match
// "Nouvelle réunion", and the first match in document order wins when several share a title.
std::string buttonTitled(std::string const& title)
{
    // dump() quotes and escapes the title, which makes it a valid JavaScript string literal.
    return "[...document.querySelectorAll('button,[role=button]')].find(e => e.innerText.trim() === "
        + nlohmann::json(title).dump() + ")";
}

// Shared by the seeded participant, segment and decision, and by the selector that later finds the
// speaker's name field.
UUID const keptSpeaker = *UUID::parse("77777777-1111-4111-8111-111111111111");

// A meeting of the day before with one unnamed speaker, a segment, a decision and its audio kept.
void seedLibrary(std::filesystem::path const& folder)
{
    Meeting meeting;
    meeting.id = *UUID::parse("66666666-1111-4111-8111-111111111111");
    meeting.title = "Atelier produit";
    // A day back, so that the meeting recorded by the test is the newer of the two.
    meeting.startedAt = Date { std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(24)) };
    meeting.endedAt = meeting.startedAt + std::chrono::seconds(90);
    meeting.source = MeetingSource::microphone;
    meeting.participants = { { keptSpeaker, "Locuteur 1", std::nullopt, false } };
    meeting.consent = { RecordingConsent::Basis::announcedInMeeting, meeting.startedAt, 1, true };
    meeting.audio = MeetingAudioRetention::retained("atelier.wav", 4);
    meeting.segments
        = { { *UUID::parse("88888888-1111-4111-8111-111111111111"), keptSpeaker, 0, 4, "On lance la bêta.", {} } };
    meeting.decisions
        = { { *UUID::parse("99999999-1111-4111-8111-111111111111"), "Lancer la bêta", keptSpeaker, 2, {} } };
    meeting.createdAt = meeting.startedAt;
    meeting.updatedAt = meeting.startedAt;
    MeetingStore const store { folder };
    // Created first because an ofstream makes no folders and fails silently: without the file, the
    // last check that the audio is gone would pass even if nothing had been deleted.
    std::filesystem::create_directories(store.audioDirectory());
    std::ofstream(store.audioDirectory() / "atelier.wav") << "RIFF";
    files::atomicWrite(store.fileURL(), MeetingStore::encodeLibrary({ meeting }, { std::nullopt, true, std::nullopt }));
}

TEST(StartedMeetingsPage, AMeetingRecordedFromTheSheetIsListedAndFoundWithoutItsAccent)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto& session = DesktopSession::shared();
    TemporaryFolder home;
    TemporaryFolder temporary;
    auto const libraryFolder = home.path() / ".local" / "share" / "Lumora";
    // Seeded before the program starts, in the folder it will read: with XDG_DATA_HOME empty, the
    // data folder falls back to .local/share under HOME.
    seedLibrary(libraryFolder);
    std::map<std::string, std::string> const environment { { "HOME", home.path().string() }, { "XDG_DATA_HOME", "" },
        { "XDG_CONFIG_HOME", "" }, { "XDG_RUNTIME_DIR", "" }, { "TMPDIR", temporary.path().string() },
        { "DISPLAY", session.display() }, { "DBUS_SESSION_BUS_ADDRESS", session.busAddress() },
        { "PULSE_SERVER", session.pulseServer() }, { "LUMORA_NO_BROWSER", "1" },
        { "PATH", std::getenv("PATH") ? std::getenv("PATH") : "" } };
    ChildProcess script({ { "/bin/bash", (sourceTree() / "scripts" / "start-lumora").string(), LUMORA_BUILD_FOLDER },
        environment, false, true, 2, false });
    auto const address = script.readLine(120s);
    ASSERT_TRUE(address) << "no page address";
    TemporaryFolder profile { "lumora-browser" };
    auto page = openMainWindow(*chromium, profile.path(), *address);
    walkFirstRunSigningUp(*page, "ines.roux@exemple.fr", "un mot de passe solide");
    // An ASSERT inside the helper returns only from the helper, so its failure has to be checked
    // here to end the test.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Evaluated afresh at each call; the assertions stream it only on failure, so it shows the
    // page as it is then.
    auto const text = [&] { return page->evaluate("document.body.innerText").dump(); };

    page->clickOn(buttonTitled("Réunions"), "the sidebar's meetings");
    // The seeded meeting was read; this count is the baseline for the 2 expected after the
    // recording.
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('1 réunion(s)')")) << text();
    page->clickOn(buttonTitled("Nouvelle réunion"), "the header's new meeting");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Participants informés : 0')")) << text();
    page->clickAt("[data-id*='#meetings-sheet-title']");
    page->type("Réunion budget");
    // The microphone alone, two steps up from the microphone with system audio; the first basis.
    page->evaluate("lumora.node(\"select[data-id*='#meetings-sheet-source']\").focus()");
    page->pressKey("ArrowUp", 38);
    page->pressKey("ArrowUp", 38);
    page->evaluate("lumora.node(\"select[data-id*='#meetings-sheet-basis']\").focus()");
    page->pressKey("ArrowDown", 40);
    page->clickAt("[data-id*='#increment']");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Participants informés : 1')")) << text();
    // The notice goes once a basis is chosen. Waiting for it keeps the click on start from coming
    // before the sheet has taken in the keys.
    ASSERT_TRUE(page->waitFor("!document.body.innerText.includes('Indiquez la base du consentement')")) << text();
    page->clickAt("[data-id*='#meetings-sheet-start']");

    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Enregistrement en cours')", 60s)) << text();
    EXPECT_TRUE(page->waitFor("!document.body.innerText.includes('Participants informés')")) << "closed at once";
    page->clickAt("[data-id*='#meetings-capture-stop']");
    // Both texts must be gone, since the end of the capture is followed by a transcription and
    // saving stage.
    ASSERT_TRUE(page->waitFor("!document.body.innerText.includes('Enregistrement en cours') && "
                              "!document.body.innerText.includes('Transcription et enregistrement')",
        120s))
        << text();
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('2 réunion(s)') && "
                              "document.body.innerText.includes('Réunion budget')"))
        << text();
    // The newest meeting, listed first, is shown in detail: its header's subtitle joins start, duration and source.
    auto const detailOf = [](std::string const& title) {
        // Matches the title, a line break, then a line with two separators before Microphone, as
        // in "Réunion budget", then "start · duration · Microphone". A title alone in the list
        // does not match. The title goes into the pattern unescaped, so it must hold no regular
        // expression characters.
        return "/" + title + "\\n[^\\n]* · [^\\n]* · Microphone/.test(document.body.innerText)";
    };
    EXPECT_TRUE(page->waitFor(detailOf("Réunion budget"))) << text();

    page->clickAt("input[aria-label='Rechercher dans les réunions']");
    page->type("reunion");
    // The count falls from 2 to 1: "reunion" finds "Réunion budget", while nothing seeded in
    // "Atelier produit" holds it.
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('1 réunion(s)')")) << text();
    // Added to what the field already holds, making "reunionzz", which neither meeting contains.
    page->type("zz");
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('Aucun résultat')")) << text();
    EXPECT_TRUE(page->waitFor("!document.body.innerText.includes(' · Microphone')")) << "no detail without a match";

    // The seeded meeting: a speaker named from the keyboard, then its audio deleted once confirmed.
    page->evaluate("lumora.node(\"input[aria-label='Rechercher dans les réunions']\").select()");
    // Replaces the selected text, so the search is "atelier" and not an addition to "reunionzz".
    page->type("atelier");
    ASSERT_TRUE(page->waitFor(detailOf("Atelier produit"))) << text();
    page->clickAt("[data-id*='#meeting-speaker-field-" + keptSpeaker.uuidString() + "']");
    page->type("Camille");
    page->pressKey("Enter", 13, 0, "\r");
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('Nom du locuteur mis à jour.')")) << text();
    page->evaluate("lumora.node(\"select[data-id*='#meeting-tabs']\").focus()");
    // Three options down from the first tab lies the audio panel; a tab added, removed or moved
    // before it changes this number.
    for (int step = 0; step < 3; ++step)
        page->pressKey("ArrowDown", 40);
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Audio de la réunion')")) << text();
    page->evaluate(buttonTitled("Supprimer l’audio") + ".scrollIntoView({ block: 'center' })");
    page->clickOn(buttonTitled("Supprimer l’audio"), "the audio panel's delete");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Supprimer l’audio de cette réunion ?')")) << text();
    // The panel's button and the dialog's have the same title, and buttonTitled could return the
    // panel's, so the search is limited to the dialog.
    page->clickOn("[...document.querySelectorAll('[role=dialog] button')].find(e => e.innerText.trim() === "
                  "'Supprimer l’audio')",
        "the dialog's confirmation");
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('Audio de la réunion supprimé.')")) << text();

    // Read from disk while the program still runs, so each change must be stored by the time its
    // message shows on the page.
    MeetingStore const store { libraryFolder };
    auto const stored = store.readLibrary();
    ASSERT_TRUE(stored);
    // Looked up by title because the library now holds the recorded meeting too, and its order in
    // the file is not relied on.
    auto const atelier = std::find_if(stored->meetings.begin(), stored->meetings.end(),
        [](Meeting const& m) { return m.title == "Atelier produit"; });
    ASSERT_NE(atelier, stored->meetings.end());
    EXPECT_EQ(atelier->participants.at(0).displayName, "Camille");
    // The meeting itself stays, with the deletion noted in its record; the next check covers the
    // file.
    EXPECT_EQ(atelier->audio.state(), MeetingAudioRetention::State::deletedByUser);
    EXPECT_FALSE(std::filesystem::exists(store.audioDirectory() / "atelier.wav"));

    ::kill(script.pid(), SIGTERM);
    // Checks only that the script ended within the limit; an exit code other than zero would pass
    // as well.
    EXPECT_TRUE(script.wait(120s));
}

} // namespace
} // namespace lumora::test
