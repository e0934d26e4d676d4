#include "engine/tts/g2p/MultilingualG2PModel.hpp"

#include "CapturedOutput.hpp"
#include "G2PTestModels.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using MultilingualError = MultilingualG2PModel::MultilingualG2PError;
using G2PLanguage = MultilingualG2PLanguage;
using G2PCharacters = std::optional<std::vector<std::string>>;
using test::G2PTestModels;

// The warning lines mirrored to standard error (the platform log may write its own copy beside them).
long multilingualMirroredWarnings(std::string const& text)
{
    long count = 0;
    for (auto at = text.find("[WARN] [Velquor.MultilingualG2PModel] "); at != std::string::npos;
         at = text.find("[WARN] [Velquor.MultilingualG2PModel] ", at + 1))
        ++count;
    return count;
}

lumora::text::EnvironmentLookup multilingualEnvironment(bool ci)
{
    return [ci](std::string_view name) -> std::optional<std::string> {
        if (ci && name == "CI")
            return std::string();
        return std::nullopt;
    };
}

std::vector<std::string> characterList(std::vector<char const*> list) { return { list.begin(), list.end() }; }

TEST(MultilingualG2PLanguageTest, CodesPrefixesAndVoices)
{
    EXPECT_EQ(MultilingualG2PLanguages::allCases.size(), 9U);
    for (auto const language : MultilingualG2PLanguages::allCases)
        EXPECT_EQ(MultilingualG2PLanguages::fromRawValue(MultilingualG2PLanguages::charsiuCode(language)), language);
    EXPECT_EQ(MultilingualG2PLanguages::prefix(G2PLanguage::french), "<fra>: ");
    EXPECT_EQ(MultilingualG2PLanguages::prefix(G2PLanguage::brazilianPortuguese), "<por-bz>: ");
    EXPECT_EQ(MultilingualG2PLanguages::fromRawValue("FRA"), std::nullopt);
    EXPECT_EQ(MultilingualG2PLanguages::fromRawValue("fr"), std::nullopt);

    struct Case {
        char const* voice;
        std::optional<G2PLanguage> language;
    };
    std::vector<Case> const cases {
        { "af_heart", G2PLanguage::americanEnglish },
        { "jf_alpha", G2PLanguage::japanese },
        { "zm_yunxi", G2PLanguage::mandarinChinese },
        { "bm", G2PLanguage::britishEnglish },
        { "a", std::nullopt },
        { "", std::nullopt },
        { "xx_voice", std::nullopt },
        { "AF_heart", std::nullopt },
    };
    for (auto const& row : cases)
        EXPECT_EQ(MultilingualG2PLanguages::fromKokoroVoice(row.voice), row.language) << row.voice;
}

class MultilingualG2PModelTest : public ::testing::Test {
protected:
    MultilingualG2PModelTest() { G2PTestModels::shared().install("multilingual", kokoro()); }

    std::filesystem::path kokoro() const { return folder_ / "Models" / "kokoro"; }
    MultilingualG2PModel model(bool ci = false) const { return { kokoro(), multilingualEnvironment(ci) }; }

    lumora::test::TemporaryFolder folder_ { "g2p-multilingual" };
};

TEST_F(MultilingualG2PModelTest, WordsGiveTheirCharacters)
{
    struct Case {
        char const* name;
        std::string word;
        G2PLanguage language;
        G2PCharacters expected;
    };
    std::vector<Case> const cases {
        { "French chat: the tag's bytes then the word's, nothing appended", "chat", G2PLanguage::french,
            characterList({ "ʃ", "a" }) },
        { "Spanish", "perro", G2PLanguage::spanish, characterList({ "p", "e", "r", "o" }) },
        { "Italian, a multi-byte letter in the word", "città", G2PLanguage::italian,
            characterList({ "t", "ʃ", "i", "t", "ˈ", "t", "a" }) },
        { "Japanese", "ねこ", G2PLanguage::japanese, characterList({ "n", "e", "k", "o" }) },
        { "Mandarin", "猫", G2PLanguage::mandarinChinese, characterList({ "m", "ɑ", "ʊ", "˥" }) },
        { "Hindi", "पानी", G2PLanguage::hindi, characterList({ "p", "a", "ː", "n", "i", "ː" }) },
        { "combining marks stay with their letter", "pão", G2PLanguage::brazilianPortuguese,
            characterList({ "p", "ɐ̃", "w̃" }) },
        { "a space between letters is left out", "a b", G2PLanguage::britishEnglish, characterList({ "a", "b" }) },
        { "a word with a space", "ice cream", G2PLanguage::americanEnglish,
            characterList({ "a", "ɪ", "s", "k", "ɹ", "i", "m" }) },
        { "another language's tag does not match", "chat", G2PLanguage::spanish, std::nullopt },
        { "the end id first", "vide", G2PLanguage::french, std::nullopt },
        { "undecodable bytes", "octets", G2PLanguage::french, std::nullopt },
        { "ids 0, 2 and 300 are not bytes", "hors", G2PLanguage::french, characterList({ "a" }) },
        { "spaces only give an empty list", "blanc", G2PLanguage::french, std::vector<std::string>() },
        { "a decoder that never ends stops after 128 ids", "sans", G2PLanguage::french,
            std::vector<std::string>(128, "a") },
        { "an empty word", "", G2PLanguage::french, std::nullopt },
        { "a word of 10,000 characters", std::string(10000, 'a'), G2PLanguage::french, std::nullopt },
    };
    auto g2p = model();
    for (auto const& row : cases)
        EXPECT_EQ(g2p.phonemize(row.word, row.language), row.expected) << row.name;
}

TEST_F(MultilingualG2PModelTest, MissingModelsAndContinuousIntegration)
{
    auto const decoder = kokoro() / "MultilingualG2PDecoder.mlmodelc";
    std::filesystem::rename(decoder, folder_ / "decoder");
    auto g2p = model();
    try {
        g2p.ensureModelsAvailable();
        ADD_FAILURE() << "no error without a decoder";
    } catch (MultilingualError const& error) {
        EXPECT_EQ(error.kind(), MultilingualError::Kind::modelLoadFailed);
        EXPECT_EQ(std::string(error.what()),
            "Failed to load multilingual G2P CoreML model: MultilingualG2PDecoder.mlmodelc not found at "
                + decoder.string());
    }

    auto ci = model(true);
    test::CapturedOutput captured(2);
    EXPECT_EQ(ci.phonemize("chat", G2PLanguage::french), std::nullopt);
    EXPECT_EQ(ci.phonemize("eau", G2PLanguage::french), std::nullopt);
    auto const text = captured.text();
    EXPECT_NE(text.find("Multilingual G2P unavailable in CI, returning nil for word: chat\n"), std::string::npos);
    // One mirrored warning per call.
    EXPECT_EQ(multilingualMirroredWarnings(text), 2) << text;

    std::filesystem::rename(folder_ / "decoder", decoder);
    EXPECT_EQ(g2p.phonemize("eau", G2PLanguage::french), G2PCharacters(characterList({ "o" })));
}

TEST_F(MultilingualG2PModelTest, NetworksOfAnotherShape)
{
    struct Case {
        char const* variant;
        std::optional<MultilingualError::Kind> error;
    };
    std::vector<Case> const cases {
        { "last_step", MultilingualError::Kind::decoderPredictionFailed },
        { "float16", std::nullopt },
        { "no_encoder_output", MultilingualError::Kind::encoderPredictionFailed },
        { "no_logits", MultilingualError::Kind::decoderPredictionFailed },
    };
    for (auto const& row : cases) {
        std::filesystem::remove_all(kokoro());
        G2PTestModels::shared().install("multilingual", kokoro(), row.variant);
        auto g2p = model();
        try {
            EXPECT_EQ(g2p.phonemize("chat", G2PLanguage::french), G2PCharacters(characterList({ "ʃ", "a" })))
                << row.variant;
            EXPECT_FALSE(row.error) << row.variant << ": no error";
        } catch (MultilingualError const& error) {
            EXPECT_EQ(std::optional(error.kind()), row.error) << row.variant;
        }
    }
}

} // namespace
} // namespace velquor
