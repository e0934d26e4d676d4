/*
 * Checks how Mandarin text becomes phoneme strings, using a small in-memory dictionary and a
 * scripted polyphone model, so that an expected string can be worked out by hand. A test builds a
 * MandarinG2P from smallDict(), an optional lexicon and an optional model, then runs it to the end
 * through phonemes(), or through phonemizeFailure() when an error is expected. Warnings go to
 * standard error, so that descriptor is captured before the call and read afterwards. The
 * dictionary is shared and immutable, while the lexicon can be replaced even during a call.
 */
#include "engine/tts/mandarin/MandarinG2P.hpp"

#include "CapturedOutput.hpp"
#include "MandarinTestData.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velquor {
namespace {

using G2pwLabels = std::map<std::int64_t, std::string>;

// The order of a character's readings matters: the first is used when no phrase, lexicon entry or
// label decides, so 行 gives háng, ㄏㄤ2. 空 has an empty list and is copied as written, and the yō of
// 哟 has no phoneme form, which the tests of dropped syllables rely on.
std::shared_ptr<MandarinPinyinDict const> smallDict()
{
    static auto const shared = std::make_shared<MandarinPinyinDict const>(
        MandarinPinyinDict::Phrases {
            { "你好", { "nǐ", "hǎo" } },
            { "中国", { "zhōng", "guó" } },
            { "中国人", { "zhōng", "guó", "rén" } },
        },
        MandarinPinyinDict::Singles {
            { U'你', { "nǐ" } },
            { U'好', { "hǎo", "hào" } },
            { U'行', { "háng", "xíng" } },
            { U'长', { "zhǎng", "cháng" } },
            { U'儿', { "ér" } },
            { U'哟', { "yō", "yo" } },
            { U'中', { "zhōng", "zhòng" } },
            { U'国', { "guó" } },
            { U'人', { "rén" } },
            { U'空', {} },
        });
    return shared;
}

// A polyphone model that gives `labels`, or throws, and may act while the call is under way.
class ScriptedG2pw : public MandarinG2pwModel {
public:
    // The base gets a null model and an empty catalogue, which is enough because the overridden
    // disambiguate uses neither.
    explicit ScriptedG2pw(G2pwLabels labels, std::function<void()> during = {}, bool fails = false)
        : MandarinG2pwModel(
            nullptr, MandarinBertTokenizer({ { "[PAD]", 0 }, { "[UNK]", 1 }, { "[CLS]", 2 }, { "[SEP]", 3 } }), {})
        , labels_(std::move(labels))
        , during_(std::move(during))
        , fails_(fails)
    {
    }

    // Records its arguments first, so seen_ is filled even when the call then throws. during_ runs
    // next, while the caller still waits for its labels. The co_return makes this a coroutine, so
    // the exception is handed to the task's promise.
    lumora::Task<G2pwLabels> disambiguate(
        std::vector<std::string> chars, std::vector<std::int64_t> targets) const override
    {
        seen_ = { chars, targets };
        if (during_)
            during_();
        if (fails_)
            throw std::runtime_error("designed failure");
        co_return labels_;
    }

    mutable std::pair<std::vector<std::string>, std::vector<std::int64_t>> seen_;

private:
    G2pwLabels labels_;
    std::function<void()> during_;
    bool fails_;
};

std::shared_ptr<MandarinCustomLexicon const> lexicon(std::map<std::string, std::vector<std::string>> const& entries)
{
    return std::make_shared<MandarinCustomLexicon const>(MandarinCustomLexicon(entries));
}

std::string phonemes(MandarinG2P const& g2p, std::string text)
{
    return lumora::syncWait(g2p.phonemize(std::move(text)));
}

// An exception of another type is not caught and fails the test. The bracketed text matches no
// expected message, so a call that wrongly succeeds shows up in the comparison.
std::string phonemizeFailure(MandarinG2P const& g2p, std::string text)
{
    try {
        phonemes(g2p, std::move(text));
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::inputProcessingFailed);
        return error.text();
    }
    return "(no failure)";
}

TEST(MandarinG2P, ConvertsTextAsThePipelineReadsIt)
{
    struct Row {
        char const* name;
        std::string text;
        std::string expected;
        std::map<std::string, std::vector<std::string>> lexicon = {};
        std::optional<G2pwLabels> g2pw = std::nullopt;
    };
    // Two third tones meet in 你好, so the first becomes 2: ㄋㄧ2ㄏㄠ3. The same happens to 你长 without a
    // model, but a label on index 1 takes 长 out of the segment, and 你 stays ㄋㄧ3. The lexicon's 中国人
    // has one syllable for three characters, so ㄖㄣ4 alone proves that the longest key won over
    // both 中国 and the dictionary.
    std::vector<Row> const rows = {
        { "one full-width comma", "，", "," },
        { "ASCII passes through", "Hello, world", "Hello, world" },
        { "full-width exclamation mark", "好！", "ㄏㄠ3!" },
        { "corner brackets become curly quotes", "「你」『好』", "\u201Cㄋㄧ3\u201D\u201Cㄏㄠ3\u201D" },
        { "runs of white space become one space", "  你 \t\r\n 好\n\n", "ㄋㄧ3 ㄏㄠ3" },
        { "a dictionary word and sandhi", "你好。", "ㄋㄧ2ㄏㄠ3." },
        { "a polyphone without a model takes its first reading", "行", "ㄏㄤ2" },
        { "a label replaces only its segment, out of sandhi's reach", "你长", "ㄋㄧ3ㄓㄤ3", {},
            G2pwLabels { { 1, "ㄓㄤˇ" } } },
        { "the same text without the label", "你长", "ㄋㄧ2ㄓㄤ3" },
        { "a label for a character elsewhere changes nothing", "你长", "ㄋㄧ2ㄓㄤ3", {},
            G2pwLabels { { 0, "ㄓㄤˇ" } } },
        { "a lexicon key starting with ASCII never matches", "A中", "Aㄓ中1", { { "A中", { "zhong4" } } } },
        { "a lexicon key starting with punctuation never matches", ",中", ",ㄓ中1", { { ",中", { "zhong4" } } } },
        { "the lexicon before the dictionary, longest key first", "中国人", "ㄖㄣ4",
            { { "中国", { "zhong4", "guo4" } }, { "中国人", { "ren4" } } } },
        { "a pending run keeps its place before a lexicon match", "行中国", "ㄏㄤ2ㄓ中4ㄍ我4",
            { { "中国", { "zhong4", "guo4" } } } },
        { "a lexicon key matches a canonically equivalent spelling", "\u1112\u1161\u11AB\u1100\u116E\u11A8",
            "ㄏㄢ2ㄍ我2", { { "한국", { "han2", "guo2" } } } },
        { "lexicon syllables and bopomofo stay apart", "中", "ㄓ中4ㄅㄚ1ㄓ中4",
            { { "中", { "zhong4", "@ㄅㄚ", "@1", "zhong4" } } } },
        { "儿 after a syllable is its erhua", "好儿", "ㄏㄠㄦ3" },
        { "a title bracket and an emoji are copied", "《你》😀", "《ㄋㄧ3》😀" },
        { "a rare character and one without readings are copied", "\U00020000空你", "\U00020000空ㄋㄧ3" },
        { "no Han text at all", "abc-def ghi", "abc-def ghi" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<MandarinG2pwModel const> g2pw;
        if (row.g2pw)
            g2pw = std::make_shared<ScriptedG2pw>(*row.g2pw);
        MandarinG2P g2p(smallDict(), nullptr, g2pw);
        if (!row.lexicon.empty())
            g2p.setCustomLexicon(lexicon(row.lexicon));
        test::CapturedOutput errors(STDERR_FILENO);
        EXPECT_EQ(phonemes(g2p, row.text), row.expected);
        EXPECT_EQ(errors.text(), "") << "no warning";
    }
}

TEST(MandarinG2P, RefusesTextWithoutPhonemes)
{
    MandarinG2P const g2p(smallDict(), nullptr);
    EXPECT_EQ(phonemizeFailure(g2p, ""), "MandarinG2P: (empty input)");
    EXPECT_EQ(phonemizeFailure(g2p, " \n\t\r\n\u3000"), "MandarinG2P: (empty input)");
    EXPECT_EQ(phonemizeFailure(g2p, "你\xFF好"), "MandarinG2P: (invalid UTF-8)");
    test::CapturedOutput errors(STDERR_FILENO);
    // The one syllable is dropped with a warning, and as that leaves nothing, the call fails. The
    // message quotes the text as given, spaces included.
    EXPECT_EQ(phonemizeFailure(g2p, " 哟 "), "Mandarin G2P produced no phonemes for input ' 哟 '");
    EXPECT_NE(errors.text().find("Mandarin G2P dropped untranslatable syllable 'yo1'"), std::string::npos);
}

TEST(MandarinG2P, WarnsOfWhatItDropsAndKeepsTheRest)
{
    test::CapturedOutput dropped(STDERR_FILENO);
    EXPECT_EQ(phonemes(MandarinG2P(smallDict(), nullptr), "你哟好"), "ㄋㄧ3ㄏㄠ3") << "哟 dropped, the rest kept";
    EXPECT_NE(dropped.text().find("Mandarin G2P dropped untranslatable syllable 'yo1'"), std::string::npos);

    // The label for index 0 is there to be lost: the model throws before returning it, and 行 must
    // come out with the dictionary's ㄏㄤ2.
    auto const failing = std::make_shared<ScriptedG2pw>(G2pwLabels { { 0, "ㄒ应ˊ" } }, nullptr, true);
    test::CapturedOutput failed(STDERR_FILENO);
    EXPECT_EQ(phonemes(MandarinG2P(smallDict(), nullptr, failing), "行，好"), "ㄏㄤ2,ㄏㄠ3");
    EXPECT_NE(failed.text().find("g2pW disambiguation failed (designed failure) \u2014 falling back to dict pick"),
        std::string::npos)
        << failed.text();
    // 行 and 好 have two readings each and are targets 0 and 2. The comma takes index 1, so an index
    // counts characters of the normalised text, not polyphones.
    EXPECT_EQ(failing->seen_.second, (std::vector<std::int64_t> { 0, 2 })) << "every target at once, in order";
    EXPECT_EQ(failing->seen_.first, (std::vector<std::string> { "行", ",", "好" })) << "the normalised characters";
}

TEST(MandarinG2P, EachCallKeepsTheLexiconItStartedWith)
{
    // The callback needs a converter to refer to before the model exists, so g2p is built without
    // one and assigned over later. The reference stays valid because assignment keeps the object
    // in place.
    MandarinG2P g2p(smallDict(), nullptr, nullptr);
    auto model = std::make_shared<ScriptedG2pw>(G2pwLabels {}, [&g2p] {
        g2p.setCustomLexicon(lexicon({ { "中", { "zhong4" } } }));
    });
    g2p = MandarinG2P(smallDict(), nullptr, model);
    g2p.setCustomLexicon(lexicon({ { "中", { "zhong3" } } }));
    // The lexicon answers 中, but 行 has two readings and sends the call to the model, whose
    // callback installs zhong4 midway. The call must still finish with zhong3.
    EXPECT_EQ(phonemes(g2p, "中行"), "ㄓ中3ㄏㄤ2") << "replaced while the model ran";
    EXPECT_EQ(phonemes(g2p, "中行"), "ㄓ中4ㄏㄤ2") << "the next call takes the new one";

    // Calls on one thread while another installs lexicons: each sees one whole lexicon.
    MandarinG2P shared(smallDict(), lexicon({ { "中", { "zhong3" } } }));
    std::atomic<bool> stop { false };
    std::thread installer([&] {
        for (int i = 0; !stop; ++i)
            shared.setCustomLexicon(lexicon({ { "中", { i % 2 ? "zhong3" : "zhong4" } } }));
    });
    // The check is an EXPECT because an early return would destroy the joinable installer thread,
    // which ends the process. The flag must be set before the join, or the installer would loop
    // on.
    for (int i = 0; i < 300; ++i) {
        auto const out = phonemes(shared, "中");
        EXPECT_TRUE(out == "ㄓ中3" || out == "ㄓ中4") << out;
    }
    stop = true;
    installer.join();
}

TEST(MandarinG2P, LongTextsAndHanDetection)
{
    // The copies join without punctuation, so 人 of one is followed by 你 of the next, and 你好 must
    // still be found as a phrase and get its sandhi.
    std::string text;
    for (int i = 0; i < 25'000; ++i)
        text += "你好,行人";
    auto const out = phonemes(MandarinG2P(smallDict(), nullptr), text);
    std::string expected;
    for (int i = 0; i < 25'000; ++i)
        expected += "ㄋㄧ2ㄏㄠ3,ㄏㄤ2ㄖㄣ2";
    EXPECT_EQ(out, expected);

    struct Row {
        std::string text;
        bool hanzi;
    };
    // One Han character is enough. Some samples sit at block edges: U+2FA20 is just past the
    // compatibility supplement, U+3134F ends the Extension G block and U+F900 is the first
    // compatibility ideograph.
    for (auto const& [sample, hanzi] :
        std::vector<Row> { { "hello", false }, { "〇", true }, { "ab中", true }, { "\U00020000", true },
            { "\U0002FA20", false }, { "\U0003134F", true }, { "\uF900", true }, { "ㄅㄆ", false }, { "", false } })
        EXPECT_EQ(MandarinG2P::looksLikeHanzi(sample), hanzi) << sample;
}

} // namespace
} // namespace velquor
