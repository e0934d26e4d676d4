/*
 * Drives a real Chromium page against a PageServer running in the same process, and checks that
 * text, focus, caret, selection and scroll position come out right in the page and in the model.
 * EditingRoot describes the views, the fixture serves them and opens the page, and the tests act
 * through key events, clicks or scripts, wait for the answer to show in the page, then read the
 * model on the main loop. To make the server late, a test holds that loop, acts, and releases it.
 * Nothing may be asked of the model in between, as the question would wait on the held loop.
 */
#include <gtest/gtest.h>

#include <future>

#include "ChromiumPipe.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// A person typing in a served page with real key events, while the server answers late.

namespace lumora::ui {
namespace {

// Lets a test cause an update that has nothing to do with the fields: setting the value changes
// one line of text, and whatever the person was editing must come through untouched.
class EditingModel : public Observable {
public:
    Published<int> unrelated { *this, 0 };
};

// The labels and the counting texts are what the tests search for in the page, and the ids are
// what they use to read the model, so a change to either has to be made in the tests too. The
// texts that repeat a field's content or its size show when the model's answer has come back to
// the page.
struct EditingRoot {
    std::shared_ptr<EditingModel> model;
    State<std::string> name = std::string();
    State<std::string> password = std::string();
    State<std::string> notes = std::string();
    State<int> downs = 0;
    State<bool> options = false;
    State<std::string> filter = std::string();
    State<std::string> city = std::string();
    // Holds the number of the focused field: 0 is "Nom" and 1 is "Ville". Submitting "Nom" and the
    // "j" shortcut both set it to 1, which is how the application itself moves the focus.
    FocusState<int> focus = FocusState<int>();

    // The handlers capture copies of the states, not the root, and what they set through a copy
    // shows in the next rendering.
    View body() const
    {
        // Sixty rows in a frame 120 high make the list overflow, so that it has a scroll position
        // to lose.
        std::vector<View> rows;
        for (int i = 0; i < 60; ++i)
            rows.push_back(text("ligne " + std::to_string(i)));
        return column(
            {
                textField("Nom", name.binding())
                    .focused(focus, 0)
                    .onSubmit([focus = focus] { focus.set(1); })
                    .id("name"),
                textField("Ville", city.binding()).focused(focus, 1).id("city"),
                text("ville " + *city),
                text("Bonjour " + *name).accessibilityIdentifier("hello"),
                secureField("Mot de passe", password.binding()).id("password"),
                text("longueur " + std::to_string(password->size())).id("length"),
                menu("Fichier", { button("Ouvrir", [] {}), button("Fermer", [] {}) }),
                text("changement " + std::to_string(model->unrelated.get())).id("unrelated"),
                scroll(column(std::move(rows))).accessibilityIdentifier("list").frame(std::nullopt, 120),
                textEditor(notes.binding()).id("notes"),
                text("notes " + std::to_string(notes->size())),
                text("bas " + std::to_string(*downs)).accessibilityIdentifier("downs"),
                button("Chercher une ville", [focus = focus] { focus.set(1); })
                    .keyboardShortcut(KeyPress::command("j")),
                row({ text("Affichage"),
                        button("Options", [options = options] { options.set(true); }).font(Font::system(20)) })
                    .font(Font::system(12)),
            })
            .onKey(kDownArrow,
                [downs = downs] {
                    // The count shows as "bas 1" after one press, which tells a test that the key
                    // reached the views and not just the browser.
                    downs.set(*downs + 1);
                    return true;
                })
            .sheet(options.binding(),
                column({ textField("Filtre", filter.binding()), color(Color::black(0.1)).frame(std::nullopt, 900),
                    button("Fermer", [options = options] { options.set(false); }) }));
    }
};

// Members are built in the order they are declared: the executor needs the clock, the graph needs
// the model, and the server needs both executor and clock. The page comes last and stays null
// until SetUp has a server to point it at.
class PageEditing : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    std::shared_ptr<EditingModel> model = std::make_shared<EditingModel>();
    // The root gets a copy of the shared pointer, so a test that sets a value on the fixture's
    // model changes what this graph renders. The other members of the root keep their default
    // values, with each field empty.
    ViewGraph graph { EditingRoot { model } };
    PageServer server { main, clock };
    test::TemporaryFolder profile;
    std::unique_ptr<testing::BrowserPage> page;

    // A skip or a failed assertion here keeps the test body from running, so the tests can use the
    // page without checking it for null. TearDown still runs in both cases, even when the server
    // and the main loop were not started.
    void SetUp() override
    {
        auto chromium = testing::findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        // The surface is 600 by 600, the size modelValue also gives its Inspector.
        server.addSurface("main", "Orvalin", graph, { 600, 600 });
        server.start();
        main.start();
        // The address needs the port, which is read once the server has started, and the page
        // needs the main loop running to be answered, hence its place at the end.
        page = std::make_unique<testing::BrowserPage>(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=main&token=" + server.token());
        ASSERT_TRUE(page->ready());
    }
    // Undoes SetUp backwards: the page goes while the server can still answer it, and the server
    // stops while the main loop still runs.
    void TearDown() override
    {
        page.reset();
        server.stop();
        main.stop();
    }
    // Runs the function on the main loop and hands back its result, which is why the tests can
    // capture their locals by reference. Called between holdMain and the release, it would wait
    // for a loop that is itself waiting for the test.
    template <class F>
    auto onMain(F f)
    {
        return test::onMain(main, std::move(f));
    }
    // Reads what the application holds, not what the browser shows: the id is one given in
    // EditingRoot, such as "name" or "city". Comparing it with the field's value in the page
    // catches the two drifting apart.
    std::string modelValue(std::string const& id)
    {
        return onMain([&] { return Inspector(graph, { 600, 600 }).byId(id).value(); });
    }
    // Holds the main loop, as a slow server would, until the returned promise is set.
    std::promise<void> holdMain()
    {
        // Two promises pass in opposite directions: one tells the loop to go on, the other tells
        // this thread that the loop has stopped. If a test returns early, destroying the returned
        // promise also makes its future ready, so the loop does not stay blocked when TearDown
        // stops it.
        std::promise<void> release;
        // A shared future can be copied into the posted task, which a promise or a plain future
        // cannot.
        auto released = release.get_future().share();
        std::promise<void> held;
        auto started = held.get_future();
        main.post([released, &held] {
            held.set_value();
            released.wait();
        });
        // Without this wait the loop could still answer the first keys before it reached the task,
        // and the server would not be late for them.
        started.wait();
        return release;
    }
    // The number of fragments the page has taken in so far.
    testing::ChromiumPipe& browser() { return page->browser(); }
    // The attribute is missing until the page first sets it, so '0' stands in. Callers compare the
    // text for a change and do not count with it.
    std::string pageVersion() { return page->evaluate("document.body.dataset.version || '0'").get<std::string>(); }
};

// The caret is what a late answer would most easily disturb. "abc" with the caret put at 2 and an
// X typed gives "abXc" with the caret at 3; an answer that rewrote the field could send the caret
// to the end, at 4.
TEST_F(PageEditing, TypingWithTheServerLateKeepsFocusCaretAndText)
{
    page->evaluate("document.querySelector('input[placeholder=\"Nom\"]').focus()");
    auto release = holdMain();
    page->type("abc");
    page->evaluate("document.querySelector('input[placeholder=\"Nom\"]').setSelectionRange(2, 2)");
    page->type("X");
    release.set_value();
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('Bonjour abXc')"));
    EXPECT_EQ(modelValue("name"), "abXc");
    EXPECT_EQ(page->evaluate("document.activeElement.placeholder"), "Nom");
    EXPECT_EQ(page->evaluate("document.activeElement.value"), "abXc");
    EXPECT_EQ(page->evaluate("document.activeElement.selectionStart"), 3);
}

// Characters typed right after a shortcut that moves the focus to a field, before the page shows that field
// focused, are that field's: a person types the query as soon as the palette's chord is pressed.
TEST_F(PageEditing, TypingRightAfterAShortcutThatFocusesAFieldGoesToThatField)
{
    // With no field focused, the text typed below has nowhere to go except where the shortcut
    // sends it.
    page->evaluate("document.activeElement.blur(); 1");
    auto release = holdMain();
    // The view binds this as KeyPress::command("j"), which the page matches to Control here. Its
    // button sets the focus to 1, the field "Ville", but the held loop cannot run that action yet.
    page->chord("j", "KeyJ", 74, 2); // Control
    // The accented letter checks that characters outside ASCII are kept in order along with the
    // others.
    page->type("Lyon é");
    release.set_value();
    EXPECT_TRUE(page->waitFor("document.activeElement.placeholder === 'Ville'"));
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('ville Lyon é')"));
    EXPECT_EQ(page->evaluate("document.activeElement.value"), "Lyon é");
    EXPECT_EQ(modelValue("city"), "Lyon é");

    // Typed outside any field with no shortcut waiting, characters still go nowhere.
    page->evaluate("document.activeElement.blur(); 1");
    page->type("xyz");
    // The checks that follow expect nothing to have changed, so they would pass too early if stray
    // characters were still on their way.
    ASSERT_TRUE(page->settle());
    EXPECT_EQ(modelValue("city"), "Lyon é");
    EXPECT_EQ(modelValue("name"), "");
}

// Answers from before the last key still show what they change elsewhere, never the field as it stood: the text
// typed is never taken back.
TEST_F(PageEditing, FragmentsOlderThanTheLastInputNeverTakeBackTheTypedText)
{
    // Typing in an input does not count as a mutation, so a value is recorded when the page's
    // content is changed by script, as when an answer is applied. The field is looked up again
    // each time because an update may have put a new element in its place.
    page->evaluate(R"(window.values = []; const field = document.querySelector('input[placeholder="Nom"]');
        new MutationObserver(() => window.values.push(document.querySelector('input[placeholder="Nom"]').value))
            .observe(document.getElementById('root'), {subtree: true, childList: true, characterData: true, attributes: true});
        field.focus())");
    // All three keys are in before any answer to them can come, so each change made by those
    // answers must find "abc" in the field. A recorded "a" or "ab" would be an older answer taking
    // text back.
    auto release = holdMain();
    page->type("abc");
    release.set_value();
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('Bonjour abc')"));
    auto taken = page->evaluate("window.values.filter(v => v !== 'abc')");
    EXPECT_EQ(taken, nlohmann::json::array()) << "the typed field went back";
    EXPECT_EQ(page->evaluate("document.activeElement.value"), "abc");
}

// The views show the password's length and not its text, so the field's content cannot be rebuilt
// from the texts around it. Each key changes that length, which gives the page an update to take
// in before the next key.
TEST_F(PageEditing, APasswordTypedOneKeyAtATimeArrivesWhole)
{
    page->evaluate("document.querySelector('input[type=password]').focus()");
    for (char c : std::string("secret")) {
        // Read before the key is sent: read afterwards, it might already include the answer, and
        // the wait would then look for a change that had passed.
        std::string before = pageVersion();
        page->typeCharacter(std::string(1, c));
        ASSERT_TRUE(page->waitFor("(document.body.dataset.version || '0') !== '" + before + "'"));
    }
    // Away from the field, later updates must not empty it either.
    page->evaluate("document.activeElement.blur()");
    // Changes a text elsewhere while the password field no longer has the focus, when the page has
    // less reason to leave its content alone.
    onMain([&] { model->unrelated.set(1); });
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('changement 1')"));
    EXPECT_EQ(modelValue("password"), "secret");
    EXPECT_EQ(page->evaluate("document.querySelector('input[type=password]').value"), "secret");
}

// The menu is served as a details element. Its open state and the list's scroll position live in
// the browser alone, so an update that rebuilt those elements would lose them.
TEST_F(PageEditing, AnOpenMenuAndAScrollPositionSurviveAnUnrelatedUpdate)
{
    page->evaluate("document.querySelector('details summary').click()");
    page->evaluate("document.querySelector('#list').scrollTop = 200");
    // Confirms that the list is long enough to scroll this far. A shorter one would be held to a
    // smaller offset, and the comparison after the update would prove nothing.
    ASSERT_EQ(page->evaluate("document.querySelector('#list').scrollTop"), 200);
    onMain([&] { model->unrelated.set(1); });
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('changement 1')"));
    EXPECT_EQ(page->evaluate("document.querySelector('details').open"), true);
    EXPECT_EQ(page->evaluate("document.querySelector('#list').scrollTop"), 200);
}

// Which keydown events the page cancelled, in order.
constexpr char const* kRecordCancelled
    = "window.cancelled = []; window.addEventListener('keydown', e => window.cancelled.push(e.defaultPrevented))";

TEST_F(PageEditing, EditingKeysKeepTheirBrowserMeaning)
{
    // A listener on the window hears a key after the elements below it and after listeners added
    // to the window earlier, so it sees whether one of them cancelled the key.
    page->evaluate(kRecordCancelled);
    page->evaluate("document.querySelector('input[placeholder=\"Nom\"]').focus()");
    page->type("abc");
    // Moves the caret from the end of "abc" to before the c, so the X makes "abXc". Had the page
    // kept the arrow for itself, the text would read "abcX".
    page->pressKey("ArrowLeft", 37);
    page->type("X");
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('Bonjour abXc')"));
    EXPECT_EQ(modelValue("name"), "abXc");

    // Select all, then what is typed or pasted replaces the text.
    browser().call("Input.dispatchKeyEvent",
        { { "type", "rawKeyDown" }, { "key", "a" }, { "code", "KeyA" }, { "windowsVirtualKeyCode", 65 },
            { "modifiers", 2 }, { "commands", { "selectAll" } } },
        page->session());
    // Releases the key without a command, since the selection was already made on the way down.
    browser().call("Input.dispatchKeyEvent",
        { { "type", "keyUp" }, { "key", "a" }, { "code", "KeyA" }, { "windowsVirtualKeyCode", 65 },
            { "modifiers", 2 } },
        page->session());
    // Inserts the text without key events, as an input method would, so the page has to learn of
    // it from the field's input and not from keydown.
    browser().call("Input.insertText", { { "text", "Zoé" } }, page->session());
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('Bonjour Zoé')"));
    EXPECT_EQ(modelValue("name"), "Zoé");
    // Copy, paste and undo are sent only to see whether the page cancels them. The name has
    // already been checked, so whatever they do to the field does not matter.
    for (auto [key, code] : { std::pair { "c", 67 }, std::pair { "v", 86 }, std::pair { "z", 90 } })
        page->pressKey(key, code, 2);

    page->evaluate("document.querySelector('textarea').focus()");
    page->type("un");
    // The carriage return is the text the key carries, and it is what makes the browser insert a
    // line break. The result has 2 + 1 + 4 characters, hence "notes 7" below.
    page->pressKey("Enter", 13, 0, "\r");
    page->type("deux");
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('notes 7')"));
    EXPECT_EQ(page->evaluate("document.querySelector('textarea').value"), "un\ndeux");
    EXPECT_EQ(modelValue("notes"), "un\ndeux");
    // Read once at the end, it covers the keydown events since the recorder was installed; on
    // failure the whole list is printed.
    EXPECT_EQ(page->evaluate("window.cancelled.includes(true)"), false) << page->evaluate("window.cancelled").dump();
}

// Copy in one place, select all in a field and paste: the clipboard's text replaces the field's, in page and model.
TEST_F(PageEditing, PastingFromTheClipboardReplacesTheSelection)
{
    // Sends the editing command together with the key, so the browser carries out the selection,
    // copy or paste itself. Select all must come before copy or paste, which act on the current
    // selection.
    auto chord = [&](std::string const& key, int code, char const* command) {
        // Turns "a" into "KeyA", the name of the physical key; this form of name fits letters
        // only.
        std::string physical = "Key" + std::string(1, static_cast<char>(std::toupper(key[0])));
        browser().call("Input.dispatchKeyEvent",
            { { "type", "rawKeyDown" }, { "key", key }, { "code", physical }, { "windowsVirtualKeyCode", code },
                { "modifiers", 2 }, { "commands", { command } } },
            page->session());
        browser().call("Input.dispatchKeyEvent",
            { { "type", "keyUp" }, { "key", key }, { "code", physical }, { "windowsVirtualKeyCode", code },
                { "modifiers", 2 } },
            page->session());
    };
    page->evaluate("document.querySelector('textarea').focus()");
    page->type("Ada");
    chord("a", 65, "selectAll");
    chord("c", 67, "copy");
    page->evaluate("document.querySelector('input[placeholder=\"Nom\"]').focus()");
    // Gives the paste something to replace. In an empty field "Ada" would appear even if the
    // selection were ignored; here that would give "GraceAda".
    page->type("Grace");
    // Waits for the first text to make the round trip, so that "Bonjour Ada" can come only from
    // the paste.
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('Bonjour Grace')"));
    chord("a", 65, "selectAll");
    chord("v", 86, "paste");
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('Bonjour Ada')"));
    EXPECT_EQ(page->evaluate("document.activeElement.value"), "Ada");
    EXPECT_EQ(modelValue("name"), "Ada");
}

// An update sends only the subtree that changed, and the page that patched itself reads as the whole fragment.
TEST_F(PageEditing, AnUpdateIsPatchedAndThePageEndsAsTheWholeFragment)
{
    // Wraps the page's fetch to keep a copy of each fragment answer. The body is read from a clone
    // because it can be read only once and the page still needs it. The copy is stored before the
    // answer is handed on, so once the page shows a change, its answer is already in the list.
    page->evaluate(R"(window.answers = []; const plain = window.fetch; window.fetch = async (...args) => {
        const r = await plain(...args);
        if (String(args[0]).startsWith('/fragment'))
            window.answers.push({patch: r.headers.get('X-Patch'), body: await r.clone().text()});
        return r; })");
    onMain([&] { model->unrelated.set(1); });
    ASSERT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('changement 1')"));
    auto answers = page->evaluate("window.answers");
    // Fatal, because the lines below read the first answer; a second one would mean that a single
    // change was sent twice or in pieces.
    ASSERT_EQ(answers.size(), 1u) << answers.dump();
    EXPECT_EQ(answers[0]["patch"], "1");
    std::string body = answers[0]["body"];
    EXPECT_NE(body.find("changement 1"), std::string::npos);
    EXPECT_EQ(body.find("ligne 0"), std::string::npos) << "the unchanged list was sent: " << body;
    // The search starts at 1 to pass over a template that opens the body, so a match means a
    // second one: more than one subtree was sent.
    EXPECT_EQ(body.find("<template", 1), std::string::npos) << body;
    // The whole fragment goes through the browser's parser and is written out again before the
    // comparison, so differences of quoting or escaping do not count. What remains is a real
    // difference between the patched page and a fresh one.
    EXPECT_EQ(page->evaluate(R"((async () => {
        const whole = await (await fetch('/fragment' + q)).text();
        const box = document.createElement('div');
        box.innerHTML = whole;
        return box.innerHTML === document.getElementById('root').innerHTML; })())"),
        true);
}

// A dialog takes the focus when it shows and gives it back to what had it when it closes; a button keeps the
// font its views give it. A dialog taller than the window scrolls within it: its first field and its last button
// can both be reached.
TEST_F(PageEditing, ADialogTakesTheFocusAndGivesItBack)
{
    // Kept as an expression and evaluated at each use, so it finds the button currently in the
    // page even if an update replaced it.
    constexpr char const* kOptions = "[...document.querySelectorAll('button')].find(b => b.textContent === 'Options')";
    // The button asks for 20 inside a row that asks for 12, so the nearer font must win.
    EXPECT_EQ(page->evaluate(std::string("getComputedStyle(") + kOptions + ").fontSize"), "20px");
    // Browsers give buttons a font family of their own by default, so matching the body shows that
    // the page overrides it.
    EXPECT_EQ(page->evaluate(std::string("getComputedStyle(") + kOptions + ").fontFamily"),
        page->evaluate("getComputedStyle(document.body).fontFamily"));
    // A click made by script does not move the focus, so the button is focused first; otherwise
    // the dialog would have nothing to give the focus back to.
    page->evaluate(std::string(kOptions) + ".focus()");
    page->evaluate(std::string(kOptions) + ".click()");
    ASSERT_TRUE(page->waitFor("document.querySelector('[role=dialog]') !== null"));
    EXPECT_TRUE(page->waitFor("document.activeElement.placeholder === 'Filtre'"));
    // The dialog holds a block 900 high in a surface of 600. Centred without scrolling, it would
    // push this first field above the top edge, out of reach.
    EXPECT_EQ(page->evaluate("document.activeElement.getBoundingClientRect().top >= 0"), true);
    // The closing button lies below the tall block, so it has to be scrolled into view before a
    // real click can land on it.
    page->evaluate("document.querySelector('[role=dialog] button').scrollIntoView({ block: 'nearest' })");
    page->clickAt("[role=dialog] button");
    ASSERT_TRUE(page->waitFor("document.querySelector('[role=dialog]') === null"));
    EXPECT_TRUE(page->waitFor(std::string("document.activeElement === ") + kOptions));
}

// Enter submits "Nom", whose handler sets the focus to 1. The next letters are typed without a
// click, so they reach "Ville" only if the page followed the application.
TEST_F(PageEditing, TheFieldTheApplicationFocusesTakesTheKeysThatFollow)
{
    page->clickAt("input[placeholder='Nom']");
    page->type("Ana");
    page->pressKey("Enter", 13, 0, "\r");
    ASSERT_TRUE(page->waitFor("document.activeElement.placeholder === 'Ville'"));
    page->type("Lyon");
    ASSERT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('ville Lyon')"));
    EXPECT_EQ(modelValue("city"), "Lyon");
    EXPECT_EQ(modelValue("name"), "Ana");

    // A field the person focuses since keeps the focus through later updates.
    page->clickAt("input[placeholder='Nom']");
    // The application moved the focus to "Ville" earlier, and this update must not apply that old
    // request again over the person's click.
    onMain([&] { model->unrelated.set(1); });
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('changement 1')"));
    EXPECT_EQ(page->evaluate("document.activeElement.placeholder"), "Nom");
}

// The person goes from one field to the next before the application has answered their reaching the first: that
// late answer, which has the first field focused, must not take the focus back there.
TEST_F(PageEditing, TheFocusMovedOnBeforeTheApplicationAnsweredStaysWhereThePersonPutIt)
{
    // The page's word that "Ville" has the focus waits until released; the answers to everything else come through,
    // each counted once the page has dealt with it.
    page->evaluate(R"((() => {
        window.fragments = 0;
        const city = document.querySelector('input[placeholder="Ville"]').dataset.id;
        const browserFetch = window.fetch;
        const held = new Promise(resolve => window.openFocus = resolve);
        window.fetch = (url, options) => {
          const ev = options && options.body ? JSON.parse(options.body) : {};
          if (ev.act === 'focus' && ev.id === city) return held.then(() => browserFetch(url, options));
          const answer = browserFetch(url, options);
          if (String(url).startsWith('/fragment')) answer.then(r => {
            const text = r.text.bind(r);
            r.text = () => text().then(t => { setTimeout(() => window.fragments++, 0); return t; });
          });
          return answer;
        };
        return 1; })())");
    // The application is busy while the person clicks the two fields: it answers the first click late.
    auto const name = page->stillCentreOf("document.querySelector('input[placeholder=\"Nom\"]')", "Nom");
    // Both positions are measured before the loop is held, so the two presses below follow each
    // other with nothing asked of the page in between.
    auto const city = page->stillCentreOf("document.querySelector('input[placeholder=\"Ville\"]')", "Ville");
    auto release = holdMain();
    page->pressAt(name);
    page->pressAt(city);
    release.set_value();
    // A fragment is counted from a timer set after its text was read, which lets the page apply it
    // first. The focus checked next is therefore the one left by the late answer.
    ASSERT_TRUE(page->waitFor("window.fragments >= 1"));
    EXPECT_EQ(page->evaluate("document.activeElement.placeholder"), "Ville");

    // Lets the held word about "Ville" go out at last, so that the application learns where the
    // focus is and answers once more.
    page->evaluate("window.openFocus(); 1");
    ASSERT_TRUE(page->waitFor("window.fragments >= 2"));
    page->type("Lyon");
    ASSERT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('ville Lyon')"));
    EXPECT_EQ(page->evaluate("document.activeElement.placeholder"), "Ville");
    // An empty name shows that none of the letters went to the first field, even briefly.
    EXPECT_EQ(modelValue("name"), "");
}

TEST_F(PageEditing, AKeyTheViewsBindIsTakenFromTheBrowser)
{
    page->evaluate(kRecordCancelled);
    page->evaluate("document.querySelector('input[placeholder=\"Nom\"]').focus()");
    // The column binds this key through onKey, so it acts even though a text field has the focus.
    page->pressKey("ArrowDown", 40);
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('bas 1')"));
    // Compares the whole list: exactly one keydown, and that one cancelled.
    EXPECT_EQ(page->evaluate("window.cancelled"), nlohmann::json::array({ true }));
}

// Word moves, find and the address bar stay the browser's; only a chord the application binds is taken from it.
TEST_F(PageEditing, OnlyTheChordsTheApplicationBindsAreTakenFromTheBrowser)
{
    // Can be set only once, so the test presses the bound chord a single time.
    std::promise<KeyPress> performed;
    std::vector<KeyPress> keys; // main thread
    onMain([&] {
        server.setKeyFallback(
            [&](KeyPress const& key) {
                // Records whatever reaches the fallback, not just the bound chord, so that the
                // count at the end shows whether the word moves, f or l got through as well.
                keys.push_back(key);
                if (key == KeyPress::command("k"))
                    performed.set_value(key);
                return true;
            },
            [] { return std::vector<KeyPress> { KeyPress::command("k") }; });
    });
    // The page was opened before the fallback was set, so it is loaded again with the chord in
    // place. The marker disappears with the old document; without it the wait could be met at once
    // by the old page, which was already ready.
    page->evaluate("window.before = true; location.reload()");
    ASSERT_TRUE(page->waitFor("!window.before && document.body.dataset.ready === 'true'"));
    // Installed after the reload, which would have discarded it together with the old window.
    page->evaluate(kRecordCancelled);
    page->evaluate("document.querySelector('input[placeholder=\"Nom\"]').focus()");
    page->type("un deux");
    // Modifier bits, combined with a bitwise or: Control and Shift together are 10.
    constexpr int ctrl = 2, shift = 8;
    // Moves back one word from the end of "un deux", from 7 to 3, so the X lands before "deux" and
    // leaves the caret at 4.
    page->pressKey("ArrowLeft", 37, ctrl);
    page->type("X");
    EXPECT_TRUE(page->waitFor("document.querySelector('#root').innerText.includes('Bonjour un Xdeux')"));
    // Extends the selection back over the word "Xdeux" as far as its start, from 4 to 3, hence the
    // pair checked below.
    page->pressKey("ArrowLeft", 37, ctrl | shift);
    EXPECT_EQ(page->evaluate("[document.activeElement.selectionStart, document.activeElement.selectionEnd]"),
        nlohmann::json::array({ 3, 4 }));
    page->pressKey("f", 70, ctrl);
    page->pressKey("l", 76, ctrl);
    // Checked before the bound chord is pressed, since that one is meant to be cancelled.
    EXPECT_EQ(page->evaluate("window.cancelled.includes(true)"), false) << page->evaluate("window.cancelled").dump();
    page->pressKey("k", 75, ctrl);
    auto key = performed.get_future();
    // The value may already be set when the future is taken, as the promise keeps it. The time
    // limit turns a chord that never arrives into a failure instead of a hang.
    ASSERT_EQ(key.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    key.get();
    // Read on the main loop, where the fallback fills the list. One entry means that nothing but
    // the bound chord was sent to the application.
    EXPECT_EQ(onMain([&] { return keys.size(); }), 1u);
    EXPECT_EQ(page->evaluate("window.cancelled[window.cancelled.length - 1]"), true);
}

} // namespace
} // namespace lumora::ui
