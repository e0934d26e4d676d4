/*
 * Checks how a vocabulary is read from JSON and how it turns phoneme text into token ids. Loading
 * keeps the entries that fit and drops odd ones, but fails as a whole on a document that is not an
 * object or on an id outside 32 bits. Encoding looks up each character in the loaded map and puts
 * a marker at both ends. Both sides count user-visible characters, not bytes.
 */
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerVocab.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

// A JSON text and the map it must load to.
struct KokoroVocabCase {
    char const* name;
    std::string document;
    // The entries kept, or none when loading fails with vocabParseFailed.
    std::optional<VovoziVerVocab::Map> map;
};

class KokoroVocabFiles : public testing::TestWithParam<KokoroVocabCase> { };

TEST_P(KokoroVocabFiles, KeepOneCharacterMembersWithIntegralIds)
{
    lumora::test::TemporaryFolder folder("kokoro-vocab");
    auto const file = folder.path() / "vocab.json";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before load opens the file.
    std::ofstream(file) << GetParam().document;
    if (!GetParam().map) {
        try {
            VovoziVerVocab::load(file);
            FAIL() << "loaded";
        } catch (VovoziVerError const& error) {
            EXPECT_EQ(error.kind(), VovoziVerError::Kind::vocabParseFailed);
            // The error also carries the path of the file that could not be used.
            EXPECT_EQ(error.url(), file);
        }
        return;
    }
    EXPECT_EQ(VovoziVerVocab::load(file).map(), *GetParam().map);
}

// Entries of the wrong kind are skipped one by one: long or empty names, text, null, arrays and
// fractions such as 5.5. A whole number written as 2.0 is kept as 2. Range is stricter: 2147483647
// loads, but 2147483648 fails the entire file, as does 1e30. The letter e followed by U+0301 is
// two code points but one character, so it is kept.
INSTANTIATE_TEST_SUITE_P(KokoroVocab, KokoroVocabFiles,
    testing::Values(KokoroVocabCase { "LongNameAndTextIgnored", R"({"ab": 5, "x": "5", "y": 7})",
                        VovoziVerVocab::Map { { "y", 7 } } },
        KokoroVocabCase { "NumberKept", R"({"x": 5})", VovoziVerVocab::Map { { "x", 5 } } },
        KokoroVocabCase { "FractionNullArrayIgnored", R"({"x": 5.5, "y": null, "z": [1], "w": 2.0, "": 3})",
            VovoziVerVocab::Map { { "w", 2 } } },
        KokoroVocabCase { "OneCharacterOfSeveralScalars", "{\"e\\u0301\": 4, \"\\u02c8\": 9}",
            VovoziVerVocab::Map { { "e\u0301", 4 }, { "\u02c8", 9 } } },
        KokoroVocabCase { "Int32Limits", R"({"a": -2147483648, "b": 2147483647})",
            VovoziVerVocab::Map { { "a", INT32_MIN }, { "b", INT32_MAX } } },
        KokoroVocabCase { "NotAnObject", R"([1, 2])", std::nullopt },
        KokoroVocabCase { "AboveInt32", R"({"a": 2147483648})", std::nullopt },
        KokoroVocabCase { "BelowInt32", R"({"a": -2147483649})", std::nullopt },
        KokoroVocabCase { "HugeFloat", R"({"a": 1e30})", std::nullopt }),
    [](auto const& info) { return info.param.name; });

// The first load runs while the folder is still empty. Broken JSON is reported by the parser's own
// exception, not as vocabParseFailed, so callers of load meet two error types.
TEST(KokoroVocab, MissingAndUnparsableFilesFailWithTheirOwnErrors)
{
    lumora::test::TemporaryFolder folder("kokoro-vocab");
    try {
        VovoziVerVocab::load(folder.path() / "vocab.json");
        FAIL() << "loaded";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::vocabMissing);
    }
    std::ofstream(folder.path() / "vocab.json") << "{\"a\": ";
    EXPECT_THROW(VovoziVerVocab::load(folder.path() / "vocab.json"), nlohmann::json::parse_error);
}

TEST(KokoroVocab, EncodesBetweenMarkersUpToTheLimitAndDropsUnknownCharacters)
{
    VovoziVerVocab const vocab({ { "a", 43 }, { "b", 44 }, { "\u02c8", 156 } });
    // The unknown "?" leaves no gap or placeholder: both texts give 0, 43, 44, 0.
    EXPECT_EQ(vocab.encode("a?b"), vocab.encode("ab"));
    EXPECT_EQ(vocab.encode("a\u02c8b"), (std::vector<std::int32_t> { 0, 43, 156, 44, 0 }));
    EXPECT_EQ(vocab.encode(""), (std::vector<std::int32_t> { 0, 0 }));

    std::string longest;
    // Builds 255 of each character: 510 characters in 765 bytes, which a limit counted in bytes
    // would refuse.
    for (int index = 0; index < 510; ++index)
        longest += index % 2 ? "\u02c8" : "a"; // two-byte characters count once
    auto const ids = vocab.encode(longest);
    // Stops here on a wrong size, since front and back are undefined on an empty vector.
    ASSERT_EQ(ids.size(), 512u);
    EXPECT_EQ(ids.front(), 0);
    EXPECT_EQ(ids.back(), 0);
    try {
        vocab.encode(longest + "b");
        FAIL() << "encoded";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::phonemeSequenceTooLong);
        // The reported length is that of the text, 510 + 1 = 511, without the two markers.
        EXPECT_EQ(error.have(), 511);
    }
}

} // namespace
} // namespace velquor
