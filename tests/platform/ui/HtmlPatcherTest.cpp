#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::ui {
namespace {

class EntriesModel : public Observable {
public:
    Published<std::vector<std::string>> titles { *this, {} };
    Published<std::string> header { *this, "Historique" };
    Published<std::string> draft { *this, "" };
    Published<double> gap { *this, 4 };
};

struct Entry {
    std::string title;
    bool operator==(Entry const&) const = default;
    View body() const
    {
        return row({ symbol("doc.text"), text(title), spacer(), button("Copier", [] {}) }).padding(6);
    }
};

struct Entries {
    std::shared_ptr<EntriesModel> model;
    View body() const
    {
        std::vector<View> rows;
        for (auto const& title : model->titles.get())
            rows.push_back(View(Entry { title }).id(title.substr(0, title.find(' '))));
        auto m = model;
        return column({ text(model->header.get()).id("header"),
            textField("Note",
                Binding<std::string>(
                    [m] { return m->draft.get(); }, [m](std::string v) { m->draft.set(std::move(v)); }))
                .id("draft"),
            scroll(column(std::move(rows), HAlign::leading, model->gap.get())) });
    }
};

std::string unescaped(std::string text)
{
    for (auto [from, to] :
        { std::pair { "&quot;", "\"" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&#39;", "'" }, { "&amp;", "&" } }) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string_view(from).size(), to);
    }
    return text;
}

// Where the element that carries `data-node="name"` is in `page`: its start and length, npos when absent.
std::pair<std::size_t, std::size_t> element(std::string const& page, std::string const& name)
{
    auto attribute = page.find("data-node=\"" + escapeHtml(name) + "\"");
    if (attribute == std::string::npos)
        return { std::string::npos, 0 };
    auto start = page.rfind('<', attribute);
    std::string tag = page.substr(start + 1, page.find_first_of(" >", start) - start - 1);
    if (tag == "input")
        return { start, page.find('>', attribute) + 1 - start };
    int depth = 0;
    for (std::size_t at = start;;) {
        auto open = page.find("<" + tag, at);
        auto close = page.find("</" + tag + ">", at);
        if (open < close) {
            ++depth;
            at = open + 1;
        } else {
            at = close + tag.size() + 3;
            if (--depth == 0)
                return { start, at - start };
        }
    }
}

// A patch's markup with each kept child (an empty element marked `data-keep`) replaced by that child's element as
// `page` shows it, as the page script does.
std::string withKeptChildren(std::string markup, std::string const& page)
{
    for (auto keep = markup.find(" data-keep>"); keep != std::string::npos; keep = markup.find(" data-keep>")) {
        auto const start = markup.rfind('<', keep);
        auto const idStart = markup.find("data-node=\"", start) + 11;
        auto const identity = markup.substr(idStart, markup.find('"', idStart) - idStart);
        std::string const tag = markup.substr(start + 1, markup.find(' ', start) - start - 1);
        auto end = keep + 11;
        if (tag != "input")
            end = markup.find("</" + tag + ">", end) + tag.size() + 3;
        auto [where, length] = element(page, unescaped(identity));
        EXPECT_NE(where, std::string::npos) << identity;
        if (where == std::string::npos)
            return markup;
        markup.replace(start, end - start, page.substr(where, length));
    }
    return markup;
}

using Attributes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A start tag's attributes as the markup writes them: ` name="value"` or a bare ` name`.
Attributes attributesIn(std::string const& text)
{
    Attributes found;
    static std::regex const attribute(R"re( ([^ ="]+)(="([^"]*)")?)re");
    for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it)
        found.emplace_back((*it)[1], (*it)[2].matched ? std::optional<std::string>((*it)[3]) : std::nullopt);
    return found;
}

std::string written(Attributes const& attributes)
{
    std::string text;
    for (auto const& [name, value] : attributes)
        text += " " + name + (value ? "=\"" + *value + "\"" : "");
    return text;
}

// Where the attributes of an element's own start tags stand in it, in order: the elements of the nodes inside it
// are left out, as the page script leaves them out.
std::vector<std::pair<std::size_t, std::size_t>> ownTags(std::string const& markup)
{
    std::vector<std::pair<std::size_t, std::size_t>> tags;
    for (std::size_t at = 0; (at = markup.find('<', at)) != std::string::npos;) {
        auto const end = markup.find('>', at);
        if (markup[at + 1] == '/') {
            at = end + 1;
            continue;
        }
        auto const node = markup.find(" data-node=\"", at);
        if (at > 0 && node < end) {
            auto const nameStart = node + 12;
            auto const [where, length]
                = element(markup, markup.substr(nameStart, markup.find('"', nameStart) - nameStart));
            at = where + length;
            continue;
        }
        tags.emplace_back(markup.find_first_of(" >/", at + 1), markup[end - 1] == '/' ? end - 1 : end);
        at = end + 1;
    }
    return tags;
}

// An element after the attribute changes of a patch (see HtmlPatcher): each names its tag by its place among the
// element's own ones.
std::string withAttributes(std::string markup, std::string const& changes)
{
    static std::regex const change(R"re(<i data-at="([0-9]+)"( data-drop="([^"]*)")?([^>]*)></i>)re");
    for (std::sregex_iterator it(changes.begin(), changes.end(), change), end; it != end; ++it) {
        auto const tags = ownTags(markup);
        auto const at = std::stoul((*it)[1]);
        EXPECT_LT(at, tags.size()) << markup;
        if (at >= tags.size())
            return markup;
        auto const [from, to] = tags[at];
        auto attributes = attributesIn(markup.substr(from, to - from));
        std::istringstream dropped((*it)[3]);
        for (std::string name; dropped >> name;)
            std::erase_if(attributes, [&](auto const& a) { return a.first == name; });
        for (auto const& [name, value] : attributesIn((*it)[4])) {
            auto const found = std::ranges::find_if(attributes, [&](auto const& a) { return a.first == name; });
            if (found != attributes.end())
                found->second = value;
            else
                attributes.emplace_back(name, value);
        }
        markup.replace(from, to - from, written(attributes));
    }
    return markup;
}

// Markup with each tag's attributes in one order: a page that sets an attribute has it last.
std::string normalized(std::string const& markup)
{
    std::string out;
    std::size_t last = 0;
    for (std::size_t at = 0; (at = markup.find('<', at)) != std::string::npos;) {
        auto const end = markup.find('>', at);
        auto const nameEnd = std::min(markup.find_first_of(" >", at + 1), end);
        auto const attributesEnd = markup[end - 1] == '/' ? end - 1 : end;
        auto attributes = attributesIn(markup.substr(nameEnd, attributesEnd - nameEnd));
        std::ranges::sort(attributes);
        out += markup.substr(last, nameEnd - last) + written(attributes);
        last = attributesEnd;
        at = end + 1;
    }
    return out + markup.substr(last);
}

// What a page shows after taking the patches: each target's element replaced by its new markup, or its attributes
// changed, in order.
std::string applied(std::string page, HtmlPatcher& patcher, HtmlPatcher::Update const& update)
{
    std::size_t at = 0;
    for (auto const& identity : update.targets) {
        auto const& target = patcher.ids().of(identity);
        std::string const open = "<template data-target=\"" + escapeHtml(target) + "\"";
        auto const opened = update.markup.find(open, at) + open.size();
        bool const attributes = update.markup.compare(opened, 17, " data-attributes>") == 0;
        auto const start = update.markup.find('>', opened) + 1;
        auto end = update.markup.find("</template>", start); // a subtree's markup holds no template
        at = end;
        auto [where, length] = element(page, target);
        EXPECT_NE(where, std::string::npos) << target;
        if (where == std::string::npos)
            continue;
        auto const content = update.markup.substr(start, end - start);
        page.replace(where, length,
            attributes ? withAttributes(page.substr(where, length), content) : withKeptChildren(content, page));
    }
    return page;
}

struct Change {
    char const* name;
    std::function<void(EntriesModel&)> make;
    std::vector<std::string> targets; // identities' endings, in order
    std::size_t rowsWritten; // rows whose title the patches hold: the others stay as the page shows them
};

std::size_t timesIn(std::string const& text, std::string const& word)
{
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

class Patching : public ::testing::TestWithParam<Change> { };

// A change sends only the subtrees it touched, and the page that takes them ends as a whole render would.
TEST_P(Patching, SendsOnlyWhatChangedAndThePageEndsAsAWholeRender)
{
    auto model = std::make_shared<EntriesModel>();
    std::vector<std::string> titles;
    for (int i = 0; i < 200; ++i)
        titles.push_back("e" + std::to_string(i) + " Transcription " + std::to_string(i));
    model->titles.set(titles);
    ViewGraph graph { Entries { model } };
    HtmlPatcher patcher;
    graph.update({ 600, 800 });
    auto first = patcher.update(graph.root());
    ASSERT_TRUE(first.full);
    std::string page = first.markup;

    GetParam().make(*model);
    graph.update();
    auto update = patcher.update(graph.root());
    ASSERT_FALSE(update.full);
    ASSERT_EQ(update.targets.size(), GetParam().targets.size()) << update.markup.substr(0, 400);
    for (std::size_t i = 0; i < update.targets.size(); ++i) {
        auto const& ending = GetParam().targets[i];
        auto const& target = update.targets[i];
        EXPECT_TRUE(
            target.size() >= ending.size() && target.compare(target.size() - ending.size(), ending.size(), ending) == 0)
            << target << " does not end with " << ending;
    }
    EXPECT_EQ(timesIn(update.markup, "Transcription"), GetParam().rowsWritten);
    EXPECT_EQ(normalized(applied(page, patcher, update)), normalized(renderHtml(*graph.root(), patcher.ids())));
    EXPECT_TRUE(patcher.update(graph.root()).targets.empty()) << "nothing changed since";
}

INSTANTIATE_TEST_SUITE_P(Cases, Patching,
    ::testing::Values(Change { "one_row",
                          [](EntriesModel& m) {
                              auto t = m.titles.get();
                              t[57] = "e57 Transcription revue";
                              m.titles.set(t);
                          },
                          { "/#e57:ui::Entry//1" }, 1 },
        Change { "header_outside_the_list", [](EntriesModel& m) { m.header.set("Activité"); }, { "/#header" }, 0 },
        Change { "taller_header_moves_the_list_down", [](EntriesModel& m) { m.header.set("Activité\nde la semaine"); },
            { "/#header" }, 0 },
        Change { "bound_value_of_a_field", [](EntriesModel& m) { m.draft.set("brouillon"); }, { "/#draft" }, 0 },
        Change { "list_spacing", [](EntriesModel& m) { m.gap.set(8); }, { "/2/0" }, 0 },
        Change { "row_removed",
            [](EntriesModel& m) {
                auto t = m.titles.get();
                t.erase(t.begin() + 10);
                m.titles.set(t);
            },
            { "/2/0" }, 0 },
        Change { "row_inserted_at_the_top",
            [](EntriesModel& m) {
                auto t = m.titles.get();
                t.insert(t.begin(), "n0 Transcription nouvelle");
                m.titles.set(t);
            },
            { "/2/0" }, 1 },
        Change { "row_moved_to_the_top",
            [](EntriesModel& m) {
                auto t = m.titles.get();
                std::rotate(t.begin(), t.begin() + 150, t.begin() + 151);
                m.titles.set(t);
            },
            { "/2/0" }, 0 },
        Change { "rows_swapped", // the list's own markup and its number of rows stay the same
            [](EntriesModel& m) {
                auto t = m.titles.get();
                std::swap(t[10], t[11]);
                m.titles.set(t);
            },
            { "/2/0" }, 0 },
        Change { "row_changed_and_another_removed",
            [](EntriesModel& m) {
                auto t = m.titles.get();
                t[57] = "e57 Transcription revue";
                t.erase(t.begin() + 10);
                m.titles.set(t);
            },
            { "/#e57:ui::Entry//1", "/2/0" }, 1 },
        Change { "row_removed_beside_a_text_holding_the_shells_marker",
            [](EntriesModel& m) {
                auto t = m.titles.get();
                t[3] = "e3 Trans\x01cription";
                t.erase(t.begin() + 10);
                m.titles.set(t);
            },
            { "/#e3:ui::Entry//1", "/2/0" }, 0 }),
    [](::testing::TestParamInfo<Change> const& info) { return std::string(info.param.name); });

struct FillModel : Observable {
    Published<bool> wide { *this, false };
    Published<int> ticks { *this, 0 };
    Published<bool> marked { *this, false };
};

// A node made again with the same fields of its own is taken as unchanged only while what its markup reads below it
// stays: here a grandchild that starts to fill its row makes the column fill too.
struct Filling {
    std::shared_ptr<FillModel> model;
    View body() const
    {
        Frame frame;
        if (model->wide.get())
            frame.maxWidth = kInfinity;
        auto shortText = text("Court").frame(frame).padding(double(model->ticks.get() % 2));
        if (model->marked.get())
            shortText = std::move(shortText).background(Color::rgb(1, 0.5, 0)).id("court");
        else
            shortText = std::move(shortText).id("court");
        return column({ row({ std::move(shortText) }).padding(4), text("Fixe") });
    }
};

// A page served whole once, then kept as the browser keeps it: each update taken in as it comes.
struct ServedPage {
    explicit ServedPage(View root)
        : graph(std::move(root))
    {
        graph.update({ 400, 300 });
        page = patcher.update(graph.root()).markup;
    }
    // The update after a change, applied to the page.
    HtmlPatcher::Update next()
    {
        graph.update();
        auto update = patcher.update(graph.root());
        page = update.full ? update.markup : applied(page, patcher, update);
        return update;
    }
    // What a whole render would show now, and what the page shows, each tag's attributes in one order.
    std::string whole() { return normalized(renderHtml(*graph.root(), patcher.ids())); }
    std::string shown() const { return normalized(page); }

    ViewGraph graph;
    HtmlPatcher patcher;
    std::string page;
};

TEST(HtmlPatcherTest, ANodeMadeAgainIsPatchedWhenWhatItReadsBelowChanges)
{
    auto model = std::make_shared<FillModel>();
    ServedPage served { Filling { model } };
    // Only the row's padding changes, then the grandchild fills, and back: each time the column is made again.
    for (int step = 0; step < 4; ++step) {
        if (step % 2 == 0)
            model->ticks.set(step + 1);
        else
            model->wide.set(step == 1);
        served.next();
        EXPECT_EQ(served.shown(), served.whole());
    }
}

// What the nodes above a change read of it stays as it was: only the changed node is written, although every node
// on its way up was made again.
TEST(HtmlPatcherTest, ANodeMadeAgainIsKeptWhenOnlyTheLookBelowItChanges)
{
    auto model = std::make_shared<FillModel>();
    ServedPage served { Filling { model } };
    for (bool marked : { true, false }) {
        model->marked.set(marked);
        auto const update = served.next();
        ASSERT_FALSE(update.full);
        ASSERT_EQ(update.targets.size(), 1U) << update.markup;
        EXPECT_TRUE(update.targets[0].ends_with("#court")) << update.targets[0];
        EXPECT_EQ(served.shown(), served.whole());
    }
}

// A shadow is cast by what is drawn below it: a glyph's outline, or the box of a control.
struct Shadowed {
    std::shared_ptr<FillModel> model;
    View body() const
    {
        auto inside = model->marked.get() ? button("Ombre", [] {}) : text("Ombre");
        return column({ row({ std::move(inside) }) }).shadow(Color::black(0.3), 4).id("cast");
    }
};

TEST(HtmlPatcherTest, AShadowIsWrittenAgainWhenWhatItCastsChangesKind)
{
    auto model = std::make_shared<FillModel>();
    ServedPage served { Shadowed { model } };
    ASSERT_NE(served.page.find("drop-shadow"), std::string::npos);
    for (bool marked : { true, false }) {
        model->marked.set(marked);
        served.next();
        EXPECT_EQ(served.shown(), served.whole());
    }
}

class ControlsModel : public Observable {
public:
    Published<std::string> header { *this, "Réglages" };
    Published<bool> on { *this, false };
    Published<std::string> choice { *this, "fr" };
    Published<bool> open { *this, false };
};

// Controls whose markup shows a bound value, beside a text that changes.
struct Controls {
    std::shared_ptr<ControlsModel> model;
    View body() const
    {
        auto m = model;
        return column({ text(m->header.get()).id("header"),
            toggle("Ponctuation", Binding<bool>([m] { return m->on.get(); }, [m](bool v) { m->on.set(v); }))
                .id("switch"),
            picker("Langue",
                Binding<std::string>([m] { return m->choice.get(); }, [m](std::string v) { m->choice.set(v); }),
                { { "fr", "Français" }, { "en", "English" } })
                .id("picker"),
            disclosure("Avancé", Binding<bool>([m] { return m->open.get(); }, [m](bool v) { m->open.set(v); }),
                text("Détails"))
                .id("disclosure") });
    }
};

// A switch, a picker or a disclosure is written again when the value its markup shows changes, and only then.
TEST(HtmlPatcherTest, AControlShowingABoundValueIsWrittenAgainOnlyWhenThatValueChanges)
{
    struct Row {
        char const* name;
        std::function<void(ControlsModel&)> make;
        char const* target;
    };
    auto model = std::make_shared<ControlsModel>();
    ServedPage served { Controls { model } };
    for (auto const& row : {
             Row { "a text beside them", [](ControlsModel& m) { m.header.set("Dictée"); }, "#header" },
             Row { "the switch turned on", [](ControlsModel& m) { m.on.set(true); }, "#switch" },
             Row { "another choice", [](ControlsModel& m) { m.choice.set("en"); }, "#picker" },
             Row { "the disclosure opened", [](ControlsModel& m) { m.open.set(true); }, "#disclosure" },
             Row { "the text again", [](ControlsModel& m) { m.header.set("Réglages"); }, "#header" },
         }) {
        row.make(*model);
        auto const update = served.next();
        ASSERT_FALSE(update.full) << row.name;
        ASSERT_EQ(update.targets.size(), 1U) << row.name << ": " << update.markup;
        EXPECT_TRUE(update.targets[0].ends_with(row.target)) << row.name << ": " << update.targets[0];
        EXPECT_EQ(served.shown(), served.whole()) << row.name;
    }
}

} // namespace
} // namespace lumora::ui
