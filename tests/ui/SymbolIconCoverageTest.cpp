/*
 * Scans the view sources as text for symbol names and checks that each has an icon, then checks
 * the icon table against the sprite file. The scan first collects the helper functions that take a
 * symbol, then reads every source with those helpers known, so names passed through a helper are
 * found too. Regular expressions do the work, with no real parsing, so two tests run the scan on
 * small samples to pin what it finds and what it skips.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SymbolIcons.hpp"
#include "support/SourceTree.hpp"

// Every symbol name the views of src/ui draw has an icon of the pinned set, and every icon of the table is in it.

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a caller that needs the
// content has to check for that.
std::string readAll(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isCatalogKey(std::string const& literal) { return LocalizedCatalogStore::shared().catalog().count(literal) > 0; }

// The helpers a source defines that take a symbol name (a parameter named `symbol…`): their calls pass names on.
std::set<std::string> symbolHelpersIn(std::string const& source)
{
    // Matches a name, an opening bracket, optional earlier parameters, then a type followed by an
    // identifier that starts with "symbol". The type is required, so a call such as
    // std::move(symbolName) is not taken for a helper.
    static std::regex const helper(
        R"re(\b([A-Za-z_]\w*)\((?:[^;(){}]*,)?\s*(?:const\s+)?[\w:]+(?:\s+const)?(?:\s*[&*]\s*|\s+)symbol\w*\s*[,)=])re");
    std::set<std::string> names;
    for (std::sregex_iterator it(source.begin(), source.end(), helper), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

// A symbol name is lower-case words joined by dots ("xmark.circle.fill"). Found where a view takes one: the symbol
// and label views, any line that speaks of a symbol (a `symbol` argument, a table of symbols), the lines that
// build a component taking one and the calls of `helpers` (see symbolHelpersIn).
// Catalog keys share the shape but always carry a camel-case word or sit in a call that looks texts up.
std::set<std::string> symbolNamesIn(std::string const& source, std::set<std::string> const& helpers = {})
{
    // Takes the last argument of the call, when it is a literal. One level of nested brackets is
    // stepped over as a whole, so in label(tr("a.b"), "plus") only "plus" is captured.
    static std::regex const inCall(
        R"re((?:symbol|label)\((?:[^;()]|\([^;()]*\))*?"([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)"\s*\))re");
    std::string components = "Metric|InlineEmpty|ResourceRow|ProductPage";
    for (auto const& helper : helpers)
        components += "|" + helper;
    // Built anew on each call because the helpers differ between calls, unlike the static
    // expressions around it.
    std::regex const symbolLine(R"re([sS]ymbol|\b()re" + components + R"re()\s*[{(])re");
    static std::regex const onSymbolLine(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re");
    // Anchored at the end: it is run on the text up to and including a literal, so it tells
    // whether that very literal is the first argument of a text lookup.
    static std::regex const lookedUp(R"re((?:tr|localizedText|componentText|named|text|Key|key)\(\s*"[^"]*"$)re");
    std::set<std::string> names;
    for (std::sregex_iterator it(source.begin(), source.end(), inCall), end; it != end; ++it)
        names.insert((*it)[1]);
    // Within a component's arguments, `{ "name", value }` fills a placeholder of a text.
    static std::regex const placeholder(R"re(\{\s*"[^"]*"$)re");
    // Collects the literals of a piece of code that are shaped like symbol names, leaving out
    // looked-up texts and catalog keys. Placeholder pairs are left out only within a component's
    // arguments.
    auto const namesOn = [&](std::string const& code, bool withinArguments = false) {
        for (std::sregex_iterator it(code.begin(), code.end(), onSymbolLine), end; it != end; ++it) {
            auto const endOfName = static_cast<std::size_t>(it->position(0) + it->length(0));
            auto const before = code.substr(0, endOfName);
            auto const after = code.find_first_not_of(' ', endOfName);
            // In { { "query", trimmed } } the literal follows a brace and precedes a comma, so it
            // is skipped. A component's own first argument is not caught by this, because the
            // arguments passed in start after the component's opening bracket.
            if (withinArguments && std::regex_search(before, placeholder) && after != std::string::npos
                && code[after] == ',')
                continue;
            if (!std::regex_search(before, lookedUp) && !isCatalogKey((*it)[1]))
                names.insert((*it)[1]);
        }
    };
    std::string code;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        // With no "//" in the line, find gives npos and substr keeps the whole line. The cleaned
        // lines are gathered in code for the pass over several lines below.
        code += line.substr(0, line.find("//")) + "\n";
        // Cuts out the line just added. The search starts at size - 2 to step over its own
        // newline: for "ab\ncd\n" it finds index 2 and yields "cd\n". On the first line rfind
        // gives npos, and adding 1 wraps to 0.
        if (std::regex_search(code.substr(code.rfind('\n', code.size() - 2) + 1), symbolLine))
            namesOn(code.substr(code.rfind('\n', code.size() - 2) + 1));
    }
    // A component's arguments can run over several lines: all of them, up to its closing bracket.
    std::regex const component(R"re(\b(?:)re" + components + R"re()\s*[{(])re");
    for (std::sregex_iterator it(code.begin(), code.end(), component), end; it != end; ++it) {
        auto const open = static_cast<std::size_t>(it->position(0) + it->length(0));
        std::size_t close = open;
        // Depth starts at 1 for the bracket already matched, and round and curly brackets count
        // alike. For "Metric { f(x) }" it goes 1, 2, 1, 0, leaving close just past the last brace.
        // Unclosed arguments run to the end of the code.
        for (int depth = 1; close < code.size() && depth > 0; ++close)
            depth += (code[close] == '{' || code[close] == '(') - (code[close] == '}' || code[close] == ')');
        auto arguments = code.substr(open, close - open);
        // The search for a comma after a literal skips spaces only, so line breaks become spaces
        // to let it reach a comma on the next line.
        std::ranges::replace(arguments, '\n', ' ');
        namesOn(arguments, true);
    }
    return names;
}

TEST(SymbolIcons, EverySymbolNameOfTheViewsHasAnIcon)
{
    auto const root = sourceTree() / "src" / "ui";
    std::vector<fs::path> sources;
    std::set<std::string> helpers;
    // Helpers are gathered from all files before names are looked for, since a helper defined in
    // one file may be called in another.
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && (entry.path().extension() == ".cpp" || entry.path().extension() == ".hpp")) {
            sources.push_back(entry.path());
            helpers.merge(symbolHelpersIn(readAll(entry.path())));
        }
    }
    std::set<std::string> seen;
    for (auto const& path : sources) {
        for (auto const& name : symbolNamesIn(readAll(path), helpers)) {
            seen.insert(name);
            EXPECT_TRUE(ui::iconForSymbol(name).has_value())
                << "\"" << name << "\" of " << fs::relative(path, root).string()
                << " has no icon in src/platform/ui/SymbolIcons.cpp";
        }
    }
    // Guards against an empty pass: if the expressions stopped matching, the loop above would
    // check nothing and still succeed.
    EXPECT_TRUE(seen.count("trash") && seen.count("lock.rotation") && seen.count("doc.on.doc"))
        << "the scan no longer finds symbol names";
}

TEST(SymbolIcons, TheScanFindsNamesWhereViewsTakeThem)
{
    // "text.word.spacing" stands on a line that names neither a symbol nor a component, so only
    // the pass over whole arguments finds it.
    auto const found = symbolNamesIn(R"(
        ui::symbol("xmark.circle.fill");
        ui::label(tr("onboarding.permissionRow.granted"), "checkmark.circle.fill")
        Metric { "12", tr("home.metric.words"), "chart.bar" };
        Metric { grouped(words),
            componentText("insights.stat.words"), "text.word.spacing" };
        InlineEmpty { "magnifyingglass", title,
            fillingNamedPlaceholders(detail, { { "query", trimmed } }) };
        ui::text(tr("onboarding.step.title")); ui::button(ui::symbol("plus"), [] {});
    )");
    EXPECT_EQ(found,
        (std::set<std::string> { "chart.bar", "checkmark.circle.fill", "magnifyingglass", "plus", "text.word.spacing",
            "xmark.circle.fill" }));
}

TEST(SymbolIcons, TheScanFollowsNamesThroughHelpersThatTakeThem)
{
    // Both branches of the conditional must be found, since the line calls a helper.
    // "history.row.title" has the shape of a symbol name but goes to plainButton, which takes no
    // symbol, so it must stay out.
    auto const source = std::string(R"(
        ui::View iconButton(std::string symbolName, std::string label, std::function<void()> action)
        {
            return ui::button(ui::image(std::move(symbolName)), std::move(action));
        }
        buttons.push_back(iconButton(playing ? "pause.circle.fill" : "play.circle", label,
            [] {}));
        auto other = iconButton("doc.on.doc", componentText("history.action.copyDictation"), [] {});
        auto unrelated = plainButton("history.row.title", [] {});
        ui::View toolbarItem(char const* symbol, bool chevron) { return ui::symbol(symbol); }
        row({ toolbarItem("bold", false) });
    )");
    auto const helpers = symbolHelpersIn(source);
    EXPECT_EQ(helpers, (std::set<std::string> { "iconButton", "toolbarItem" }));
    EXPECT_EQ(symbolNamesIn(source, helpers),
        (std::set<std::string> { "bold", "doc.on.doc", "pause.circle.fill", "play.circle" }));
}

TEST(SymbolIcons, EveryIconOfTheTableIsInThePinnedSet)
{
    auto const sprite = readAll(ui::PageServer::defaultLibraryFolder() / "lucide-static-1.87.0.svg");
    // Fatal, because a missing sprite file reads as empty and the checks below would then fail for
    // the wrong reason.
    ASSERT_FALSE(sprite.empty()) << "run scripts/bootstrap, then build";
    auto const definitions = ui::symbolDefinitions(sprite);
    // The closing quote is part of the search, so an id that merely begins with the wanted one
    // does not count.
    for (auto const& entry : ui::symbolIcons())
        EXPECT_NE(definitions.find("id=\"" + ui::iconElementId(entry.icon) + "\""), std::string::npos) << entry.icon;
    EXPECT_EQ(definitions.find("<use"), std::string::npos) << "an alias drawn with its target's drawing";
    EXPECT_THROW(ui::symbolDefinitions("<svg><symbol id=\"star\"></symbol></svg>"), ui::UiError);
}

TEST(SymbolIcons, UnknownNamesFallBackToTheGenericGlyph)
{
    // The arrow needs a value to be present, so these three names have to stay in the table. An
    // unknown name gives an empty optional.
    EXPECT_EQ(ui::iconForSymbol("trash")->icon, "trash-2");
    EXPECT_TRUE(ui::iconForSymbol("star.fill")->filled);
    EXPECT_FALSE(ui::iconForSymbol("star")->filled);
    EXPECT_FALSE(ui::iconForSymbol("no.such.symbol").has_value());
}

} // namespace
} // namespace lumora::test
