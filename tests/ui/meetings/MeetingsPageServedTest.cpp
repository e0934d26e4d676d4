/*
 * Serves a page over generated meetings to a browser and questions it with scripts, so the checks
 * bear on the real document rather than on the node tree. A single test goes from the list to the
 * first meeting's transcript, then through the widths, and ends with the keyboard. Markup in
 * titles, names and segments would set window.hacked if it ever ran, which is why that variable is
 * read after each part comes into view.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/ServedView.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Spawn.hpp"
#include "support/TemporaryFolder.hpp"
#include "ui/pages/meetings/MeetingsPage.hpp"

// The meetings page laid out by headless Chromium over a large, hostile library: 1,000 meetings whose titles hold
// markup, right-to-left text and 10,000 characters, the first of them with 5,000 segments. It shows them as text,
// builds only the rows in view, and holds its layout at the widths where the page area changes.

namespace lumora::test {
namespace {

// 'A' marks meetings, 'B' participants and 'C' segments; the test finds the list rows by the eight
// repeated letters.
UUID servedID(char digit, int n)
{
    char tail[13];
    std::snprintf(tail, sizeof tail, "%012d", n);
    return *UUID::parse(std::string(8, digit) + "-1111-4111-8111-" + tail);
}

std::vector<Meeting> hostileLibrary()
{
    std::string longTitle;
    // size() counts bytes. The word with its space takes 9 in UTF-8, so the loop ends after 1,112
    // rounds at 10,008 bytes.
    while (longTitle.size() < 10'000)
        longTitle += "Réunion ";
    std::vector<Meeting> meetings;
    for (int i = 0; i < 1000; ++i) {
        Meeting meeting;
        meeting.id = servedID('A', i);
        meeting.title = i == 0 ? "<script>window.hacked=1</script> Revue"
            : i == 1           ? longTitle
            : i == 2           ? "اجتماع الفريق الأسبوعي"
                               : "Point " + std::to_string(i);
        // Each meeting starts an hour before the previous one, so the one with the segments is
        // also the newest.
        meeting.startedAt = Date { std::chrono::seconds(1'750'000'000 - i * 3600) };
        meeting.endedAt = meeting.startedAt + std::chrono::seconds(1800);
        meeting.consent = { RecordingConsent::Basis::announcedInMeeting, meeting.startedAt, 2, true };
        meeting.audio = MeetingAudioRetention::retained("a.wav", 12'345'678);
        meeting.createdAt = meeting.startedAt;
        meeting.updatedAt = meeting.startedAt;
        meetings.push_back(meeting);
    }
    auto& first = meetings.front();
    first.participants = { { servedID('B', 1), "Locuteur 1", "<img src=x onerror=window.hacked=2>", false },
        { servedID('B', 2), "Locuteur 2", std::nullopt, false } };
    // Speakers alternate and texts rotate in threes, so i = 0, 3, … 4998 give 1,667 segments of
    // markup. The cut at 600 bytes takes 66 whole words and six bytes of the next, which doesn't
    // split the two-byte é.
    for (int i = 0; i < 5000; ++i)
        first.segments.push_back({ servedID('C', i), servedID('B', 1 + i % 2), i * 4.0, i * 4.0 + 3.5,
            i % 3 == 0       ? "<b>Segment " + std::to_string(i) + "</b>"
                : i % 3 == 1 ? "مرحبا بالجميع " + std::to_string(i)
                             : "Segment " + std::to_string(i) + " " + longTitle.substr(0, 600),
            std::nullopt });
    return meetings;
}

class MeetingsPageServed : public ui::testing::ServedView {
protected:
    MeetingsPageServed() { LanguageOverrideBox::shared().setStored("fr"); }
    ~MeetingsPageServed() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    MeetingsPage hostilePage()
    {
        MeetingsPage page;
        page.meetings = std::make_shared<std::vector<Meeting> const>(hostileLibrary());
        page.run = [this](Task<void> task) { tasks.push_back(spawn(main, std::move(task))); };
        return page;
    }

    std::vector<TaskHandle> tasks;
};

TEST_F(MeetingsPageServed, AHostileLibraryIsShownAsTextInViewOnlyAndHoldsItsLayout)
{
    show(hostilePage(), { 819, 900 });
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('1000 réunion(s)')"));
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('<script>window.hacked=1</script> Revue')"));
    EXPECT_TRUE(page->evaluate("window.hacked === undefined").get<bool>()) << "markup stays text";
    // Counts elements whose data-id contains the given id after a '#', so a prefix counts all rows
    // that share it.
    auto const count = [&](std::string const& id) {
        return page->evaluate("lumora.nodes(\"[data-id*='#" + id + "']\").length").get<int>();
    };
    auto const rows = count("meeting-AAAAAAAA");
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 200) << "of 1,000 meetings, the rows in view";

    // Below the list, the detail of the first meeting: its transcript builds the segments in view.
    page->evaluate("lumora.node(\"[data-id*='#meeting-tabs']\").scrollIntoView()");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('<img src=x onerror=window.hacked=2>')"));
    EXPECT_TRUE(page->evaluate("window.hacked === undefined").get<bool>());
    ASSERT_TRUE(page->settle());
    // One segment in three reads "<b>Segment n</b>".
    auto const segments = page->evaluate("[...document.querySelectorAll('body *')].filter(e => e.children.length === 0"
                                         " && /^<b>Segment \\d+<\\/b>$/.test(e.textContent)).length")
                              .get<int>();
    EXPECT_GT(segments, 0);
    EXPECT_LT(segments, 200) << "of 1,667 such segments, the rows in view";

    // Two pairs, each one pixel either side of a change of layout, at 820 and at 1100.
    for (int width : { 819, 820, 1099, 1100 }) {
        page->setViewport(width, 900);
        ASSERT_TRUE(page->settle()) << width;
        EXPECT_EQ(page->layoutProblems(), std::vector<std::string> {}) << width;
    }

    // Still usable: the privacy tab opens from the keyboard.
    page->evaluate("lumora.node(\"select[data-id*='#meeting-tabs']\").focus()");
    // Three steps lead from the first of the four tabs, the transcript, to the last. 12,345,678
    // bytes then read as 12,3 Mo, in millions with one decimal.
    for (int step = 0; step < 3; ++step)
        page->pressKey("ArrowDown", 40);
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('Taille : 12,3 Mo')"))
        << page->evaluate("document.body.innerText.slice(0, 2000)").dump();
}

} // namespace
} // namespace lumora::test
