/*
 * Runs the whole Mandarin pipeline, from sentence to phonetic symbols, over the dictionary, the
 * HMM and a designed polyphone model. One test compares it with a second derivation assembled
 * here, which walks each sentence twice: first to gather the runs no dictionary phrase covers,
 * then, once a Python script has cut them into words, to write the phonemes. The other tests use
 * results written out by hand and a model whose calls fail. The second derivation shares the
 * number normalizer, syllable parser, erhua, sandhi and symbol map with the pipeline, so an error
 * in those would show in the hand-written rows, not in the comparison.
 */
#include "engine/tts/mandarin/MandarinG2P.hpp"

#include "CapturedOutput.hpp"
#include "MandarinTestData.hpp"
#include "engine/tts/mandarin/MandarinToneSandhi.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace velquor {
namespace {

using test::MandarinTestData;

// Blocks until the asynchronous call has finished, so tests can compare plain strings.
std::string endToEnd(MandarinG2P const& g2p, std::string text)
{
    return lumora::syncWait(g2p.phonemize(std::move(text)));
}

// What the pipeline should give, built from other pieces: the full-width table, the longest dictionary words, the
// leftover runs as the tests' Python decoder cuts them, each polyphone as the designed model scores it (its j-th
// candidate -j, plus 100 for the label raised by the next character), then erhua, sandhi and the map.
class ExpectedPhonemes {
public:
    // Takes every sentence up front so that the script runs once for all of them. A later of() on
    // another sentence throws from cuts_.at when it meets a run that was not gathered here.
    explicit ExpectedPhonemes(std::vector<std::string> const& sentences)
        : data_(MandarinTestData::shared())
        , catalog_(MandarinPolyphoneCatalog::load(data_.g2pwFolder() / "POLYPHONIC_CHARS.txt"))
        , context_(nlohmann::json::parse(std::ifstream(data_.g2pwFolder() / "design.json"))["next"]
                       .get<std::map<std::string, std::string>>())
    {
        std::vector<std::string> runs;
        for (auto const& sentence : sentences)
            walk(normalized(MandarinNumberNormalizer::normalize(sentence)), &runs, nullptr);
        lumora::test::TemporaryFolder work;
        {
            // The inner scope closes the stream, so all runs are on disk before the script reads
            // them.
            std::ofstream out(work.path() / "runs.txt", std::ios::binary);
            for (auto const& run : runs)
                out << run << '\n';
        }
        MandarinTestData::run("/usr/bin/python3 " + MandarinTestData::script("make_jieba_tables.py") + " --reference '"
            + data_.jiebaFolder().string() + "' '" + (work.path() / "runs.txt").string() + "' '"
            + (work.path() / "cut.txt").string() + "'");
        std::ifstream in(work.path() / "cut.txt", std::ios::binary);
        // Each output line is a JSON object holding a run and its words. Keying by the run's text
        // lets the second walk find them again wherever the run occurs.
        for (std::string line; std::getline(in, line);) {
            auto const cut = nlohmann::json::parse(line);
            cuts_[cut["run"].get<std::string>()] = cut["converted"].get<std::vector<std::string>>();
        }
    }

    std::string of(std::string const& sentence) const
    {
        std::string out;
        walk(normalized(MandarinNumberNormalizer::normalize(sentence)), nullptr, &out);
        return out;
    }

private:
    static std::string normalized(std::string const& text)
    {
        static std::map<std::string, std::string> const table = { { "，", "," }, { "、", "," }, { "。", "." },
            { "！", "!" }, { "？", "?" }, { "；", ";" }, { "：", ":" }, { "（", "(" }, { "）", ")" }, { "／", "/" },
            { "「", "“" }, { "『", "“" }, { "」", "”" }, { "』", "”" } };
        std::string out;
        lumora::text::CharacterView const chars(text);
        // Whitespace is dropped at the start and reduced to one space elsewhere; a space left at
        // the end is trimmed after the loop.
        for (std::size_t i = 0; i < chars.count(); ++i) {
            std::string const c(chars[i]);
            if (table.contains(c))
                out += table.at(c);
            else if (lumora::text::isWhitespace(c))
                out += (out.empty() || out.back() == ' ') ? "" : " ";
            else
                out += c;
        }
        return lumora::text::trimmingWhitespaceAndNewlines(out);
    }

    // Collects the leftover runs, or writes the phonemes once the runs are cut.
    void walk(std::string const& text, std::vector<std::string>* runs, std::string* out) const
    {
        lumora::text::CharacterView const chars(text);
        auto const& dict = *data_.dict();
        // Syllables collected across word borders, so that erhua and sandhi also act between
        // neighbouring words.
        std::vector<MandarinPinyinNormalizer::Syllable> pending;
        auto const flush = [&] {
            MandarinErhua::merge(pending);
            MandarinToneSandhi::apply(pending);
            for (auto const& s : pending)
                *out += MandarinBopomofoMap::encode(s.base, s.tone, s.erhua).value_or("");
            pending.clear();
        };
        // A piece of text first writes out the waiting syllables, which keeps the order and stops
        // sandhi from crossing it.
        auto const text_ = [&](std::string const& piece) {
            flush();
            *out += piece;
        };
        auto const word = [&](std::vector<std::string> const& readings) {
            for (auto const& r : readings)
                pending.push_back(MandarinPinyinNormalizer::normalize(r));
        };
        std::size_t runStart = 0;
        bool inRun = false;
        auto const endRun = [&](std::size_t end) {
            if (!inRun)
                return;
            inRun = false;
            // The decoder counts scalars: a character of several scalars goes as one it does not know.
            std::string run;
            // One scalar per character keeps the run as long as the stretch it stands for, so word
            // lengths in the cut can be used as offsets into `chars`.
            for (auto at = runStart; at < end; ++at) {
                auto const scalars = lumora::text::unicodeScalars(chars[at]);
                run += scalars.size() == 1 ? std::string(chars[at]) : std::string("\uE000");
            }
            if (runs) {
                runs->push_back(run);
                return;
            }
            // Words are taken by length and read from the sentence itself, since the run may hold
            // placeholders and the script returns converted text.
            auto at = runStart;
            for (auto const& w : cuts_.at(run)) {
                auto const k = lumora::text::unicodeScalars(w).size();
                auto const original = lumora::text::nfc(chars.slice(at, at + k));
                if (k >= 2 && dict.phrases().contains(original)) {
                    word(dict.phrases().at(original));
                } else {
                    for (std::size_t j = 0; j < k; ++j)
                        character(chars, at + j, text_, word);
                }
                at += k;
            }
        };
        // At least 2, the shortest phrase looked up.
        auto const window = static_cast<std::size_t>(std::max<std::int64_t>(dict.maxPhraseCharCount(), 2));
        for (std::size_t i = 0; i < chars.count();) {
            std::string const c(chars[i]);
            std::size_t m = 0;
            // Punctuation and ASCII end a run and are copied as they are. A first byte below 0x80
            // means ASCII, as multi-byte UTF-8 sequences begin higher.
            if (MandarinBopomofoMap::allowedPunctuation().contains(c) || static_cast<unsigned char>(c[0]) < 0x80) {
                endRun(i);
                if (out)
                    text_(c);
                ++i;
                continue;
            }
            // Tries the longest slice first. With 3 characters left and a window of 5 it tests 3,
            // then 2; if neither is a phrase, m ends at 1 and the character joins the leftover
            // run.
            for (m = std::min(chars.count() - i, window); m >= 2; --m) {
                if (dict.phrases().contains(lumora::text::nfc(chars.slice(i, i + m))))
                    break;
            }
            if (m >= 2) {
                endRun(i);
                if (out)
                    word(dict.phrases().at(lumora::text::nfc(chars.slice(i, i + m))));
                i += m;
                continue;
            }
            if (!inRun)
                runStart = i;
            inRun = true;
            ++i;
        }
        // A run that reaches the end of the text has no later character to close it.
        endRun(chars.count());
        if (out)
            flush();
    }

    // Writes a single character: as itself without a reading, with its first dictionary reading
    // when there is no choice to make, or with the label the designed model would score highest.
    template <typename Text, typename Word>
    void character(lumora::text::CharacterView const& chars, std::size_t at, Text const& text, Word const& word) const
    {
        std::string const c(chars[at]);
        auto const found = data_.dict()->singles().find(static_cast<std::uint32_t>(lumora::text::unicodeScalars(c)[0]));
        if (found == data_.dict()->singles().end() || found->second.empty())
            return text(c);
        auto const* candidates = found->second.size() >= 2 ? catalog_.candidates(c) : nullptr;
        // The limit of 510 is what a window of 512 holds beside its two special tokens; `at`
        // counts from the start of the sentence. Characters past it take the first reading.
        if (candidates == nullptr || at >= 510)
            return word({ found->second.front() });
        std::string const next = at + 1 < chars.count() ? std::string(chars[at + 1]) : std::string();
        std::int64_t best = -1;
        double bestScore = -1e9;
        // With three candidates where the next character raises the third, the scores are 0, -1
        // and 98, so the third wins. Without a raised label the first wins with 0.
        for (std::size_t j = 0; j < candidates->size(); ++j) {
            auto const label = catalog_.labels()[static_cast<std::size_t>((*candidates)[j])];
            auto const score
                = -static_cast<double>(j) + (context_.contains(next) && context_.at(next) == label ? 100 : 0);
            if (score > bestScore) {
                best = (*candidates)[j];
                bestScore = score;
            }
        }
        // Goes out as text, so a reading picked by the model is neither changed by sandhi nor seen
        // by its neighbours.
        text(MandarinPolyphoneCatalog::toneDigitForm(catalog_.labels()[static_cast<std::size_t>(best)]));
    }

    // Must stay the first member: members are initialized in declaration order, and the catalog
    // and context are read from its folder.
    MandarinTestData const& data_;
    MandarinPolyphoneCatalog catalog_;
    // Maps a following character to the label it raises.
    std::map<std::string, std::string> context_;
    std::map<std::string, std::vector<std::string>> cuts_;
};

TEST(MandarinG2PEndToEnd, FixtureSentencesOverTheRealDataAndTheDesignedModel)
{
    auto const& data = MandarinTestData::shared();
    MandarinG2P const g2p(data.dict(), data.hmm(), data.g2pw());
    auto const sentences = MandarinTestData::sentences();
    // Built once before the loop, because its constructor starts the Python process.
    ExpectedPhonemes const expected(sentences);
    for (auto const& sentence : sentences)
        EXPECT_EQ(endToEnd(g2p, sentence), expected.of(sentence)) << sentence;
}

TEST(MandarinG2PEndToEnd, HandCheckedSentences)
{
    auto const& data = MandarinTestData::shared();
    MandarinG2P g2p(data.dict(), data.hmm(), data.g2pw());
    g2p.setCustomLexicon(
        std::make_shared<MandarinCustomLexicon const>(MandarinCustomLexicon::parse("奥利奥 ao4 li4 ao4\n")));
    struct Row {
        char const* name;
        std::string text;
        std::string expected;
    };
    // In 你好 the readings ni3 hao3 become tones 2 and 3. In 一天 the yi1 turns to tone 4 before a
    // first tone, while in 一会儿 it turns to tone 2 before a fourth. The digits of the year are read
    // one by one, those of month and day as numbers.
    std::vector<Row> const rows = {
        { "the model reads 行 before 长 as háng", "行长来了。", "ㄏㄤ2ㄔㄤ2ㄌㄞ2ㄌㄜ5." },
        { "the model reads 行 before 人 as xíng, not the first reading", "行人", "ㄒ应2ㄖㄣ2" },
        { "the model reads 银行 as háng by the character after it", "银行工作。", "阴2ㄏㄤ2ㄍ中1ㄗ我4." },
        { "a dictionary word and third-tone sandhi", "你好。", "ㄋㄧ2ㄏㄠ3." },
        { "一 before a first tone", "一天", "ㄧ4ㄊ言1" },
        { "不 before a fourth tone, and 儿 merged", "不用一会儿。", "ㄅㄨ2用4ㄧ2ㄏ为ㄦ4." },
        { "a date: 二 stays a syllable", "2024年3月5日", "ㄦ4ㄌ应2ㄦ4ㄙㄭ4ㄋ言2ㄙㄢ1月4ㄨ3ㄖ十4" },
        { "十二", "十二", "ㄕ十2ㄦ4" },
        { "a lexicon entry joins the syllables around it", "我爱奥利奥。", "我3ㄞ4ㄠ4ㄌㄧ4ㄠ4." },
        { "a lexicon entry before a dictionary word", "奥利奥中国", "ㄠ4ㄌㄧ4ㄠ4ㄓ中1ㄍ我2" },
    };
    for (auto const& row : rows)
        EXPECT_EQ(endToEnd(g2p, row.text), row.expected) << row.name << ": " << row.text;
}

// A model without "logits" fails each call; the pipeline warns and reads every polyphone with its first reading.
TEST(MandarinG2PEndToEnd, AModelWithoutLogitsFallsBackToTheDictionary)
{
    auto const& data = MandarinTestData::shared();
    MandarinG2P const broken(data.dict(), data.hmm(), data.g2pw("no_logits"));
    // Without a model, polyphones take their dictionary reading, which is the result the failing
    // model must fall back to.
    MandarinG2P const without(data.dict(), data.hmm(), nullptr);
    // Must be in place before the first call, since the warning is written while the sentence is
    // processed.
    test::CapturedOutput errors(STDERR_FILENO);
    EXPECT_EQ(endToEnd(broken, "行人来了。"), endToEnd(without, "行人来了。"));
    EXPECT_NE(errors.text().find("g2pW disambiguation failed (g2pW model output 'logits' is missing) \u2014 falling "
                                 "back to dict pick"),
        std::string::npos);
}

} // namespace
} // namespace velquor
