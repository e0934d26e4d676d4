// Thousands of ordinary sentences, as a person writes them and as a recogniser writes them (lower case, no
// punctuation), through the whole clean-up of a dictation: none may change beyond its case and spacing. The
// corpus is in tests/fixtures/spoken-prose, with where it comes from; the few sentences that still change are
// listed there beside the reason.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"
#include "text/DictationCorrections.hpp"
#include "text/ScriptMismatchGuard.hpp"

namespace lumora {
namespace {

std::string const corpusFolder = LUMORA_PROSE_CORPUS;

std::vector<std::string> lines(std::string const& name)
{
    std::ifstream file(corpusFolder + "/" + name);
    EXPECT_TRUE(file) << name;
    std::vector<std::string> result;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && !line.starts_with("#")) {
            result.push_back(line);
        }
    }
    return result;
}

// Lower case and no punctuation; apostrophes and hyphens inside a word stay, as a recogniser writes them.
std::string recogniserStyle(std::string_view sentence)
{
    auto const lowered = text::lowercased(sentence);
    text::CharacterView const characters(lowered);
    std::string result;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        bool const inner = (character == "'" || character == "\u2019" || character == "-") && i > 0
            && i + 1 < characters.count() && text::isLetter(characters[i - 1]) && text::isLetter(characters[i + 1]);
        if (inner || text::isWordCharacter(character) || character == "%" || character == "€" || character == "$") {
            result += character;
        } else if (!result.empty() && result.back() != ' ') {
            result += ' ';
        }
    }
    return text::trimmingWhitespaceAndNewlines(result);
}

// What the comparison forgives: case, and the spacing around punctuation and between words.
std::string comparable(std::string_view text)
{
    auto const lowered = text::lowercased(text);
    std::string result;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        auto const c = lowered[i];
        bool const blank = c == ' ' || c == '\t' || lowered.compare(i, 2, "\u00A0") == 0;
        if (!blank) {
            if (std::string_view(",.;:!?").find(c) != std::string_view::npos && !result.empty()
                && result.back() == ' ') {
                result.pop_back();
            }
            result += c;
        } else if (!result.empty() && result.back() != ' ') {
            result += ' ';
        }
        i += lowered.compare(i, 2, "\u00A0") == 0 ? 1 : 0;
    }
    return text::trimmingWhitespaceAndNewlines(result);
}

struct Setting {
    std::map<std::string, std::string> aliases;
    std::vector<Snippet> snippets;
};

// Two hundred aliases and twenty snippets of the kind a person keeps: names and terms of their trade, none of
// them an everyday word.
Setting busySetting()
{
    Setting setting;
    static char const* const stems[]
        = { "orvalin", "kestrel", "zephyra", "quillon", "brantis", "velmora", "taskeo", "norvik", "lumetra", "cadrix" };
    static char const* const suffixes[] = { "", " cloud", " hub", " desk", " sync", " lab", " one", " pro", " core",
        " flow", " base", " mail", " pay", " docs", " chat", " link", " view", " box", " net", " go" };
    for (auto const* stem : stems) {
        for (auto const* suffix : suffixes) {
            std::string spoken = std::string(stem) + suffix;
            std::string term = spoken;
            term[0] = static_cast<char>(term[0] - 'a' + 'A');
            setting.aliases.emplace(spoken, term);
        }
    }
    for (int i = 0; i < 20; ++i) {
        setting.snippets.push_back(
            { UUID {}, "ma signature " + std::to_string(i), "Jean Dupont " + std::to_string(i) });
    }
    return setting;
}

std::string dictatedProse(std::string const& text, std::string const& language, Setting const& setting)
{
    if (ScriptMismatchGuard::isForeignScriptTranscript(text, language)) {
        return {};
    }
    auto const filtered = ScriptMismatchGuard::removingForeignScriptRuns(text, language);
    return applyDictationCorrections(filtered, true, setting.aliases, setting.snippets, language).text;
}

// The listed exceptions: the sentence, a tab, and why it still changes.
std::set<std::string> exceptions(std::string const& name)
{
    std::set<std::string> result;
    for (auto const& line : lines(name)) {
        auto const tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << "an exception without its reason: " << line;
        result.insert(line.substr(0, tab));
    }
    return result;
}

void expectProseStays(std::string const& language, std::vector<std::string> const& files)
{
    std::vector<std::string> sentences;
    for (auto const& file : files) {
        auto const more = lines(file);
        sentences.insert(sentences.end(), more.begin(), more.end());
    }
    ASSERT_GE(sentences.size(), 2000U);
    auto const known = exceptions("exceptions-" + language.substr(0, 2) + ".txt");
    Setting const plain;
    Setting const busy = busySetting();
    std::set<std::string> changed;
    std::size_t failures = 0;
    for (auto const& written : sentences) {
        for (auto const& form : { written, recogniserStyle(written) }) {
            for (auto const* setting : { &plain, &busy }) {
                auto const result = dictatedProse(form, language, *setting);
                if (comparable(result) == comparable(form)) {
                    continue;
                }
                changed.insert(form);
                if (!known.contains(form) && failures++ < 50) {
                    ADD_FAILURE() << "«" << form << "» became «" << result << "»";
                }
            }
        }
    }
    for (auto const& exception : known) {
        EXPECT_TRUE(changed.contains(exception)) << "listed as an exception but now stays: " << exception;
    }
    EXPECT_LE(known.size() * 100, sentences.size() * 2) << "more than 1% of the corpus are exceptions";
    EXPECT_EQ(failures, 0U);
}

TEST(DictationProseCorpus, FrenchProseStays) { expectProseStays("fr-FR", { "fr.txt", "hand-fr.txt" }); }

TEST(DictationProseCorpus, EnglishProseStays) { expectProseStays("en-US", { "en.txt", "hand-en.txt" }); }

} // namespace
} // namespace lumora
