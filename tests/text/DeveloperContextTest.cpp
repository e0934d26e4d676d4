/*
 * Checks how a developer context snapshot goes from a JSON file on disk to its uses: reading and
 * dating it, deriving speech hints, copying a trimmed version for the cloud, and resolving spoken
 * file and symbol references in an instruction. The file tests write bytes through a fixture and
 * read them back with a clock set relative to the document's createdAt. The remaining tests build
 * snapshots in memory and need neither file nor clock. Where a test loops over a table, a trace
 * names the failing row.
 */
#include "text/DeveloperCloudContext.hpp"
#include "text/DeveloperContextSnapshot.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/text/DateFormats.hpp"
#include "runtime/Clock.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora {
namespace {

using Snapshot = DeveloperContextSnapshot;
using nlohmann::json;

// Must stay equal to the createdAt text in minimalDocument, because readAfter measures ages from
// this instant.
Date createdAt() { return *text::parseISO8601("2025-03-01T10:00:00Z"); }

// Rows that change one key start from this document, which decodes as it stands, so a different
// outcome comes from that key alone.
json minimalDocument()
{
    return { { "openFiles", json::array() }, { "symbols", json::array() }, { "diagnostics", json::array() },
        { "createdAt", "2025-03-01T10:00:00Z" } };
}

// Gives each test its own path and a way to read it at a chosen age. Nothing exists at the path
// until a test puts it there, and readAfter takes whatever it finds, be it a document, a FIFO, a
// folder or nothing.
class DeveloperContextFile : public ::testing::Test {
protected:
    // The stream is a temporary, closed at the end of the statement, so a following read sees the
    // whole content. Opening truncates, so a short document leaves no tail of a longer one written
    // before it.
    void write(std::string const& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }

    // Age counts from createdAt, not from the time of writing: 300 makes now 10:05:00 and -1 makes
    // it 09:59:59. It is the snapshot's true age only while the document keeps the default date.
    DeveloperContextReadOutcome readAfter(std::chrono::seconds age)
    {
        ManualClock clock(createdAt());
        if (age.count() >= 0) {
            clock.advance(age);
        } else {
            clock.setNow(createdAt() + age);
        }
        return Snapshot::readCurrent(file_, clock.now());
    }

    // Declared before file_, whose initializer uses it; members are initialized in declaration
    // order.
    test::TemporaryFolder folder_;
    std::filesystem::path file_ = folder_ / "current.json";
};

// Probes both sides of each edge: 0 and 300 s are fresh, 301 s and one second ahead of the clock
// are stale. A future date is therefore told apart from an unreadable file, which is unavailable.
TEST_F(DeveloperContextFile, FreshnessWindowIsInclusive)
{
    write(minimalDocument().dump());
    struct Case {
        char const* name;
        std::chrono::seconds age;
        DeveloperContextReadOutcome::Kind outcome;
    };
    std::vector<Case> const cases {
        { "just written", std::chrono::seconds(0), DeveloperContextReadOutcome::Kind::fresh },
        { "300 s old", std::chrono::seconds(300), DeveloperContextReadOutcome::Kind::fresh },
        { "301 s old", std::chrono::seconds(301), DeveloperContextReadOutcome::Kind::stale },
        { "one second in the future", std::chrono::seconds(-1), DeveloperContextReadOutcome::Kind::stale },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAfter(c.age).kind, c.outcome);
    }
}

// Diagnostics may be neither missing nor null, whereas terminal may be null. A terminal that is
// present needs its name, and a symbol needs its file key, though the value may be empty.
TEST_F(DeveloperContextFile, DecodingRules)
{
    // Adds or replaces one key on a new copy, so rows cannot affect each other.
    auto with = [](std::string const& key, json value) {
        auto document = minimalDocument();
        document[key] = std::move(value);
        return document;
    };
    auto without = [](std::string const& key) {
        auto document = minimalDocument();
        document.erase(key);
        return document;
    };
    json const symbolWithoutFile = json::array({ { { "name", "parse" }, { "kind", "function" } } });
    json const symbolEmptyFile = json::array({ { { "name", "parse" }, { "kind", "function" }, { "file", "" } } });
    struct Case {
        char const* name;
        std::string bytes;
        bool decodes;
    };
    std::vector<Case> const cases {
        { "minimal", minimalDocument().dump(), true },
        { "fractional seconds and offset", with("createdAt", "2025-03-01T11:00:00.250+01:00").dump(), true },
        { "date as a number", with("createdAt", 762516000).dump(), false },
        { "date without zone", with("createdAt", "2025-03-01T10:00:00").dump(), false },
        { "diagnostics missing", without("diagnostics").dump(), false },
        { "diagnostics null", with("diagnostics", nullptr).dump(), false },
        { "optional keys null", with("terminal", nullptr).dump(), true },
        { "selection of the wrong type", with("selection", 3).dump(), false },
        { "symbol without file", with("symbols", symbolWithoutFile).dump(), false },
        { "symbol with an empty file", with("symbols", symbolEmptyFile).dump(), true },
        { "terminal without name", with("terminal", json::object({ { "cwd", "/" } })).dump(), false },
        { "unknown keys ignored", with("editor", "x").dump(), true },
        { "not JSON", "{", false },
        { "an array", "[]", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        // Tests for anything but unavailable instead of for fresh: 11:00:00.250+01:00 is
        // 10:00:00.250 UTC, a quarter second after the clock, so that row decodes with a date in
        // the future.
        EXPECT_EQ(readAfter(std::chrono::seconds(0)).kind != DeveloperContextReadOutcome::Kind::unavailable, c.decodes);
    }
    std::filesystem::remove(file_);
    EXPECT_EQ(readAfter(std::chrono::seconds(0)).kind, DeveloperContextReadOutcome::Kind::unavailable);
}

// The bridge file is another program's: only a regular file of at most 1 MiB is read, anything else reads as no
// snapshot, and a FIFO in its place is refused at once rather than waited on.
TEST_F(DeveloperContextFile, OnlyARegularFileUpToTheLimitIsRead)
{
    // Puts the spaces just before the closing brace, where JSON allows them, so the document stays
    // valid and size alone decides the outcome. The size must not be below the minimal document's
    // length, or the unsigned subtraction wraps.
    auto padded = [](std::size_t size) {
        auto document = minimalDocument().dump();
        document.insert(document.size() - 1, std::string(size - document.size(), ' '));
        return document;
    };
    struct Case {
        char const* name;
        std::string bytes;
        DeveloperContextReadOutcome::Kind outcome;
    };
    std::vector<Case> const cases {
        { "exactly at the limit", padded(Snapshot::maximumFileBytes), DeveloperContextReadOutcome::Kind::fresh },
        { "one byte past it", padded(Snapshot::maximumFileBytes + 1), DeveloperContextReadOutcome::Kind::unavailable },
        { "many megabytes", padded(8 * Snapshot::maximumFileBytes), DeveloperContextReadOutcome::Kind::unavailable },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        EXPECT_EQ(readAfter(std::chrono::seconds(0)).kind, c.outcome);
    }
    // The last row left a regular file here, and mkfifo fails on a path that exists.
    std::filesystem::remove(file_);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    EXPECT_EQ(readAfter(std::chrono::seconds(0)).kind, DeveloperContextReadOutcome::Kind::unavailable) << "a FIFO";
    // The FIFO has to go first, since a folder cannot be created over it.
    std::filesystem::remove(file_);
    std::filesystem::create_directory(file_);
    EXPECT_EQ(readAfter(std::chrono::seconds(0)).kind, DeveloperContextReadOutcome::Kind::unavailable) << "a folder";
}

// The document sets each snapshot field to a recognizable value, and the comparison covers the
// whole struct, so a field dropped in decoding shows up. The terminal has no cwd here and must
// decode to an empty optional.
TEST_F(DeveloperContextFile, DecodesEveryField)
{
    auto document = minimalDocument();
    document["activeFile"] = "src/app.ts";
    document["openFiles"] = { "src/app.ts", "lib/x.ts" };
    document["language"] = "typescript";
    document["selection"] = "let a";
    document["symbols"] = json::array({ { { "name", "main" }, { "kind", "function" }, { "file", "src/app.ts" } } });
    // A braced list with one string builds a JSON array of one element, not a plain string.
    document["diagnostics"] = { "unused" };
    document["workspaceRoot"] = "/w";
    document["gitRoot"] = "/w";
    document["gitBranch"] = "main";
    document["terminal"] = { { "name", "zsh" } };
    write(document.dump());
    auto const snapshot = readAfter(std::chrono::seconds(10)).fresh();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot,
        (Snapshot { "src/app.ts", { "src/app.ts", "lib/x.ts" }, "typescript", "let a",
            { { "main", "function", "src/app.ts" } }, { "unused" }, "/w", "/w", "main",
            Snapshot::Terminal { "zsh", std::nullopt }, createdAt() }));
}

// Hints are the last path components of files plus symbol names, sorted by byte value, so capitals
// come before lower case. The cap of 80 applies after sorting.
TEST(DeveloperContextSpeechHints, LastComponentsUniqueSortedAndCapped)
{
    Snapshot snapshot;
    snapshot.activeFile = "src/app.ts";
    snapshot.openFiles = { "other/app.ts", "src/app.ts", "README.md" };
    snapshot.symbols = { { "parseConfig", "function", "src/config.ts" }, { "Main", "class", "" } };
    // The name app.ts arrives from the active file and two open files but appears once, and the
    // empty file of Main adds no empty hint.
    EXPECT_EQ(snapshot.speechHints(),
        (std::vector<std::string> { "Main", "README.md", "app.ts", "config.ts", "parseConfig" }));

    Snapshot many;
    // Starting at 100 keeps the numbers three digits wide, so text order equals numeric order.
    // With Zeta.ts there are 100 names; the 80 kept are Zeta.ts and alpha100 to alpha178, although
    // Zeta.ts was added last.
    for (int i = 0; i < 99; ++i) {
        many.openFiles.push_back("dir/alpha" + std::to_string(100 + i) + ".ts");
    }
    many.openFiles.push_back("Zeta.ts");
    auto const hints = many.speechHints();
    ASSERT_EQ(hints.size(), 80u);
    EXPECT_EQ(hints.front(), "Zeta.ts");
    EXPECT_EQ(hints.back(), "alpha178.ts");
}

std::string repeated(std::string const& piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Inputs exceed their limits so that each cut is visible, mostly by a single item or character.
// Lists keep their first entries: of f0 to f24, f19 is the last one left.
TEST(DeveloperCloudContextCopy, LimitsCountsAndCutsByCharacter)
{
    Snapshot snapshot;
    for (int i = 0; i < 25; ++i) {
        snapshot.openFiles.push_back(std::string("f").append(std::to_string(i)));
    }
    for (int i = 0; i < 51; ++i) {
        snapshot.symbols.push_back({ std::string("s").append(std::to_string(i)), repeated("k", 41), "" });
    }
    for (int i = 0; i < 11; ++i) {
        snapshot.diagnostics.push_back(repeated("d", 1000));
    }
    snapshot.activeFile = repeated("é", 241); // two bytes each: a byte cut would split one
    snapshot.gitBranch = repeated("\U0001F600", 161);
    // A letter and a combining accent count as one character. Cutting at 80 code points would
    // leave 40 accented letters instead of 80.
    snapshot.language = repeated("e\u0301", 81);
    // Selection and workspace root are filled in so that their absence from the encoded copy
    // proves they were left out, not merely unset.
    snapshot.selection = "secret selection";
    snapshot.workspaceRoot = "/w";
    snapshot.terminal = Snapshot::Terminal { repeated("t", 90), std::nullopt };

    DeveloperCloudContext const copy(snapshot);
    EXPECT_EQ(copy.openFiles.size(), 20u);
    EXPECT_EQ(copy.openFiles.back(), "f19");
    EXPECT_EQ(copy.symbols.size(), 50u);
    EXPECT_EQ(copy.symbols.front().kind, repeated("k", 40));
    ASSERT_EQ(copy.diagnostics.size(), 10u);
    EXPECT_EQ(copy.diagnostics.front(), repeated("d", 300));
    EXPECT_EQ(copy.activeFile, repeated("é", 240));
    EXPECT_EQ(copy.gitBranch, repeated("\U0001F600", 160));
    EXPECT_EQ(copy.language, repeated("e\u0301", 80));
    EXPECT_EQ(copy.terminal, (DeveloperCloudContext::Terminal { repeated("t", 80), std::nullopt }));

    auto const encoded = json(copy);
    EXPECT_FALSE(encoded.contains("selection"));
    EXPECT_FALSE(encoded.contains("workspaceRoot"));
    EXPECT_FALSE(encoded.contains("createdAt"));
    // The terminal's missing cwd is omitted from the JSON, not written as null.
    EXPECT_EQ(encoded.at("terminal"), json({ { "name", repeated("t", 80) } }));

    // Twenty equal entries sit exactly on the limit: none is cut, and duplicates are not merged.
    Snapshot twenty;
    twenty.openFiles.assign(20, "x");
    EXPECT_EQ(DeveloperCloudContext(twenty).openFiles.size(), 20u);
}

// Unset optional fields vanish from the JSON, while the three lists remain as empty arrays.
TEST(DeveloperCloudContextCopy, EmptySnapshotKeepsOnlyTheLists)
{
    EXPECT_EQ(json(DeveloperCloudContext(Snapshot {})),
        json({ { "openFiles", json::array() }, { "symbols", json::array() }, { "diagnostics", json::array() } }));
}

// One row of the reference table: the snapshot and instruction go in, and text and ambiguities are
// what must come out. An ambiguous reference leaves its words in text untouched.
struct ReferenceCase {
    char const* name;
    Snapshot snapshot;
    std::string instruction;
    std::string text;
    std::vector<std::string> ambiguities;
};

Snapshot withFiles(std::vector<std::string> files, std::optional<std::string> active = std::nullopt)
{
    Snapshot snapshot;
    snapshot.openFiles = std::move(files);
    snapshot.activeFile = std::move(active);
    return snapshot;
}

// Without an active file, a symbol whose own file is empty has no path to point to and stays
// unresolved.
Snapshot withSymbols(std::vector<Snapshot::Symbol> symbols, std::optional<std::string> active = std::nullopt)
{
    Snapshot snapshot;
    snapshot.symbols = std::move(symbols);
    snapshot.activeFile = std::move(active);
    return snapshot;
}

// A reference is replaced when exactly one target fits. With several, the words stay and one
// sorted line lists the candidates, so lib/app.ts precedes src/app.ts whatever order they were
// opened in. A file that is both active and open counts once.
TEST(DeveloperContextReferences, FilesAndSymbols)
{
    // Some rows guard the edges of a match. The "at" inside "chat" is no trigger. In "valid? puis"
    // the question mark and the space are both non-word characters, so there is no boundary after
    // the name, while "valid?x" has one. The "$1" and backslash in a path must come out literally,
    // not as replacement syntax.
    std::vector<ReferenceCase> const cases {
        { "spoken file name", withFiles({ "src/app.ts" }), "explique arobase app point ts", "explique @src/app.ts",
            {} },
        { "written file name in any case", withFiles({ "src/app.ts" }), "explique at App.ts", "explique @src/app.ts",
            {} },
        { "no word boundary before the trigger", withFiles({ "src/app.ts" }), "explique chat app.ts",
            "explique chat app.ts", {} },
        { "same name in two folders", withFiles({ "src/app.ts", "lib/app.ts" }), "explique at app.ts",
            "explique at app.ts", { "@app.ts: lib/app.ts, src/app.ts" } },
        { "longer name first", withFiles({ "app.ts", "x/app.test.ts" }), "at app point test point ts et at app.ts",
            "@x/app.test.ts et @app.ts", {} },
        { "every occurrence", withFiles({ "src/app.ts" }), "compare at app.ts avec arobase app point ts",
            "compare @src/app.ts avec @src/app.ts", {} },
        { "underscore and hyphen spoken as spaces", withFiles({ "docs/my_file-name.md" }),
            "lis at my file name point md", "lis @docs/my_file-name.md", {} },
        { "a dot-file spoken with one space", withFiles({ "app/.env" }), "ouvre at point env", "ouvre @app/.env", {} },
        { "path with template characters", withFiles({ "$1/a\\b.ts" }), "at a\\b.ts", "@$1/a\\b.ts", {} },
        { "active file and an open duplicate", withFiles({ "src/app.ts" }, "src/app.ts"), "at app.ts", "@src/app.ts",
            {} },
        { "symbol in the active file", withSymbols({ { "parseConfig", "function", "" } }, "src/config.ts"),
            "renomme symbole parseconfig", "renomme @src/config.ts#parseConfig", {} },
        { "symbol without any file", withSymbols({ { "parseConfig", "function", "" } }), "symbol parseConfig",
            "symbol parseConfig", {} },
        { "symbol in two files",
            withSymbols({ { "parseConfig", "function", "b.ts" }, { "parseConfig", "function", "a.ts" } }),
            "symbol parseConfig", "symbol parseConfig",
            { "symbol parseConfig: @a.ts#parseConfig, @b.ts#parseConfig" } },
        { "names differing by case in one file",
            withSymbols({ { "parseConfig", "function", "a.ts" }, { "ParseConfig", "class", "a.ts" } }),
            "symbol parseconfig", "symbol parseconfig",
            { "symbol parseConfig: @a.ts#ParseConfig, @a.ts#parseConfig" } },
        { "name ending in punctuation needs a word character after it",
            withSymbols({ { "valid?", "function", "v.rb" } }), "symbol valid? puis symbol valid?x",
            "symbol valid? puis @v.rb#valid?x", {} },
        { "mixed ambiguities sorted",
            [] {
                // Built in a lambda called on the spot because this row needs open files and
                // symbols together, which neither helper provides.
                auto snapshot = withFiles({ "a/z.ts", "b/z.ts" });
                snapshot.symbols = { { "run", "f", "a.ts" }, { "run", "f", "b.ts" } };
                return snapshot;
            }(),
            "at z.ts symbol run", "at z.ts symbol run",
            { "@z.ts: a/z.ts, b/z.ts", "symbol run: @a.ts#run, @b.ts#run" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const resolved = c.snapshot.resolveSpokenReferences(c.instruction);
        EXPECT_EQ(resolved.text, c.text);
        EXPECT_EQ(resolved.ambiguities, c.ambiguities);
    }
}

} // namespace
} // namespace lumora
