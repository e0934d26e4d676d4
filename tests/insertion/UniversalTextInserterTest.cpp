/*
 * Drives UniversalTextInserter on the simulated desktop and checks the returned result, the text
 * that reached the field and what the pasteboard holds afterwards. The paste happens inside the
 * insert call, while the restore that follows a successful paste waits on the executor, so tests
 * drain the loop or advance the manual clock before they look for the user's content. A table
 * covers targets, layouts and pasteboard contents. The slow-reader fixtures detach the keyboard
 * from the pasteboard and report fetches by hand, which lets a test choose when a read happens and
 * which process made it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "insertion/InsertionDesktopFixture.hpp"
#include "platform/appkit/ApplicationLifecycle.hpp"
#include "runtime/Clock.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using appkit::PasteboardItem;
using test::pasteboardItem;
using Result = TextInsertionResult;

class InserterDesktop : public ::testing::Test {
protected:
    // Clock, executor and desktop are each built from the one before, so their order matters.
    ManualClock clock;
    MainExecutor main { clock };
    test::InsertionDesktopParts desk { main };

    // The defaults aim at the editor that the desktop puts in front and ask for the user's content
    // back; a target of nullopt stands for an insertion with no known target.
    Result insert(std::string_view text, bool restore = true,
        std::optional<std::string> target = std::string("com.example.editor"),
        std::optional<std::string> markup = std::nullopt)
    {
        return desk.inserter->insert(text, restore, target, markup);
    }
    std::vector<PasteboardItem> items() const { return desk.pasteboard.pasteboardItems(); }
};

PasteboardItem plainItem(std::string text) { return pasteboardItem({ { appkit::plainTextType, std::move(text) } }); }

// Declared ahead because a row's act takes the fixture, while the fixture is itself parameterized
// by the row type.
class InserterCases;

// One row of the table: arrange runs first, then act, then two seconds pass, and only then are the
// field and the pasteboard compared.
struct InserterCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    char const* name;
    // Shapes the desktop and the user's pasteboard.
    std::function<void(test::InsertionDesktopParts&)> arrange;
    // Inserts (and may move time); returns the last result.
    std::function<Result(InserterCases&)> act;
    Result result;
    std::string fieldText;
    // After every pending restore has had its time.
    std::vector<PasteboardItem> pasteboardAfter;
};

// The using declarations turn protected members public, since the row lambdas are not members of
// the fixture and could not reach them otherwise.
class InserterCases : public InserterDesktop, public ::testing::WithParamInterface<InserterCase> {
public:
    using InserterDesktop::desk;
    using InserterDesktop::main;
    Result callInsert(std::string_view text, std::optional<std::string> target = std::string("com.example.editor"))
    {
        return insert(text, true, std::move(target));
    }
};

void userCopiesBefore(test::InsertionDesktopParts& desk) { desk.userCopies("avant"); }

// An empty list as the last value of a row is a real expectation: the pasteboard must end with no
// items. An empty field text likewise means that nothing reached the editor's field.
InserterCase const inserterCases[] = {
    { "PastesThenRestoresTheUserContent", userCopiesBefore, [](InserterCases& f) { return f.callInsert("Bonjour"); },
        Result::pasted, "Bonjour", { plainItem("avant") } },
    { "TwoPastesHalfASecondApartRestoreTheUserContent", userCopiesBefore,
        [](InserterCases& f) {
            // The second insertion has to bring back "avant". If it took the "un " of the first
            // paste for the user's content, the row would end with "un " on the pasteboard.
            f.callInsert("un ");
            f.main.advance(500ms);
            return f.callInsert("deux");
        },
        Result::pasted, "un deux", { plainItem("avant") } },
    { "ACopyWithinTheDelayIsKept", userCopiesBefore,
        [](InserterCases& f) {
            auto const result = f.callInsert("Bonjour");
            f.main.advance(700ms);
            // A newer copy outranks the saved content: no restore may write "avant" over it in the
            // two seconds that follow.
            f.desk.userCopies("nouveau");
            return result;
        },
        Result::pasted, "Bonjour", { plainItem("nouveau") } },
    { "AnEmptyPasteboardIsEmptiedAgain", [](auto&) {}, [](InserterCases& f) { return f.callInsert("Bonjour"); },
        Result::pasted, "Bonjour", {} },
    { "EveryReadableTypeOfEveryItemComesBack",
        [](test::InsertionDesktopParts& desk) {
            desk.pasteboard.clearContents();
            auto first = pasteboardItem({ { appkit::plainTextType, "texte" }, { appkit::rtfType, "{\\rtf1 texte}" } });
            // A type whose data can't be read can't be saved either, so the first item is expected
            // back with its two readable types and without this one.
            first.addUnreadableType("com.example.private");
            desk.pasteboard.writeObjects({ first, pasteboardItem({ { "public.png", "PNG" } }) });
        },
        [](InserterCases& f) { return f.callInsert("Bonjour"); }, Result::pasted, "Bonjour",
        { pasteboardItem({ { appkit::plainTextType, "texte" }, { appkit::rtfType, "{\\rtf1 texte}" } }),
            pasteboardItem({ { "public.png", "PNG" } }) } },
    { "ALayoutWithoutVPastesWithKeyNine",
        [](test::InsertionDesktopParts& desk) {
            desk.userCopies("avant");
            desk.layouts.select(events::SimulatedKeyboardLayouts::Layout::none);
        },
        [](InserterCases& f) {
            auto const result = f.callInsert("Bonjour");
            // With no key that types v, the key code falls back to that of V on an ANSI keyboard.
            // The first posted event is the one checked.
            EXPECT_EQ(f.desk.keyboard.posted().front().first.keyCode, events::ansiVKeyCode);
            return result;
        },
        Result::pasted, "Bonjour", { plainItem("avant") } },
    { "AFrontHelperOfTheTargetIsTheTarget",
        [](test::InsertionDesktopParts& desk) {
            userCopiesBefore(desk);
            // The identifier extends the target's by ".helper", which is enough to count as the
            // target. The paste lands in the helper's own field, so the row expects a pasted
            // result and yet an empty editor field.
            auto helper = desk.launch("com.example.editor.helper");
            desk.fields.focus(helper->processIdentifier(),
                desk.fields.addElement(
                    helper->processIdentifier(), accessibility::SimulatedElementSpec::textField("")));
            desk.workspace.activate(helper);
        },
        [](InserterCases& f) { return f.callInsert("Bonjour"); }, Result::pasted, "", { plainItem("avant") } },
    { "AHelperTargetMatchesItsApplicationInFront", userCopiesBefore,
        [](InserterCases& f) { return f.callInsert("Bonjour", "com.example.editor.helper"); }, Result::pasted,
        "Bonjour", { plainItem("avant") } },
    { "OwnApplicationInFrontIsRefused",
        [](test::InsertionDesktopParts& desk) {
            userCopiesBefore(desk);
            // The own application is never a place to paste into, and unlike the third application
            // below it doesn't get a copy left on the pasteboard: "avant" stays.
            desk.workspace.activate(desk.own());
        },
        [](InserterCases& f) { return f.callInsert("Bonjour"); }, Result::failed, "", { plainItem("avant") } },
    { "NoFrontmostApplicationAndNoTargetIsRefused",
        [](test::InsertionDesktopParts& desk) {
            userCopiesBefore(desk);
            auto gone = desk.launch("com.example.gone");
            desk.workspace.activate(gone);
            // Ending the application that is in front leaves the workspace with none there, and
            // the insertion names no target to fall back on.
            gone->terminate();
        },
        [](InserterCases& f) { return f.callInsert("Bonjour", std::nullopt); }, Result::failed, "",
        { plainItem("avant") } },
    { "AFrontApplicationWithoutIdentifierIsRefused",
        [](test::InsertionDesktopParts& desk) {
            userCopiesBefore(desk);
            // Without an identifier the front application can't be matched with the target, so the
            // insertion fails instead of leaving a copy.
            desk.workspace.activate(desk.launch(std::nullopt));
        },
        [](InserterCases& f) { return f.callInsert("Bonjour"); }, Result::failed, "", { plainItem("avant") } },
    { "AThirdApplicationOnlyGetsACopy",
        [](test::InsertionDesktopParts& desk) {
            userCopiesBefore(desk);
            // This identifier neither equals nor extends the target's, so no keystroke is sent.
            // The text stays on the pasteboard without a restore, which is why the row ends with
            // "Bonjour" and not "avant".
            desk.workspace.activate(desk.launch("com.example.other"));
        },
        [](InserterCases& f) { return f.callInsert("Bonjour"); }, Result::copiedStaleTarget, "",
        { plainItem("Bonjour") } },
    { "WithoutAccessibilityTheTextIsOnlyCopied",
        [](test::InsertionDesktopParts& desk) {
            userCopiesBefore(desk);
            // Without the trust to send keystrokes, the text is left for the user to paste, again
            // with no restore.
            desk.fields.setTrusted(false);
        },
        [](InserterCases& f) { return f.callInsert("Bonjour"); }, Result::copiedNeedsAccessibility, "",
        { plainItem("Bonjour") } },
    { "ARefusedStringPutsTheUserContentBackAtOnce",
        [](test::InsertionDesktopParts& desk) {
            userCopiesBefore(desk);
            // Must come after the user's copy, which goes through setString too and would be
            // refused.
            desk.pasteboard.setAcceptsStrings(false);
        },
        [](InserterCases& f) {
            auto const result = f.callInsert("Bonjour");
            // A failed insertion has no fetch to wait for, so the content must be back before the
            // call returns.
            EXPECT_EQ(f.desk.copied(), "avant") << "before any time passes";
            return result;
        },
        Result::failed, "", { plainItem("avant") } },
    { "NoKeyEventPutsTheUserContentBackAtOnce",
        [](test::InsertionDesktopParts& desk) {
            userCopiesBefore(desk);
            // A keystroke that can't be built is a failed insertion as well, with the same
            // immediate return of the user's content.
            desk.keyboard.failCreationAfter(1);
        },
        [](InserterCases& f) {
            auto const result = f.callInsert("Bonjour");
            EXPECT_EQ(f.desk.copied(), "avant") << "before any time passes";
            return result;
        },
        Result::failed, "", { plainItem("avant") } },
    { "AnEmptyTextChangesNothing", userCopiesBefore, [](InserterCases& f) { return f.callInsert(""); }, Result::failed,
        "", { plainItem("avant") } },
};

TEST_P(InserterCases, EndsWithTheFieldAndPasteboardOfItsCase)
{
    auto const& row = GetParam();
    row.arrange(desk);
    EXPECT_EQ(row.act(*this), row.result);
    // Outlasts the 800 ms delay tested further down. The rows keep the keyboard attached to the
    // pasteboard, so the longer limit for unfetched pastes does not come into play.
    main.advance(2s);
    EXPECT_EQ(desk.fieldText(), row.fieldText);
    EXPECT_EQ(items(), row.pasteboardAfter);
}

INSTANTIATE_TEST_SUITE_P(Inserter, InserterCases, ::testing::ValuesIn(inserterCases),
    [](auto const& info) { return std::string(info.param.name); });

// With the pasteboard attached, the paste itself reports a fetch and that fetch queues the
// restore. The pasteboard therefore holds "Bonjour" right after the call and "avant" after one
// drain of the loop, with the clock unmoved.
TEST_F(InserterDesktop, TheUserContentComesBackOnceTheTargetHasFetchedThePaste)
{
    desk.userCopies("avant");
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    EXPECT_EQ(desk.fieldText(), "Bonjour");
    EXPECT_EQ(desk.copied(), "Bonjour") << "restored on the loop, not inside the paste";
    main.runUntilIdle();
    EXPECT_EQ(desk.copied(), "avant") << "without waiting for a delay";
    auto const count = desk.pasteboard.changeCount();
    // Neither a flush with nothing pending nor ten more seconds may write again. The change count
    // would show a second restore even if it wrote the same "avant".
    desk.inserter->flushPendingRestore();
    main.advance(10s);
    EXPECT_EQ(desk.pasteboard.changeCount(), count) << "restored once";
}

TEST_F(InserterDesktop, APasteboardThatCannotTellIsRestoredAfterTheShortDelay)
{
    desk.keyboard.detachPasteboard(); // nothing reports a fetch any more
    desk.userCopies("avant");
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    // Pins the delay to exactly 800 ms: the pasted text is still there at 799 and gone one
    // millisecond later.
    main.advance(799ms);
    EXPECT_EQ(desk.copied(), "Bonjour");
    main.advance(1ms);
    EXPECT_EQ(desk.copied(), "avant");
}

// A target that reads the pasteboard long after the keystroke; the test reads it in its place, and may play a
// clipboard manager, another process that reads every new content at once.
class InserterSlowReader : public InserterDesktop {
protected:
    // Keeps the keystroke from fetching the text on its own, so the reads that the inserter hears
    // of are those a test reports.
    InserterSlowReader() { desk.keyboard.detachPasteboard(); }

    // Reads the text before reporting, because the report is what allows the restore to go ahead.
    // The change count says which content was read; a reader of nullopt stands for a process that
    // couldn't be identified.
    std::optional<std::string> readAsTarget(std::optional<appkit::ProcessIdentifier> reader)
    {
        auto text = desk.pasteboard.string();
        fetches.report(desk.pasteboard.changeCount(), reader);
        return text;
    }
    void runClipboardManager()
    {
        // Held in a member so that the subscription outlives this call. Each change of content is
        // then reported at once as read by the manager's process, the user's own copies included.
        managerReads = desk.pasteboard.changed().connect(
            [this] { fetches.report(desk.pasteboard.changeCount(), manager->processIdentifier()); });
    }

    // With a reporter in place the inserter expects to hear of fetches, so it waits for the
    // target's read up to a limit instead of using the 800 ms delay.
    appkit::Pasteboard::FetchReporter fetches = desk.pasteboard.reportFetches();
    // Launched but not activated, so the editor stays in front and remains the target.
    std::shared_ptr<appkit::SimulatedApplication> manager = desk.launch("com.example.clipboard-manager");
    // Declared after the members its callback uses, so it is destroyed before them.
    ui::Connection managerReads;
};

struct SlowReaderCase {
    char const* name;
    // When false, the fetch is reported without a process. It must still end the wait, since
    // nothing shows that the reader was not the target.
    bool knownReader;
};
// Found by GoogleTest when it prints a parameter; without it a failure would show the raw bytes of
// the row.
void PrintTo(SlowReaderCase const& row, std::ostream* out) { *out << row.name; }

class InserterSlowReaders : public InserterSlowReader, public ::testing::WithParamInterface<SlowReaderCase> { };

TEST_P(InserterSlowReaders, AReaderLaterThanTheShortDelayStillGetsThePastedText)
{
    runClipboardManager();
    desk.userCopies("avant");
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    // Well past the 800 ms delay but short of the limit, so from here a fetch has to be what
    // brings "avant" back.
    main.advance(3s);
    EXPECT_EQ(desk.copied(), "Bonjour") << "the clipboard manager's read is not the target's";
    auto const reader = GetParam().knownReader ? std::optional(desk.editor->processIdentifier()) : std::nullopt;
    EXPECT_EQ(readAsTarget(reader), "Bonjour");
    main.runUntilIdle();
    EXPECT_EQ(desk.copied(), "avant");
}

INSTANTIATE_TEST_SUITE_P(Inserter, InserterSlowReaders,
    ::testing::Values(SlowReaderCase { "TheTarget", true }, SlowReaderCase { "AnUnknownProcess", false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(InserterSlowReader, WithoutTheTargetsFetchTheUserContentComesBackAfterTheLimitAndSaysSo)
{
    int unread = 0;
    // The callback writes to a local, so the counter is declared first and outlives the
    // connection.
    auto const watch = desk.inserter->restoredBeforeTargetRead().connect([&unread] { ++unread; });
    runClipboardManager();
    desk.userCopies("avant");
    // Taken before the insertion raises the count. A report carrying it names the right process
    // but the wrong content, and must not end the wait.
    auto const earlier = desk.pasteboard.changeCount();
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    fetches.report(earlier, desk.editor->processIdentifier()); // a late report of a read of the earlier content
    // Checks both sides of the limit: nothing has happened one millisecond before it, and at the
    // limit the restore and its report come together.
    main.advance(UniversalTextInserter::unfetchedRestoreLimit - 1ms);
    EXPECT_EQ(desk.copied(), "Bonjour");
    EXPECT_EQ(unread, 0);
    main.advance(1ms);
    EXPECT_EQ(desk.copied(), "avant");
    EXPECT_EQ(unread, 1) << "a target reading now gets the earlier content";
}

class InserterUnreadPastes;

struct UnreadEndCase {
    char const* name;
    std::function<void(InserterUnreadPastes&)> end; // ends the pending restore before the target reads
};
void PrintTo(UnreadEndCase const& row, std::ostream* out) { *out << row.name; }

class InserterUnreadPastes : public InserterSlowReader, public ::testing::WithParamInterface<UnreadEndCase> {
public:
    using InserterDesktop::desk;
    using InserterDesktop::main;
};

// Covers each way a pending restore can end while the target has not read the text: the limit, a
// new insertion, a newer copy and termination. Each must give exactly one report.
TEST_P(InserterUnreadPastes, APendingRestoreEndedBeforeTheTargetReadIsReportedOnce)
{
    int unread = 0;
    auto const watch = desk.inserter->restoredBeforeTargetRead().connect([&unread] { ++unread; });
    desk.userCopies("avant");
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    GetParam().end(*this);
    // Drains the queue without moving the clock. After "TheNextInsertion" the second paste is
    // still waiting for its own fetch, so it adds no report and the count stays at one.
    main.runUntilIdle();
    EXPECT_EQ(unread, 1);
}

INSTANTIATE_TEST_SUITE_P(Inserter, InserterUnreadPastes,
    ::testing::Values(UnreadEndCase { "TheLimitPasses", [](auto& t) { t.main.advance(5s); } },
        UnreadEndCase {
            "TheNextInsertion", [](auto& t) { t.desk.inserter->insert("Suite", true, std::nullopt, std::nullopt); } },
        UnreadEndCase { "TheUserCopiesMeanwhile",
            [](auto& t) {
                // The copy removes the pasted text before the target could read it, so it counts
                // as unread although the newer content is kept. The five seconds that follow must
                // not report it again.
                t.desk.userCopies("nouveau");
                t.main.advance(5s);
            } },
        UnreadEndCase { "TheQuit",
            [](auto& t) {
                t.desk.notifications.post({ appkit::applicationWillTerminateNotification, std::nullopt });
            } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(InserterSlowReader, APasteTheTargetReadIsNotReportedUnread)
{
    int unread = 0;
    auto const watch = desk.inserter->restoredBeforeTargetRead().connect([&unread] { ++unread; });
    desk.userCopies("avant");
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    EXPECT_EQ(readAsTarget(desk.editor->processIdentifier()), "Bonjour");
    // Goes beyond the limit too: once the target's fetch has ended the wait, no timer may be left
    // to report the paste as unread.
    main.advance(10s);
    EXPECT_EQ(desk.copied(), "avant");
    EXPECT_EQ(unread, 0);
}

TEST_F(InserterDesktop, WithoutRestoreThePastedTextStays)
{
    desk.userCopies("avant");
    // The keyboard is still attached, so the fetch is reported here as well, but with no restore
    // requested it must not bring "avant" back.
    ASSERT_EQ(insert("Bonjour", false), Result::pasted);
    main.advance(2s);
    EXPECT_EQ(desk.copied(), "Bonjour");
}

TEST_F(InserterDesktop, TerminationRestoresAtOnce)
{
    desk.keyboard.detachPasteboard(); // the restore waits for its delay
    desk.userCopies("avant");
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    // Still inside the 800 ms delay, so the restore is pending when the notification arrives. The
    // check comes right after the post with no loop turn between, so the handler has to restore
    // within the post itself.
    main.advance(300ms);
    desk.notifications.post({ appkit::applicationWillTerminateNotification, std::nullopt });
    EXPECT_EQ(desk.copied(), "avant");
    auto const count = desk.pasteboard.changeCount();
    main.advance(2s);
    EXPECT_EQ(desk.pasteboard.changeCount(), count) << "the timer was cancelled";
}

TEST_F(InserterDesktop, TerminationAfterTheInserterIsGoneDoesNothing)
{
    desk.userCopies("avant");
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    // Destroyed while its restore is still queued. Neither that queued work nor the termination
    // observer may act for an inserter that is gone, so "Bonjour" stays.
    desk.inserter.reset();
    desk.notifications.post({ appkit::applicationWillTerminateNotification, std::nullopt });
    main.advance(2s);
    EXPECT_EQ(desk.copied(), "Bonjour");
}

struct MarkupCase {
    char const* name;
    char const* markup;
    // Compared in order, with plain text first.
    std::vector<std::string> types;
};

class InserterMarkup : public InserterDesktop, public ::testing::WithParamInterface<MarkupCase> { };

// The rich forms depend on the markup reading the same as the text once its markers are taken out.
// "**Bonjour** Anne" reads "Bonjour Anne" and matches, so RTF and HTML join the plain text;
// "**Bonjour** Ann" lacks one letter, so the paste succeeds with plain text alone.
TEST_P(InserterMarkup, RichFormsGoOnlyWithMatchingMarkup)
{
    ASSERT_EQ(insert("Bonjour Anne", false, std::string("com.example.editor"), GetParam().markup), Result::pasted);
    EXPECT_EQ(desk.pasteboard.types(), GetParam().types);
    EXPECT_EQ(desk.copied(), "Bonjour Anne");
}

INSTANTIATE_TEST_SUITE_P(Inserter, InserterMarkup,
    ::testing::Values(
        MarkupCase { "Matching", "**Bonjour** Anne", { appkit::plainTextType, appkit::rtfType, appkit::htmlType } },
        MarkupCase { "OneCharacterOff", "**Bonjour** Ann", { appkit::plainTextType } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(InserterDesktop, CopyLeavesThePasteboardAloneForAnEmptyText)
{
    desk.userCopies("avant");
    auto const count = desk.pasteboard.changeCount();
    // The empty text has to be turned down before the pasteboard is cleared, or "avant" would be
    // lost.
    EXPECT_FALSE(desk.inserter->copy(""));
    EXPECT_EQ(desk.pasteboard.changeCount(), count);
    EXPECT_TRUE(desk.inserter->copy("Bonjour"));
    EXPECT_EQ(items(), std::vector { plainItem("Bonjour") });
    desk.pasteboard.setAcceptsStrings(false);
    EXPECT_FALSE(desk.inserter->copy("refusé"));
}

TEST_F(InserterDesktop, ACopyDuringThePendingRestoreIsKept)
{
    desk.userCopies("avant");
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    // Made before the loop turns, while the restore queued by the paste is still waiting; that
    // restore must give way to the newer content.
    EXPECT_TRUE(desk.inserter->copy("copie"));
    main.advance(2s);
    EXPECT_EQ(desk.copied(), "copie");
}

TEST_F(InserterDesktop, TheKeystrokeIsCommandVAtTheHidTap)
{
    desk.layouts.select(events::SimulatedKeyboardLayouts::Layout::frenchAZERTY);
    ASSERT_EQ(insert("Bonjour"), Result::pasted);
    auto const& posted = desk.keyboard.posted();
    ASSERT_EQ(posted.size(), 2U);
    EXPECT_TRUE(posted[0].first.keyDown);
    EXPECT_FALSE(posted[1].first.keyDown);
    // Press and release must both carry the command flag. The key code is translated back through
    // the selected layout instead of being compared with a constant, because the key that types v
    // depends on the layout.
    for (auto const& [event, tap] : posted) {
        EXPECT_EQ(event.flags, events::commandFlag);
        EXPECT_EQ(tap, events::SyntheticKeyboard::Tap::hid);
        EXPECT_EQ(desk.layouts.translate(event.keyCode), "v");
    }
}

} // namespace
} // namespace lumora
