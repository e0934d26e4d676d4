/*
 * Builds, once per process, the dictionaries, segmentation tables and polyphone model that
 * Mandarin tests load, by running Python scripts that write into a temporary folder. The
 * constructor's steps feed one another: the pinyin dictionary is converted and loaded first, the
 * polyphone list is derived from it and the fixture sentences, and the model script then reads
 * that list. The loaded tables are shared through const pointers, while g2pw() loads a new model
 * object on each call. A script that fails makes the constructor throw, so a half-built set is not
 * handed out.
 */
#pragma once

#include "engine/tts/mandarin/MandarinBopomofoMap.hpp"
#include "engine/tts/mandarin/MandarinG2pwModel.hpp"
#include "engine/tts/mandarin/MandarinJiebaHmm.hpp"
#include "engine/tts/mandarin/MandarinNumberNormalizer.hpp"
#include "engine/tts/mandarin/MandarinPinyinDict.hpp"
#include "engine/tts/mandarin/MandarinPinyinNormalizer.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The Mandarin front end's real data, made once per test process: the pinyin package's dictionaries converted by
// make_pinyin_dict.py, python3-jieba's tables by make_jieba_tables.py, and the designed polyphone model of
// make_g2pw_model.py over the fixture's polyphonic characters (labels in the voice's symbols, tone as a mark).
class MandarinTestData {
public:
    static MandarinTestData const& shared()
    {
        // A function-local static is initialised at the first call and is thread-safe. If the
        // constructor throws, it stays uninitialised and the next call runs the scripts again.
        static MandarinTestData const data;
        return data;
    }

    static std::filesystem::path pinyinSource()
    {
        return std::filesystem::path(LUMORA_MODEL_WEIGHTS) / "pinyin-4.0.0.js";
    }

    static std::vector<std::string> sentences()
    {
        std::ifstream in(sentencesFile(), std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty())
                out.push_back(line);
        }
        return out;
    }

    static void run(std::string const& command)
    {
        // Any non-zero status counts as failure, and the message carries the whole command so it
        // can be run by hand.
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }

    static std::string script(std::string const& name)
    {
        // The single quotes are part of the result, so it can be joined straight into a shell
        // command and a path with spaces stays one argument.
        return "'" + (lumora::test::sourceTree() / "tests/engine" / name).string() + "'";
    }

    std::filesystem::path dictFolder() const { return folder_.path() / "dict"; }
    std::filesystem::path jiebaFolder() const { return folder_.path() / "jieba"; }
    // vocab.txt, POLYPHONIC_CHARS.txt, g2pw.mlmodelc, design.json; the variants in sub-folders.
    std::filesystem::path g2pwFolder() const { return folder_.path() / "g2pw"; }

    // "char<TAB>label..." per polyphonic character of the fixture, the input of make_g2pw_model.py.
    std::filesystem::path polyphones() const { return folder_.path() / "polyphones.tsv"; }
    static std::filesystem::path sentencesFile()
    {
        return lumora::test::sourceTree() / "tests/fixtures/mandarin/sentences.txt";
    }

    std::shared_ptr<MandarinPinyinDict const> const& dict() const { return dict_; }
    std::shared_ptr<MandarinJiebaHmm const> const& hmm() const { return hmm_; }

    std::shared_ptr<MandarinG2pwModel const> g2pw(std::string const& variant = {}) const
    {
        // The variant selects only the compiled model; the vocabulary and the polyphone catalog
        // come from the top folder for each variant.
        auto const folder = variant.empty() ? g2pwFolder() : g2pwFolder() / variant;
        return std::make_shared<MandarinG2pwModel const>(lumora::coreml::MLModel::load(folder / "g2pw.mlmodelc"),
            MandarinBertTokenizer::load(g2pwFolder() / "vocab.txt"),
            MandarinPolyphoneCatalog::load(g2pwFolder() / "POLYPHONIC_CHARS.txt"));
    }

    // A reading in the voice's symbols with its tone as a mark (ㄏㄤˊ), or empty when the map cannot write it.
    static std::string label(std::string const& reading)
    {
        auto const syllable = MandarinPinyinNormalizer::normalize(reading);
        auto symbols = MandarinBopomofoMap::encode(syllable.base, syllable.tone, false);
        // This check also guards the two steps below: back() needs a non-empty string, and only
        // '1' to '5' give a valid index into the five marks.
        if (!symbols || symbols->empty() || symbols->back() < '1' || symbols->back() > '5')
            return {};
        // The first tone has no mark: a final '1' gives index 0 and the empty string, '2' gives
        // index 1 (ˊ), and '5' gives index 4 (˙).
        static char const* const marks[] = { "", "\u02CA", "\u02C7", "\u02CB", "\u02D9" };
        auto const tone = symbols->back() - '1';
        symbols->pop_back();
        return *symbols + marks[tone];
    }

private:
    MandarinTestData()
        : folder_("mandarin-data")
    {
        run("/usr/bin/python3 " + script("make_pinyin_dict.py") + " '" + pinyinSource().string() + "' '"
            + dictFolder().string() + "'");
        run("/usr/bin/python3 " + script("make_jieba_tables.py") + " '" + jiebaFolder().string() + "'");
        // dict_ must be set before writePolyphones runs, because that method looks up each
        // character's readings in it.
        dict_ = std::make_shared<MandarinPinyinDict const>(
            MandarinPinyinDict::load(dictFolder() / "pinyin_single.bin", dictFolder() / "pinyin_phrases.bin"));
        hmm_ = std::make_shared<MandarinJiebaHmm const>(MandarinJiebaHmmTables::load(jiebaFolder()));
        writePolyphones(polyphones());
        run("/usr/bin/python3 " + script("make_g2pw_model.py") + " '" + g2pwFolder().string() + "' '"
            + polyphones().string() + "' '" + sentencesFile().string() + "'");
    }

    // Every character of the fixture, as written and with its numbers spelled out, that has two readings or more.
    void writePolyphones(std::filesystem::path const& file) const
    {
        std::set<std::string> seen;
        std::ofstream out(file, std::ios::binary);
        for (auto const& sentence : sentences()) {
            for (auto const& text : { sentence, MandarinNumberNormalizer::normalize(sentence) }) {
                lumora::text::CharacterView const chars(text);
                for (std::size_t i = 0; i < chars.count(); ++i) {
                    std::string const c(chars[i]);
                    // A character may consist of several scalars; the dictionary is keyed by one,
                    // so only the first is looked up.
                    auto const found
                        = dict_->singles().find(static_cast<std::uint32_t>(lumora::text::unicodeScalars(c).front()));
                    // The insert comes last, so a character is marked as seen only once it has
                    // qualified, and its second appearance fails the insert and writes no second
                    // line.
                    if (found == dict_->singles().end() || found->second.size() < 2 || !seen.insert(c).second)
                        continue;
                    std::string line = c;
                    // Different readings can map to the same label or to none, so a line can hold
                    // fewer labels than the character has readings.
                    std::set<std::string> labels;
                    for (auto const& reading : found->second) {
                        if (auto l = label(reading); !l.empty() && labels.insert(l).second)
                            line += "\t" + l;
                    }
                    out << line << '\n';
                }
            }
        }
    }

    // Declared first, so the folder exists before the constructor body writes into it and outlives
    // the tables below.
    lumora::test::TemporaryFolder folder_;
    std::shared_ptr<MandarinPinyinDict const> dict_;
    std::shared_ptr<MandarinJiebaHmm const> hmm_;
};

} // namespace velquor::test
