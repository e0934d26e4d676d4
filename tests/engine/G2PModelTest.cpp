/*
 * Runs G2PModel on small prepared networks and checks which phonemes, empty result or error it
 * gives for a word. The fixture installs the English set of files in a temporary folder, and a
 * test may then move, rewrite or delete some of them. Models are built on that folder and read its
 * files when a word is phonemized, so changes to the files must come before that call. A missing
 * result (nullopt) and a thrown error are different outcomes, and the tables keep them apart.
 */
#include "engine/tts/g2p/G2PModel.hpp"

#include "CapturedOutput.hpp"
#include "G2PTestModels.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using G2PError = G2PModel::G2PModelError;
using G2PPhonemes = std::optional<std::vector<std::string>>;
using test::G2PTestModels;

// The warning lines mirrored to standard error (the platform log may write its own copy beside them).
long englishMirroredWarnings(std::string const& text)
{
    // Counts the tag, not lines: after a match at 0 the search resumes at 1, finds the next tag
    // at, say, 60, then reaches npos and gives 2.
    long count = 0;
    for (auto at = text.find("[WARN] [Velquor.G2PModel] "); at != std::string::npos;
         at = text.find("[WARN] [Velquor.G2PModel] ", at + 1))
        ++count;
    return count;
}

// The lookup answers only for "CI" and reports other names as unset, so the variables of the
// machine running the tests do not leak in through it.
lumora::text::EnvironmentLookup englishEnvironment(bool ci)
{
    // The flag is captured by value because the model calls this after the function has returned.
    return [ci](std::string_view name) -> std::optional<std::string> {
        if (ci && name == "CI")
            return std::string("true");
        return std::nullopt;
    };
}

nlohmann::json readG2PJson(std::filesystem::path const& file)
{
    // A file that cannot be opened leaves nothing to parse, and parse then throws, so a wrong path
    // fails the test instead of giving an empty table.
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

// The temporary stream truncates the old file and closes at the end of the statement, so the whole
// text is on disk before a model reads it.
void writeG2PText(std::filesystem::path const& file, std::string const& text) { std::ofstream(file) << text; }

std::vector<std::string> phonemeList(std::vector<char const*> symbols) { return { symbols.begin(), symbols.end() }; }

class G2PModelTest : public ::testing::Test {
protected:
    // folder_ is declared last but is already built when this body runs. GoogleTest makes a new
    // fixture for each test, so damage done to the files stays within one test.
    G2PModelTest() { G2PTestModels::shared().install("english", kokoro()); }

    std::filesystem::path kokoro() const { return folder_ / "Models" / "kokoro"; }
    // Gives a new model per call; tables that rewrite the files need one per row, because a loaded
    // vocabulary would hide the next edit.
    G2PModel model(bool ci = false) const { return { kokoro(), englishEnvironment(ci) }; }

    lumora::test::TemporaryFolder folder_ { "g2p-english" };
};

TEST_F(G2PModelTest, EveryDesignedWordGivesExactlyItsPhonemes)
{
    auto g2p = model();
    auto const words = readG2PJson(G2PTestModels::shared().englishWords());
    int cmudictWords = 0;
    for (auto const& entry : words) {
        auto const word = entry[0].get<std::string>();
        auto const expected = entry[1].get<std::vector<std::string>>();
        // Left out of the count of ordinary words. DecodingOutcomes spells out the first four,
        // since an expected list read from JSON, even an empty one, does not equal the nullopt
        // wanted for "qqq".
        if (word == "café" || word == "qqq" || word == "zzz" || word == "xyz" || word == "zorblax")
            continue;
        ++cmudictWords;
        EXPECT_EQ(g2p.phonemize(word), G2PPhonemes(expected)) << word;
    }
    // Without the count, an empty or shortened word list would pass with no comparison made.
    EXPECT_EQ(cmudictWords, 40);
    EXPECT_EQ(g2p.phonemize("cat"), G2PPhonemes(phonemeList({ "K", "AE", "T" })));
}

TEST_F(G2PModelTest, DecodingOutcomes)
{
    struct Case {
        char const* name;
        std::string word;
        G2PPhonemes expected;
    };
    // The limit cuts the output but keeps it: the 64 phonemes decoded so far are the result, not
    // nullopt.
    std::vector<std::string> const endless(64, "AA");
    // The nullopt rows also require that nothing is thrown, because an exception would end the
    // test as a failure.
    std::vector<Case> const cases {
        { "an unknown character reads as the unknown id", "café", phonemeList({ "K", "AE", "F", "EY" }) },
        { "an upper-case letter is not folded", "Cat", std::nullopt },
        { "the end id first gives nothing", "qqq", std::nullopt },
        { "a decoder that never ends stops after 64 ids", "zzz", endless },
        { "0, begin and unknown ids never reach the output", "xyz", phonemeList({ "EH" }) },
        { "an empty word", "", std::nullopt },
        { "a word of 10,000 characters", std::string(10000, 'a'), std::nullopt },
    };
    // One model serves the whole table, so a row must leave nothing behind: "xyz" has to give just
    // EH right after the 64 phonemes of "zzz".
    auto g2p = model();
    for (auto const& row : cases)
        EXPECT_EQ(g2p.phonemize(row.word), row.expected) << row.name;
}

TEST_F(G2PModelTest, VocabularyKeysAndIds)
{
    struct Case {
        char const* name;
        std::function<void(nlohmann::json&)> edit;
        G2PPhonemes expected;
    };
    auto const vocabulary = readG2PJson(kokoro() / "g2p_vocab.json");
    // Finds an id by its phoneme, so the edits below do not depend on fixed numbers. Ids are the
    // keys of the JSON object and therefore text; an empty string means the phoneme was not found.
    auto idOf = [&](char const* phoneme) {
        for (auto const& [key, value] : vocabulary["id_to_phoneme"].items()) {
            if (value == phoneme)
                return key;
        }
        return std::string();
    };
    auto const k = idOf("K");
    auto const t = idOf("T");
    auto const cat = phonemeList({ "K", "AE", "T" });
    std::vector<Case> const cases {
        { "a two-character grapheme key is ignored", [](auto& v) { v["grapheme_to_id"]["ab"] = 5; }, cat },
        { "a phoneme key of letters is ignored", [](auto& v) { v["id_to_phoneme"]["x"] = "ZZ"; }, cat },
        { "a leading plus is read",
            [&](auto& v) {
                // The plain key has to go first. If it stayed, "cat" would still come out right
                // even when the "+" key was ignored.
                v["id_to_phoneme"].erase(k);
                v["id_to_phoneme"]["+" + k] = "K";
            },
            cat },
        { "a leading minus is a negative id",
            [&](auto& v) {
                // The network still emits the positive id for T, which now has no entry, so it is
                // left out and K, AE remain. Dropping the sign while parsing would bring T back.
                v["id_to_phoneme"].erase(t);
                v["id_to_phoneme"]["-" + t] = "T";
            },
            phonemeList({ "K", "AE" }) },
        { "without a begin key the start token stays 1", [](auto& v) { v.erase("bos_token_id"); }, cat },
        { "an id of 2^31 - 1 fits", [](auto& v) { v["id_to_phoneme"]["2147483647"] = "Q"; }, cat },
    };
    for (auto const& row : cases) {
        // Edits go to a fresh copy, so a row does not inherit the erased or added keys of the row
        // before.
        auto edited = vocabulary;
        row.edit(edited);
        writeG2PText(kokoro() / "g2p_vocab.json", edited.dump());
        auto g2p = model();
        EXPECT_EQ(g2p.phonemize("cat"), row.expected) << row.name;
    }
}

TEST_F(G2PModelTest, MalformedVocabularies)
{
    struct Case {
        char const* name;
        std::string text;
        std::optional<std::string> description; // nothing: the parser's own error
    };
    std::string const prefix = "Failed to load G2P g2p_vocab.json: ";
    // The numbers sit just outside the signed 32-bit range: 2147483648 is one above the largest
    // value and -2147483649 one below the smallest. 2^40 has 32 zero low bits, so a plain
    // narrowing would turn it into 0 unnoticed. The message quotes a phoneme id because it is a
    // key, and prints the other ids bare.
    std::vector<Case> const cases {
        { "not JSON", "{ grapheme", std::nullopt },
        { "not an object", "[1, 2]", prefix + "invalid JSON structure" },
        { "no phoneme map", R"({"grapheme_to_id": {"a": 4}})", prefix + "invalid JSON structure" },
        { "a string id", R"({"grapheme_to_id": {"a": "4"}, "id_to_phoneme": {}})", prefix + "invalid JSON structure" },
        { "a phoneme that is a number", R"({"grapheme_to_id": {}, "id_to_phoneme": {"4": 4}})",
            prefix + "invalid JSON structure" },
        { "a grapheme id of 2^31", R"({"grapheme_to_id": {"a": 2147483648}, "id_to_phoneme": {}})",
            prefix + "the id 2147483648 of \"a\" does not fit 32 bits" },
        { "a grapheme id below -2^31", R"({"grapheme_to_id": {"a": -2147483649}, "id_to_phoneme": {}})",
            prefix + "the id -2147483649 of \"a\" does not fit 32 bits" },
        { "a phoneme key of 2^31", R"({"grapheme_to_id": {}, "id_to_phoneme": {"2147483648": "AA"}})",
            prefix + "the id \"2147483648\" in \"id_to_phoneme\" does not fit 32 bits" },
        { "an end id of 2^40", R"({"grapheme_to_id": {}, "id_to_phoneme": {}, "eos_token_id": 1099511627776})",
            prefix + "the id 1099511627776 of \"eos_token_id\" does not fit 32 bits" },
    };
    for (auto const& row : cases) {
        writeG2PText(kokoro() / "g2p_vocab.json", row.text);
        auto g2p = model();
        try {
            g2p.phonemize("cat");
            ADD_FAILURE() << row.name << ": no error";
        } catch (G2PError const& error) {
            EXPECT_EQ(error.kind(), G2PError::Kind::vocabLoadFailed) << row.name;
            // A row without a description fails here, since a message does not equal nullopt; such
            // a row must arrive at the parse_error handler instead.
            EXPECT_EQ(std::optional<std::string>(error.what()), row.description) << row.name;
        } catch (nlohmann::json::parse_error const&) {
            // The reverse check: a row that promises a message may not end in the parser's own
            // error.
            EXPECT_FALSE(row.description) << row.name;
        }
    }
}

TEST_F(G2PModelTest, MissingFilesAndFailedLoadsAreRetried)
{
    auto const vocabulary = kokoro() / "g2p_vocab.json";
    // Moved away before the model is built and put back after the first failure. The same object
    // is used to the end, so the final success shows that a failed load is not remembered.
    std::filesystem::rename(vocabulary, folder_ / "vocab.json");
    auto g2p = model();
    try {
        g2p.phonemize("cat");
        ADD_FAILURE() << "no error without a vocabulary";
    } catch (G2PError const& error) {
        EXPECT_EQ(std::string(error.what()),
            "Failed to load G2P g2p_vocab.json: g2p_vocab.json not found at " + vocabulary.string());
    }
    std::filesystem::rename(folder_ / "vocab.json", vocabulary);

    auto const encoder = kokoro() / "G2PEncoder.mlmodelc";
    std::filesystem::rename(encoder, folder_ / "encoder");
    try {
        g2p.ensureModelsLoaded();
        ADD_FAILURE() << "no error without an encoder";
    } catch (G2PError const& error) {
        EXPECT_EQ(error.kind(), G2PError::Kind::modelLoadFailed);
        EXPECT_EQ(std::string(error.what()),
            "Failed to load G2P CoreML model: G2PEncoder.mlmodelc not found at " + encoder.string());
    }
    std::filesystem::rename(folder_ / "encoder", encoder);

    // Only the graph inside the decoder folder is moved. The folder itself is still there, so the
    // expected error is MLModelError rather than the "not found" message used for the encoder.
    auto const decoderGraph = kokoro() / "G2PDecoder.mlmodelc" / "model.onnx";
    std::filesystem::rename(decoderGraph, folder_ / "decoder.onnx");
    EXPECT_THROW(g2p.phonemize("cat"), lumora::coreml::MLModelError);
    std::filesystem::rename(folder_ / "decoder.onnx", decoderGraph);
    EXPECT_EQ(g2p.phonemize("cat"), G2PPhonemes(phonemeList({ "K", "AE", "T" })));
}

TEST_F(G2PModelTest, ContinuousIntegrationWithoutFilesGivesNothingAndOneWarningPerCall)
{
    std::filesystem::remove_all(kokoro());
    auto g2p = model(true);
    // Capture has to begin before the calls, or their warnings would be missed.
    test::CapturedOutput captured(2);
    EXPECT_EQ(g2p.phonemize("cat"), std::nullopt);
    EXPECT_EQ(g2p.phonemize("dog"), std::nullopt);
    auto const text = captured.text();
    // The line break in the searched text pins the end of the message right after the word.
    EXPECT_NE(text.find("G2P unavailable in CI, returning nil for word: cat\n"), std::string::npos) << text;
    EXPECT_NE(text.find("G2P unavailable in CI, returning nil for word: dog\n"), std::string::npos) << text;
    // One mirrored warning per call.
    EXPECT_EQ(englishMirroredWarnings(text), 2) << text;

    // The same missing files with CI unset must throw, which ties the quiet nullopt to the CI
    // variable alone.
    auto plain = model(false);
    EXPECT_THROW(plain.phonemize("cat"), G2PError);
}

TEST_F(G2PModelTest, NetworksOfAnotherShape)
{
    struct Case {
        char const* variant;
        // nullopt means the variant must work and give the phonemes of "house".
        std::optional<G2PError::Kind> error;
    };
    std::vector<Case> const cases {
        { "last_step", G2PError::Kind::decoderPredictionFailed },
        { "float16", std::nullopt },
        { "no_encoder_output", G2PError::Kind::encoderPredictionFailed },
        { "no_logits", G2PError::Kind::decoderPredictionFailed },
    };
    for (auto const& row : cases) {
        // Clears the previous variant first, so its files cannot mix with those of the next.
        std::filesystem::remove_all(kokoro());
        G2PTestModels::shared().install("english", kokoro(), row.variant);
        auto g2p = model();
        try {
            EXPECT_EQ(g2p.phonemize("house"), G2PPhonemes(phonemeList({ "HH", "AW", "S" }))) << row.variant;
            // Reached only when phonemize returns; a throw inside the comparison above jumps to
            // the handler. A row that expects an error therefore fails here if none came.
            EXPECT_FALSE(row.error) << row.variant << ": no error";
        } catch (G2PError const& error) {
            EXPECT_EQ(std::optional(error.kind()), row.error) << row.variant;
        }
    }
}

TEST_F(G2PModelTest, TheMultilingualNetworksInPlaceOfTheEnglishOnesFailTheirRun)
{
    auto const multilingual = G2PTestModels::shared().folder("multilingual");
    for (auto const* network : { "Encoder", "Decoder" }) {
        auto const target = kokoro() / ("G2P" + std::string(network) + ".mlmodelc");
        // The copy below does not overwrite, so the English files must be gone or it would fail on
        // the first name both folders share.
        std::filesystem::remove_all(target);
        std::filesystem::copy(multilingual / ("MultilingualG2P" + std::string(network) + ".mlmodelc"), target,
            std::filesystem::copy_options::recursive);
    }
    auto g2p = model();
    try {
        g2p.phonemize("cat");
        ADD_FAILURE() << "no error";
    } catch (G2PError const& error) {
        // Both networks are swapped, yet the encoder's error is the one reported, because its run
        // comes before the decoder's. The kind also shows that the swapped files load and fail
        // only when run.
        EXPECT_EQ(error.kind(), G2PError::Kind::encoderPredictionFailed);
        EXPECT_EQ(std::string(error.what()), "G2P encoder prediction failed.");
    }
}

} // namespace
} // namespace velquor
