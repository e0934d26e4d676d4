/*
 * Reads the program's C++ sources as text and checks that each catalog key found in them has a
 * French and an English entry in resources/i18n-keys.json. The text is cut into string literals,
 * collect() sorts those shaped like keys or key prefixes into a KeyUses, and prefixCompletions()
 * turns each known prefix into whole keys before the catalog is consulted. The table-driven cases
 * run the same collect() over small samples, so the extraction is also checked apart from the real
 * tree. A new prefix in the sources needs its own entry in prefixCompletions(), or the scan fails
 * and names the file.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "insertion/TextCommand.hpp"
#include "meetings/Meeting.hpp"
#include "meetings/MeetingAudioRetention.hpp"
#include "support/SourceTree.hpp"
#include "ui/pages/OnboardingStep.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/pages/team/TeamPage.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The string literals of a C++ source, comments and character literals skipped; a raw string is one literal.
std::vector<std::string> stringLiterals(std::string const& source)
{
    std::vector<std::string> literals;
    std::size_t i = 0;
    // Reads outside the source give '\0'. At i = 0, i - 1 wraps round to the largest size_t, which
    // is out of range too, so a quote that opens the source needs no check of its own.
    auto const at = [&](std::size_t index) { return index < source.size() ? source[index] : '\0'; };
    while (i < source.size()) {
        char const c = source[i];
        if (c == '/' && at(i + 1) == '/') {
            // A comment on the last line may have no newline after it: find() then gives npos,
            // which ends the loop.
            i = source.find('\n', i);
        } else if (c == '/' && at(i + 1) == '*') {
            i = source.find("*/", i + 2);
            i = i == std::string::npos ? i : i + 2;
        } else if (c == 'R' && at(i + 1) == '"') {
            auto const open = source.find('(', i + 2);
            // The closing mark repeats the delimiter found between the quote and the parenthesis:
            // R"x(menu.dictation.title)x" ends at )x", and a plain )" inside it would not end it.
            auto const close = std::string(")").append(source, i + 2, open - i - 2).append("\"");
            auto const end = source.find(close, open);
            literals.push_back(source.substr(open + 1, end - open - 1));
            i = end == std::string::npos ? end : end + close.size();
        } else if (c == '"' || (c == '\'' && !std::isalnum(static_cast<unsigned char>(at(i - 1))))) {
            // An apostrophe after a letter or digit does not get here, so the separator in 1'000
            // opens nothing. Character literals are still read to their end, because the quote in
            // '"' would otherwise open a string.
            std::string text;
            for (++i; i < source.size() && source[i] != c; ++i) {
                if (source[i] == '\\') {
                    // The backslash is kept and the character after it is taken at once, so \"
                    // does not end the literal. A literal with an escape in it therefore matches
                    // neither key shape.
                    text.push_back(source[i++]);
                }
                text.push_back(at(i));
            }
            if (c == '"') {
                literals.push_back(std::move(text));
            }
            ++i;
        } else {
            ++i;
        }
    }
    return literals;
}

// A literal is a catalog key when it is three or more dot-separated words (a letter, then letters and digits) and its
// first word is a namespace of the catalog's keys; a literal of that shape ending in "." is a key prefix, completed in
// code by a raw value. The namespaces keep out what shares the dotted shape: bundle identifiers ("com."), defaults
// keys ("lumora.", "orvalin.", "ui."), symbol names ("waveform.circle.fill") and file names.
std::string const namespaceWord = "(account|action|activity|announce|app|auth|backup|cloud|command|developer|"
                                  "diagnostics|dictation|dictionary|error|file|globeKey|history|home|insights|language|"
                                  "meetings|menu|modes|nav|note|onboarding|overlay|palette|permission|resource|"
                                  "scratchpad|settings|shortcut|snippets|state|status|styles|team|transforms|whisper)";
// Must stay below namespaceWord, which it reads while the program starts: objects at namespace
// scope are initialised in the order they are defined in a file. At least two words must follow
// the namespace, so "dictionary.toast.termAdded" fits and "backup.toast" does not.
std::regex const keyShape(namespaceWord + "(\\.[A-Za-z][A-Za-z0-9]*){2,}");
// One word after the namespace is enough here, as in "nav.section.". The final dot keeps the two
// shapes apart, so no literal matches both.
std::regex const prefixShape(namespaceWord + "(\\.[A-Za-z][A-Za-z0-9]*)+\\.");

// Each key or prefix is mapped to the first file seen using it, which serves only the failure
// messages: emplace() leaves an existing entry as it is.
struct KeyUses {
    std::map<std::string, fs::path> keys;
    std::map<std::string, fs::path> prefixes;
};

// Adds to what `uses` already holds, so one KeyUses can gather a whole tree. The whole literal has
// to match: a sentence that merely contains a key is not a use.
void collect(std::string const& source, fs::path const& file, KeyUses& uses)
{
    for (auto const& literal : stringLiterals(source)) {
        if (std::regex_match(literal, keyShape)) {
            uses.keys.emplace(literal, file);
        } else if (std::regex_match(literal, prefixShape)) {
            uses.prefixes.emplace(literal, file);
        }
    }
}

// The raw values that complete each key prefix the code builds keys from.
std::map<std::string, std::vector<std::string>> prefixCompletions()
{
    // Serves two prefixes below, so each section needs both a "nav.section." and a
    // "palette.detail." text.
    std::vector<std::string> sections;
    for (auto section : allSections()) {
        sections.emplace_back(rawValue(section));
    }
    std::vector<std::string> textCommands;
    for (auto command : allTextCommands) {
        textCommands.emplace_back(rawValue(command));
    }
    std::vector<std::string> permissions;
    for (auto permission : allMacPermissions) {
        permissions.emplace_back(rawValue(permission));
    }
    // The Transforms page describes its three built-in transforms by key.
    std::vector<std::string> builtInDetails;
    for (auto command : { TextCommand::concise, TextCommand::summarize, TextCommand::email }) {
        builtInDetails.push_back(std::string(rawValue(command)) + ".detail");
    }
    // The first run titles every step but the first, whose title is the panel's, and subtitles them all.
    std::vector<std::string> stepTexts;
    // Six steps give eleven texts: six subtitles and five titles.
    for (auto step : { OnboardingStep::promise, OnboardingStep::account, OnboardingStep::permissions,
             OnboardingStep::localModel, OnboardingStep::firstDictation, OnboardingStep::cloudOption }) {
        if (step != OnboardingStep::promise)
            stepTexts.push_back(std::string(rawValue(step)) + ".title");
        stepTexts.push_back(std::string(rawValue(step)) + ".subtitle");
    }
    std::vector<std::string> promiseBullets;
    for (auto const* bullet : { "shortcut", "insertion", "engine" }) {
        promiseBullets.push_back(std::string(bullet) + ".title");
        promiseBullets.push_back(std::string(bullet) + ".detail");
    }
    std::vector<std::string> audioDetails;
    // Each state stands for two keys, "meetings.audio." with its raw value and the same again with
    // ".detail" after it.
    for (auto state : allCases<MeetingAudioRetention::State>()) {
        audioDetails.emplace_back(rawValue(state));
        audioDetails.push_back(std::string(rawValue(state)) + ".detail");
    }
    std::vector<std::string> meetingSources;
    for (auto source : allCases<MeetingSource>()) {
        meetingSources.emplace_back(rawValue(source));
    }
    std::vector<std::string> consentBases;
    for (auto basis : allCases<RecordingConsent::Basis>()) {
        consentBases.emplace_back(rawValue(basis));
    }
    std::vector<std::string> teamCategories;
    for (auto category : { ProductPages::Team::Category::overview, ProductPages::Team::Category::resources,
             ProductPages::Team::Category::members, ProductPages::Team::Category::administration }) {
        teamCategories.emplace_back(ProductPages::Team::rawValue(category));
    }
    // The prefixes are looked up by exact match, so each must be spelled as in the sources, final
    // dot included.
    return { { "nav.section.", sections }, { "palette.detail.", sections }, { "transforms.command.", textCommands },
        { "permission.guide.pane.", permissions }, { "transforms.builtIn.", builtInDetails },
        { "onboarding.step.", stepTexts }, { "onboarding.promise.", promiseBullets },
        { "meetings.audio.", audioDetails }, { "meetings.source.", meetingSources },
        { "meetings.consent.", consentBases }, { "team.category.", teamCategories } };
}

// `name` ends the generated test's name, so it must be unique and hold only letters, digits and
// underscores. `keys` and `prefixes` are compared with what sorted maps give back, so they must be
// listed in sorted order and without repeats.
struct ExtractionCase {
    char const* name;
    char const* source;
    std::vector<std::string> keys;
    std::vector<std::string> prefixes;
};

class CatalogKeyExtraction : public testing::TestWithParam<ExtractionCase> { };

TEST_P(CatalogKeyExtraction, FindsKeysAndPrefixesOnly)
{
    auto const& c = GetParam();
    KeyUses uses;
    collect(c.source, "sample.cpp", uses);
    std::vector<std::string> keys, prefixes;
    for (auto const& [key, file] : uses.keys) {
        keys.push_back(key);
    }
    for (auto const& [prefix, file] : uses.prefixes) {
        prefixes.push_back(prefix);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(prefixes, c.prefixes);
}

// The samples are not uses themselves, since the scan below reads only src. In "notKeys" the
// literals fail for different reasons: "library.json" for its first word, "backup.toast" for being
// too short, "settings.x-y.z" for its hyphen.
INSTANTIATE_TEST_SUITE_P(Cases, CatalogKeyExtraction,
    testing::Values(ExtractionCase { "lookupAndReturnedKey",
                        R"(text("dictionary.toast.termAdded", lang); return "error.speech.unavailable";)",
                        { "dictionary.toast.termAdded", "error.speech.unavailable" }, {} },
        ExtractionCase { "prefixBuilt", R"(return "nav.section." + std::string(raw);)", {}, { "nav.section." } },
        ExtractionCase { "notKeys",
            R"(f("com.apple.mail", "lumora.backend-url", "orvalin.managed.", "ui.settings.category", "waveform.circle.fill",
                 "library.json", "backup.toast", "settings.x-y.z", "Orvalin, dictée en cours");)",
            {}, {} },
        ExtractionCase { "commentsAndCharacters",
            "// \"dictionary.toast.starred\" in a comment\n/* \"snippets.toast.added\" */ char q = '\"'; int n = "
            "1'000;\n"
            "auto k = \"snippets.toast.deletedSimple\";",
            { "snippets.toast.deletedSimple" }, {} },
        ExtractionCase { "escapesAndRawStrings",
            R"__(auto a = "say \"hi\""; auto b = R"x(menu.dictation.title)x"; auto c = "state.autoInsert.on";)__",
            { "menu.dictation.title", "state.autoInsert.on" }, {} }),
    [](auto const& info) { return info.param.name; });

TEST(CatalogKeys, ShippedCatalogHoldsEveryKeyTheSourcesUse)
{
    auto const sourceRoot = test::sourceTree();
    KeyUses uses;
    for (auto const& entry : fs::recursive_directory_iterator(sourceRoot / "src")) {
        auto const extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".hpp")) {
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            collect(text.str(), fs::relative(entry.path(), sourceRoot), uses);
        }
    }
    ASSERT_GT(uses.keys.size(), 50u) << "the scan found too few keys to be looking at the sources";

    auto const completions = prefixCompletions();
    for (auto const& [prefix, file] : uses.prefixes) {
        auto const found = completions.find(prefix);
        // Recorded without ending the test, so one run names all the prefixes that have no list.
        if (found == completions.end()) {
            ADD_FAILURE() << file << " builds keys from \"" << prefix
                          << "\": list its raw values in prefixCompletions()";
            continue;
        }
        for (auto const& raw : found->second) {
            // Completed keys join the ones written out in full and go through the same lookup. A
            // key already found as a literal keeps the file it was found in.
            uses.keys.emplace(prefix + raw, file);
        }
    }

    auto const entries = LocalizedCatalogStore::loadFirst({ sourceRoot / "resources/i18n-keys.json" });
    // Ends the test on an empty catalog, which would otherwise report each key as missing.
    ASSERT_FALSE(entries.empty());
    for (auto const& [key, file] : uses.keys) {
        auto const found = entries.find(key);
        if (found == entries.end()) {
            ADD_FAILURE() << "\"" << key << "\" (" << file.string() << ") is missing from the catalog";
            continue;
        }
        for (auto const* language : { "fr", "en" }) {
            EXPECT_TRUE(found->second.contains(language)) << "\"" << key << "\" has no \"" << language << "\" text";
        }
    }
}

} // namespace
} // namespace lumora
