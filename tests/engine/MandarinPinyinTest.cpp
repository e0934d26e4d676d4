/*
 * Checks the steps between pinyin and the symbols given to the voice. Pinyin with marks or digits
 * is split into a base and a tone, tone sandhi changes the tones in place, a suffix er is folded
 * into the syllable before it, and the Bopomofo map encodes the result. The steps are tested
 * separately, so nothing here fixes their order. Syllable is the value shared by the first three,
 * while the map takes its fields one by one.
 */
#include "engine/tts/mandarin/MandarinBopomofoMap.hpp"
#include "engine/tts/mandarin/MandarinPinyinNormalizer.hpp"
#include "engine/tts/mandarin/MandarinToneSandhi.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {

namespace MandarinPinyinNormalizer {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Syllable; in the unnamed namespace below, failures would print raw bytes. A syllable hua with
// tone 1 and erhua prints as hua1+er.
void PrintTo(Syllable const& syllable, std::ostream* out)
{
    *out << syllable.base << syllable.tone << (syllable.erhua ? "+er" : "");
}
} // namespace MandarinPinyinNormalizer

namespace {

using Syllable = MandarinPinyinNormalizer::Syllable;

// Sets erhua to false throughout; a case that needs it true has to build its Syllable directly.
std::vector<Syllable> syllables(std::vector<std::pair<std::string, int>> const& pairs)
{
    std::vector<Syllable> out;
    for (auto const& [base, tone] : pairs)
        out.push_back({ base, tone, false });
    return out;
}

// Keeps only the tones, so a comparison through this says nothing about bases or erhua.
std::vector<std::int64_t> tones(std::vector<Syllable> const& sequence)
{
    std::vector<std::int64_t> out;
    for (auto const& syllable : sequence)
        out.push_back(syllable.tone);
    return out;
}

TEST(MandarinPinyinNormalizer, ToneMarkPinyinBecomesPlainLettersAndTheLastMarksTone)
{
    struct Row {
        char const* name;
        char const* input;
        char const* base;
        std::int64_t tone;
    };
    // A marked vowel sets the tone as it is met, so "āá" goes from 1 to 2 and the last one stands.
    // A plain ü turns into v but sets nothing, so "ǖü" keeps the 1 from its first letter. Without
    // any mark the tone is 5. A trailing digit is ordinary text here and stays in the base.
    Row const rows[] = {
        { "first tone", "zhōng", "zhong", 1 },
        { "ü with a mark", "lǜ", "lv", 4 },
        { "ü alone keeps the neutral tone", "nü", "nv", 5 },
        { "no mark", "ma", "ma", 5 },
        { "syllabic m", "ḿ", "m", 2 },
        { "capital kept", "Zhōng", "Zhong", 1 },
        { "empty", "", "", 5 },
        { "digit form passes through", "zhong1", "zhong1", 5 },
        { "later mark wins", "āá", "aa", 2 },
        { "plain ü leaves the tone", "ǖü", "vv", 1 },
        { "decomposed macron", "a\u0304", "a", 1 },
        { "decomposed acute", "e\u0301", "e", 2 },
        { "decomposed caron", "i\u030C", "i", 3 },
        { "decomposed grave", "u\u0300", "u", 4 },
        { "decomposed ü with caron", "u\u0308\u030C", "v", 3 },
        { "upper-case marked vowel is not in the table", "Ā", "Ā", 5 },
    };
    for (auto const& row : rows) {
        // Equality compares bases canonically, so these rows do not show whether a base such as
        // "Ā" comes back composed or decomposed.
        EXPECT_EQ(MandarinPinyinNormalizer::normalize(row.input), (Syllable { row.base, row.tone, false })) << row.name;
    }
}

TEST(MandarinPinyinNormalizer, DigitFormIsLettersThenOneToneDigit)
{
    struct Row {
        char const* name;
        char const* input;
        std::optional<Syllable> expected;
    };
    // At least one letter and exactly one final digit from 1 to 5 are required; anything else
    // gives no value instead of a guess. Case is folded here, unlike in normalize, which keeps a
    // capital. In "ma1" with a combining acute the mark joins the digit, which is then no longer a
    // plain digit.
    Row const rows[] = {
        { "plain", "zhong1", Syllable { "zhong", 1, false } },
        { "upper-case ü folded", "LÜ4", Syllable { "lv", 4, false } },
        { "v for ü", "lv4", Syllable { "lv", 4, false } },
        { "neutral tone", "de5", Syllable { "de", 5, false } },
        { "upper case folded", "MA1", Syllable { "ma", 1, false } },
        { "lone ü", "Ü2", Syllable { "v", 2, false } },
        { "tone five", "ma5", Syllable { "ma", 5, false } },
        { "colon spelling of ü", "lu:4", std::nullopt },
        { "tone mark", "zhōng1", std::nullopt },
        { "space", "zhong 1", std::nullopt },
        { "tone six", "ma6", std::nullopt },
        { "tone zero", "ma0", std::nullopt },
        { "no digit", "ma", std::nullopt },
        { "digit alone", "5", std::nullopt },
        { "other digit alone", "3", std::nullopt },
        { "digit inside", "ma1ma2", std::nullopt },
        { "empty", "", std::nullopt },
        { "combining mark on the digit", "ma1\u0301", std::nullopt },
        { "full-width digit", "ma\uFF11", std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm(row.input), row.expected) << row.name;
}

// The other tests compare whole syllables with ==. If it ignored a field, they would pass on wrong
// results.
TEST(MandarinPinyinNormalizer, EqualityReadsEveryFieldAndComparesBasesCanonically)
{
    EXPECT_NE((Syllable { "hua", 1, false }), (Syllable { "hua", 1, true }));
    EXPECT_NE((Syllable { "hua", 1, false }), (Syllable { "hua", 2, false }));
    EXPECT_EQ((Syllable { "\u00E9", 1, false }), (Syllable { "e\u0301", 1, false }));
}

TEST(MandarinToneSandhi, BareSequenceRules)
{
    struct Row {
        char const* name;
        std::vector<std::pair<std::string, int>> input;
        std::vector<std::int64_t> expected;
    };
    // In a run of third tones all but the last become 2. bu4 changes only before a fourth tone,
    // and yi1 becomes 2 before a fourth and 4 before a first, second or third. The bu and yi rules
    // look at the tones as they were given: in bu4 bu4 shi4 both turn to 2, whereas a first bu
    // that saw the changed second one would stay at 4.
    Row const rows[] = {
        { "three thirds", { { "ni", 3 }, { "hao", 3 }, { "hao", 3 } }, { 2, 2, 3 } },
        { "runs split by a neutral tone", { { "a", 3 }, { "b", 3 }, { "c", 5 }, { "d", 3 }, { "e", 3 } },
            { 2, 3, 5, 2, 3 } },
        { "bu before a fourth", { { "bu", 4 }, { "qu", 4 } }, { 2, 4 } },
        { "bu before a first", { { "bu", 4 }, { "chi", 1 } }, { 4, 1 } },
        { "bu before a neutral", { { "bu", 4 }, { "le", 5 } }, { 4, 5 } },
        { "bu5 never changes", { { "bu", 5 }, { "qu", 4 } }, { 5, 4 } },
        { "yi before a first", { { "yi", 1 }, { "tian", 1 } }, { 4, 1 } },
        { "yi before a second", { { "yi", 1 }, { "nian", 2 } }, { 4, 2 } },
        { "yi before a third", { { "yi", 1 }, { "qi", 3 } }, { 4, 3 } },
        { "yi before a fourth", { { "yi", 1 }, { "ge", 4 } }, { 2, 4 } },
        { "yi before a neutral", { { "yi", 1 }, { "ge", 5 } }, { 1, 5 } },
        { "yi at the end", { { "di", 4 }, { "yi", 1 } }, { 4, 1 } },
        { "rules read original tones", { { "yi", 1 }, { "yi", 1 }, { "ge", 4 } }, { 4, 2, 4 } },
        { "bu bu reads the original fourth", { { "bu", 4 }, { "bu", 4 }, { "shi", 4 } }, { 2, 2, 4 } },
        { "one syllable", { { "hao", 3 } }, { 3 } },
        { "bu alone", { { "bu", 4 } }, { 4 } },
    };
    for (auto const& row : rows) {
        // apply works in place, so each row gets a fresh sequence.
        auto sequence = syllables(row.input);
        MandarinToneSandhi::apply(sequence);
        EXPECT_EQ(tones(sequence), row.expected) << row.name;
    }
}

TEST(MandarinToneSandhi, WordAwareRules)
{
    using MandarinToneSandhiPOS::WordRange;
    struct Row {
        char const* name;
        std::vector<std::pair<std::string, int>> input;
        // Half-open ranges of syllable indices: { 0, 2 } covers syllables 0 and 1.
        std::vector<WordRange> words;
        // Matched to the words by index, and allowed to be shorter than the list of words.
        std::vector<std::string> tags;
        std::vector<std::int64_t> expected;
    };
    // Grouping changes the outcome for three third tones. With (3, 3)(3) the first word becomes 2
    // 3, and its 3 then meets the next 3 and turns to 2, giving 2 2 3. With (3)(3, 3) the second
    // word becomes 2 3, so the first syllable is followed by a 2 and stays, giving 3 2 3. Ranges
    // are clipped to the sequence, so { 1, 7 } over two syllables means { 1, 2 }, and { 7, 9 } is
    // empty.
    Row const rows[] = {
        { "A bu A keeps bu4", { { "shi", 4 }, { "bu", 4 }, { "shi", 4 } }, { { 0, 1 }, { 1, 2 }, { 2, 3 } },
            { "v", "d", "v" }, { 4, 4, 4 } },
        { "bu4 first", { { "bu", 4 }, { "shi", 4 } }, { { 0, 2 } }, { "v" }, { 2, 4 } },
        { "lone yi tagged m", { { "yi", 1 }, { "ge", 4 } }, { { 0, 1 }, { 1, 2 } }, { "m", "q" }, { 1, 4 } },
        { "yi inside a word", { { "yi", 1 }, { "ding", 4 } }, { { 0, 2 } }, { "m" }, { 2, 4 } },
        { "lone yi tagged otherwise", { { "yi", 1 }, { "tian", 1 } }, { { 0, 1 }, { 1, 2 } }, { "d", "n" }, { 4, 1 } },
        { "(3, 3)(3)", { { "a", 3 }, { "b", 3 }, { "c", 3 } }, { { 0, 2 }, { 2, 3 } }, { "n", "n" }, { 2, 2, 3 } },
        { "(3)(3, 3)", { { "a", 3 }, { "b", 3 }, { "c", 3 } }, { { 0, 1 }, { 1, 3 } }, { "n", "n" }, { 3, 2, 3 } },
        { "one syllable ignores the words", { { "hao", 3 } }, { { 5, 9 } }, {}, { 3 } },
        { "ranges past the end are clipped", { { "a", 3 }, { "b", 3 } }, { { 0, 1 }, { 1, 7 }, { 7, 9 } },
            { "n", "n", "n" }, { 2, 3 } },
        { "negative ranges are clipped", { { "a", 3 }, { "b", 3 } }, { { -4, 1 }, { 1, 2 } }, { "n", "n" }, { 2, 3 } },
        { "inverted range is empty", { { "a", 3 }, { "b", 3 } }, { { 2, 0 } }, { "n" }, { 3, 3 } },
        { "overlapping words", { { "a", 3 }, { "b", 3 }, { "c", 3 } }, { { 0, 3 }, { 1, 3 } }, { "n", "n" },
            { 2, 2, 3 } },
        { "no words", { { "a", 3 }, { "b", 3 } }, {}, {}, { 3, 3 } },
        { "fewer tags: a lone yi without a tag is not m", { { "xx", 4 }, { "yi", 1 }, { "ge", 4 } },
            { { 0, 1 }, { 1, 2 }, { 2, 3 } }, { "n" }, { 4, 2, 4 } },
    };
    for (auto const& row : rows) {
        auto sequence = syllables(row.input);
        MandarinToneSandhiPOS::apply(sequence, row.words, row.tags);
        EXPECT_EQ(tones(sequence), row.expected) << row.name;
        // Sandhi may touch tones only. The index into row.input holds because no syllable is added
        // or removed.
        for (std::size_t i = 0; i < sequence.size(); ++i)
            EXPECT_EQ(sequence[i].base, row.input[i].first) << row.name;
    }
}

TEST(MandarinBopomofoMap, EncodesSyllablesAsTheVoiceSymbols)
{
    struct Row {
        char const* name;
        char const* base;
        std::int64_t tone;
        bool erhua;
        std::optional<std::string> expected;
    };
    // Several finals are written with one hanzi, so zhong is ㄓ plus 中 for ong; these must not be
    // replaced by ordinary Bopomofo. The same letters can differ by initial: un is 云 after x but 文
    // after l, and i is 十 after zh, sh and r but ㄭ after z and c. The erhua sign goes before the
    // tone digit. A tone outside 1 to 5 drops the digit and keeps the syllable, while an unknown
    // base gives no value at all.
    Row const rows[] = {
        { "zhong", "zhong", 1, false, "ㄓ中1" },
        { "shi", "shi", 4, false, "ㄕ十4" },
        { "zi", "zi", 4, false, "ㄗㄭ4" },
        { "lv", "lv", 4, false, "ㄌㄩ4" },
        { "ju", "ju", 4, false, "ㄐㄩ4" },
        { "xue", "xue", 2, false, "ㄒ月2" },
        { "yue", "yue", 4, false, "月4" },
        { "er", "er", 2, false, "ㄦ2" },
        { "dui", "dui", 4, false, "ㄉ为4" },
        { "xun", "xun", 2, false, "ㄒ云2" },
        { "hua with erhua", "hua", 1, true, "ㄏ穵ㄦ1" },
        { "m alone", "m", 2, false, "ㄇ2" },
        { "tone zero", "ma", 0, false, "ㄇㄚ" },
        { "lue with u", "lue", 4, false, std::nullopt },
        { "ng", "ng", 2, false, std::nullopt },
        { "yu", "yu", 1, false, "ㄩ1" },
        { "yun", "yun", 2, false, "云2" },
        { "you", "you", 3, false, "又3" },
        { "wei", "wei", 4, false, "为4" },
        { "yuan", "yuan", 2, false, "元2" },
        { "zero-initial form only as the whole base", "yix", 1, false, std::nullopt },
        { "zhi", "zhi", 1, false, "ㄓ十1" },
        { "ri", "ri", 4, false, "ㄖ十4" },
        { "ci", "ci", 2, false, "ㄘㄭ2" },
        { "lun", "lun", 2, false, "ㄌ文2" },
        { "jiu", "jiu", 3, false, "ㄐ又3" },
        { "juan", "juan", 4, false, "ㄐ元4" },
        { "un alone", "un", 1, false, std::nullopt },
        { "tone six", "ma", 6, false, "ㄇㄚ" },
        { "tone five", "ma", 5, false, "ㄇㄚ5" },
        { "erhua without a digit", "hua", 0, true, "ㄏ穵ㄦ" },
        { "empty base", "", 1, true, std::nullopt },
        { "unknown letters", "xyz", 1, false, std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(MandarinBopomofoMap::encode(row.base, row.tone, row.erhua), row.expected) << row.name;
}

// An er with tone 5 or 2 is folded into a syllable before it whose base is neither empty nor er.
// That syllable keeps its own tone and gains the erhua flag, and the tone of er is dropped. Tones
// 3 and 4 are left alone.
TEST(MandarinErhua, FoldsErIntoThePreviousSyllableFromTheEnd)
{
    // merge shortens its argument in place, so the helper builds a sequence and returns it for
    // comparison.
    auto merged = [](std::vector<std::pair<std::string, int>> const& input) {
        auto sequence = syllables(input);
        MandarinErhua::merge(sequence);
        return sequence;
    };
    EXPECT_EQ(merged({ { "er", 2 }, { "er", 4 } }), syllables({ { "er", 2 }, { "er", 4 } }));
    EXPECT_EQ(merged({ { "hua", 1 }, { "er", 5 } }), (std::vector<Syllable> { { "hua", 1, true } }));
    // Shows why the work starts at the end. The last er sees another er before it and stays, then
    // the er5 folds into hua. From the front, the second er would find hua before it once the
    // first was gone.
    EXPECT_EQ(merged({ { "hua", 1 }, { "er", 5 }, { "er", 2 } }),
        (std::vector<Syllable> { { "hua", 1, true }, { "er", 2, false } }));
    EXPECT_EQ(merged({ { "a", 1 }, { "er", 5 }, { "b", 3 }, { "er", 5 } }),
        (std::vector<Syllable> { { "a", 1, true }, { "b", 3, true } }));
    EXPECT_EQ(merged({ { "er", 2 }, { "hua", 1 } }), syllables({ { "er", 2 }, { "hua", 1 } }));
    // An empty base cannot carry the suffix, so er stays a syllable of its own.
    EXPECT_EQ(merged({ { "", 1 }, { "er", 2 } }), syllables({ { "", 1 }, { "er", 2 } }));
    EXPECT_EQ(merged({ { "er", 2 } }), syllables({ { "er", 2 } }));
    // The numeral 二 (èr) and 耳 (ěr) are syllables of their own, never the suffix.
    EXPECT_EQ(merged({ { "shi", 2 }, { "er", 4 } }), syllables({ { "shi", 2 }, { "er", 4 } }));
    EXPECT_EQ(
        merged({ { "ling", 2 }, { "er", 4 }, { "si", 4 } }), syllables({ { "ling", 2 }, { "er", 4 }, { "si", 4 } }));
    EXPECT_EQ(merged({ { "mu", 4 }, { "er", 3 } }), syllables({ { "mu", 4 }, { "er", 3 } }));
    EXPECT_EQ(merged({ { "na", 3 }, { "er", 2 } }), (std::vector<Syllable> { { "na", 3, true } }));
}

} // namespace
} // namespace velquor
