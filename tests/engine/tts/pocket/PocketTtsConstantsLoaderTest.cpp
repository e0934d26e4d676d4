/*
 * Checks that the Pocket TTS constants and voice files load with the right contents, and that
 * damaged ones are refused with an exact reason. The constants tests write small files of chosen
 * sizes into a temporary folder and load them, while the voice tests read files that a Python
 * script generates once per suite. Both kinds of failure go through one helper that compares the
 * error's kind, message and sizes. Each table row therefore describes a whole scenario: the input
 * and the error it must give.
 */
#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"

#include "platform/files/Files.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::PocketTtsConstantsLoader {
namespace {

using Kind = LoadError::Kind;

// What a failed load must say: the error's kind, a part of its message, expected (unless -1) and actual.
struct ExpectedLoadError {
    Kind kind;
    std::string message;
    std::int64_t expected = 0;
    std::int64_t actual = 0;
};

// Runs the load and compares the LoadError it throws. FAIL records a failure and returns without
// throwing, so it never reaches the catch. An exception of another type passes through to the test
// framework, which reports it as a failure.
template <typename Load>
void expectLoadError(Load&& load, ExpectedLoadError const& want)
{
    try {
        load();
        FAIL() << "loaded";
    } catch (LoadError const& error) {
        EXPECT_EQ(error.kind(), want.kind) << error.what();
        EXPECT_NE(std::string_view(error.what()).find(want.message), std::string_view::npos) << error.what();
        // Sizes are compared for invalidSize alone, so rows of other kinds can leave expected and
        // actual at 0. A wanted size of -1 skips the expected check but still compares actual.
        if (want.kind == Kind::invalidSize) {
            if (want.expected >= 0) {
                EXPECT_EQ(error.expected(), want.expected) << error.what();
            }
            EXPECT_EQ(error.actual(), want.actual) << error.what();
        }
    }
}

void writeBytes(std::filesystem::path const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A tokenizer model of the one piece "a", and one with a field of wire type 3.
std::string const validTokenizer("\x0a\x03\x0a\x01\x61", 5);
std::string const damagedTokenizer("\x23", 1);

// One set of files and its outcome. An empty optional means the file is not written at all,
// whereas a size of 0 writes an empty file. An empty error means the load must succeed.
struct ConstantsCase {
    char const* name;
    std::optional<std::size_t> bosBytes;
    std::optional<std::size_t> tableBytes;
    std::optional<std::string> tokenizer;
    std::optional<std::size_t> bosBeforeVoiceBytes;
    std::optional<ExpectedLoadError> error;
    // GoogleTest finds this by argument lookup and prints the row's name in place of a dump of the
    // object's bytes.
    friend void PrintTo(ConstantsCase const& row, std::ostream* out) { *out << row.name; }
};

class PocketConstantsFiles : public testing::TestWithParam<ConstantsCase> { };

TEST_P(PocketConstantsFiles, LoadWhenEverySizeFits)
{
    auto const& row = GetParam();
    lumora::test::TemporaryFolder const root("pocket-constants");
    auto const folder = root.path() / "constants_bin";
    std::filesystem::create_directory(folder);
    // Fills the file with floats that equal their own index, so a shifted or reordered read shows.
    // The loop stops at the last whole float: 131 bytes give the values 0 to 31 and three trailing
    // zero bytes.
    auto const write = [&](char const* file, std::optional<std::size_t> bytes) {
        if (bytes) {
            std::string data(*bytes, '\0');
            for (std::size_t index = 0; index + 4 <= data.size(); index += 4) {
                float const value = float(index / 4);
                std::memcpy(data.data() + index, &value, 4);
            }
            writeBytes(folder / file, data);
        }
    };
    write("bos_emb.bin", row.bosBytes);
    write("text_embed_table.bin", row.tableBytes);
    write("bos_before_voice.bin", row.bosBeforeVoiceBytes);
    if (row.tokenizer) {
        writeBytes(folder / "tokenizer.model", *row.tokenizer);
    }
    // Failing rows must return here, because the checks below dereference tableBytes, which is
    // empty in the row where all files are missing.
    if (row.error) {
        expectLoadError([&] { load(root.path()); }, *row.error);
        return;
    }
    auto const bundle = load(root.path());
    EXPECT_EQ(bundle.bosEmbedding.size(), 32U);
    // Float 31 holds 31, so the last value was read from its own place even when extra bytes
    // follow it.
    EXPECT_EQ(bundle.bosEmbedding[31], 31.0F);
    // Whole-number division drops a partial float, as the load must: 4099 bytes count as 1024
    // values.
    EXPECT_EQ(bundle.textEmbedTable.size(), *row.tableBytes / 4);
    EXPECT_EQ(bundle.tokenizer.pieces().size(), 1U);
    EXPECT_EQ(bundle.bosBeforeVoice.has_value(), row.bosBeforeVoiceBytes.has_value());
}

// The sizes in the errors count floats, not bytes: 132 bytes are 33 values where 32 are wanted,
// and 4095 bytes are 1023. The table must hold whole rows of 1024, so 4096 and 8192 bytes pass,
// while 8196 bytes give 2049 values and are refused. An empty table is refused too. With no files
// at all, the error names bos_emb.
INSTANTIATE_TEST_SUITE_P(PocketTts, PocketConstantsFiles,
    testing::Values(ConstantsCase { "Complete", 128, 4096, validTokenizer, 4096, std::nullopt },
        ConstantsCase { "TrailingBytesIgnored", 131, 4099, validTokenizer, 4097, std::nullopt },
        ConstantsCase { "WithoutBosBeforeVoice", 129, 8192, validTokenizer, std::nullopt, std::nullopt },
        ConstantsCase {
            "BosTooLong", 132, 4096, validTokenizer, 4096, ExpectedLoadError { Kind::invalidSize, "bos_emb", 32, 33 } },
        ConstantsCase { "BosTooShort", 124, 4096, validTokenizer, 4096,
            ExpectedLoadError { Kind::invalidSize, "bos_emb", 32, 31 } },
        ConstantsCase { "TableEmpty", 128, 0, validTokenizer, 4096,
            ExpectedLoadError { Kind::invalidSize, "text_embed_table", 1024, 0 } },
        ConstantsCase { "TableUnderOneValue", 128, 3, validTokenizer, 4096,
            ExpectedLoadError { Kind::invalidSize, "text_embed_table", 1024, 0 } },
        ConstantsCase { "TablePartialRow", 128, 8196, validTokenizer, 4096,
            ExpectedLoadError { Kind::invalidSize, "text_embed_table", 1024, 2049 } },
        ConstantsCase { "BosBeforeVoiceShort", 128, 4096, validTokenizer, 4095,
            ExpectedLoadError { Kind::invalidSize, "bos_before_voice", 1024, 1023 } },
        ConstantsCase { "TokenizerMissing", 128, 4096, std::nullopt, 4096,
            ExpectedLoadError { Kind::fileNotFound, "tokenizer.model" } },
        ConstantsCase { "TokenizerDamaged", 128, 4096, damagedTokenizer, 4096,
            ExpectedLoadError { Kind::tokenizerLoadFailed, "invalidData" } },
        ConstantsCase { "AllMissing", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            ExpectedLoadError { Kind::fileNotFound, "bos_emb" } }),
    [](auto const& info) { return std::string(info.param.name); });

// The voices that tests/engine/tts/pocket/pocket_voices.py writes, in a language root of their own.
class PocketVoices : public testing::Test {
protected:
    // Runs once before a suite's first test, so its tests share the generated files and must leave
    // them unchanged. The derived fault suite runs it again for itself, after the earlier suite's
    // folder was released.
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<lumora::test::TemporaryFolder>("pocket-voices");
        auto const script = lumora::test::sourceTree() / "tests/engine/tts/pocket/pocket_voices.py";
        // The single quotes keep a path with spaces together as one shell argument.
        std::string const command = "/usr/bin/python3 '" + script.string() + "' '" + root_->path().string() + "'";
        // A script that fails would leave voices out, and the tests would then report misleading
        // missing files, so the setup stops here with the command.
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("voice script failed: " + command);
        }
    }

    static void TearDownTestSuite() { root_.reset(); }

    // Valid only between suite setup and teardown, as it dereferences the pointer those two set
    // and clear.
    static std::filesystem::path const& root() { return root_->path(); }

private:
    static inline std::unique_ptr<lumora::test::TemporaryFolder> root_;
};

TEST_F(PocketVoices, SnapshotsKeepEveryLayerInOrder)
{
    auto const alba = loadVoice("alba", root());
    EXPECT_TRUE(alba.audioPrompt.empty());
    EXPECT_EQ(alba.promptLength, 0);
    ASSERT_TRUE(alba.cacheSnapshot);
    ASSERT_EQ(alba.cacheSnapshot->layers.size(), 6U);
    EXPECT_EQ(alba.cacheSnapshot->cacheSeqLen, 3);
    auto const& layer5 = alba.cacheSnapshot->layers[5];
    // Keys and values (2) for 3 positions of 1024 floats make 6144 values. Layer 5 counts up from
    // 5000, so the last is 5000 + 6143 = 11143; checking both ends shows that the layer is the
    // right one and its span complete.
    ASSERT_EQ(layer5.cache.size(), 2U * 3 * 1024);
    EXPECT_EQ(layer5.cache.front(), 5000.0F);
    EXPECT_EQ(layer5.cache.back(), 5000.0F + 2 * 3 * 1024 - 1);
    EXPECT_EQ(layer5.offset, 3);

    auto const deep = loadVoice("deep", root()).cacheSnapshot;
    // 24 layers against the 6 of alba: the number of layers comes from the file, not from a
    // constant.
    ASSERT_EQ(deep->layers.size(), 24U);
    EXPECT_EQ(deep->cacheSeqLen, 125);
    EXPECT_EQ(deep->layers[23].offset, 125);

    // The offset counts filled positions, so 512 is the highest value allowed; the fault table
    // below has 513 refused.
    EXPECT_EQ(loadVoice("boundary", root()).cacheSnapshot->layers[0].offset, 512) << "a full cache is no fault";
    EXPECT_EQ(loadVoice("shape100", root()).cacheSnapshot->cacheSeqLen, 100);

    // "+1" counts as layer 1; names of no layer, other suffixes and other prefixes are ignored.
    auto const ignoring = loadVoice("ignorednames", root()).cacheSnapshot;
    // Layer 1 starting at 1000 shows that its data came from the entry counted as layer 1.
    ASSERT_EQ(ignoring->layers.size(), 2U);
    EXPECT_EQ(ignoring->layers[1].cache.front(), 1000.0F);
}

TEST_F(PocketVoices, NamesKeepOnlyLettersNumbersAndUnderscores)
{
    EXPECT_EQ(sanitizedVoiceName("my-voice 2"), "myvoice2");
    // Letters and digits are judged as Unicode: the accented letters and the Arabic-Indic digit
    // stay, not just ASCII ones.
    EXPECT_EQ(sanitizedVoiceName("\u00e9l\u00e8ve_\u0663"), "\u00e9l\u00e8ve_\u0663");
    // The lookup uses the cleaned name, so this finds the voice stored as myvoice2.
    EXPECT_EQ(loadVoice("my-voice 2", root()).cacheSnapshot->layers.size(), 1U);
    // Nothing usable is left of these names after cleaning. They must fail as invalid, with the
    // name as it was given in the message, instead of looking for a file without a name.
    for (std::string const name : { "../", "..", "/", "-./-", "" }) {
        expectLoadError([&] { loadVoice(name, root()); }, { Kind::fileNotFound, "invalid voice name: " + name });
    }
    EXPECT_EQ(loadVoice("../alba", root()).cacheSnapshot->layers.size(), 6U)
        << "dots and slashes never leave the folder";
}

struct VoiceFaultCase {
    char const* name;
    std::string voice;
    ExpectedLoadError error;
    friend void PrintTo(VoiceFaultCase const& row, std::ostream* out) { *out << row.name; }
};

// Takes the parameter through WithParamInterface because PocketVoices already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class PocketVoiceFaults : public PocketVoices, public testing::WithParamInterface<VoiceFaultCase> { };

TEST_P(PocketVoiceFaults, AreRefusedWithTheirReason)
{
    expectLoadError([&] { loadVoice(GetParam().voice, root()); }, GetParam().error);
}

// The largest length a signed 64-bit size can hold; the header length in the table,
// 9223372036854775808, is one more.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// For size errors the two numbers are the wanted and the found amount. A gap reports the layer
// index wanted and the one met instead: 2 and 3 when layer 2 is absent. The file ending one byte
// early gives 8423 against 8424, and a backward span gives its begin and end, 8 and 4. The row
// whose span overflows passes -1, so its expected size goes unchecked.
INSTANTIATE_TEST_SUITE_P(PocketTts, PocketVoiceFaults,
    testing::Values(VoiceFaultCase { "Missing", "nobody", { Kind::fileNotFound, "nobody.safetensors" } },
        VoiceFaultCase { "SevenBytes", "seven", { Kind::invalidSize, "seven.safetensors: too small", 8, 7 } },
        VoiceFaultCase { "HeaderLengthPastInt64", "hugeheader",
            { Kind::invalidSize, "header length 9223372036854775808 exceeds Int.max", int64Max, 10 } },
        VoiceFaultCase { "HeaderPastFile", "headeroverflow", { Kind::invalidSize, "header overflow", 10, 100 } },
        VoiceFaultCase {
            "HeaderNotJson", "notjson", { Kind::malformed, "notjson.safetensors: header JSON parse failed: " } },
        VoiceFaultCase { "HeaderNotObject", "array", { Kind::malformed, "header is not a JSON object" } },
        VoiceFaultCase { "MetadataOnly", "metadataonly",
            { Kind::invalidSize, "no transformer.layers.*.self_attn/cache entries", 1, 0 } },
        VoiceFaultCase { "GapAtTwo", "gapattwo", { Kind::invalidSize, "not contiguous (gap at 2)", 2, 3 } },
        VoiceFaultCase { "GapAtZero", "gapatzero", { Kind::invalidSize, "not contiguous (gap at 0)", 0, 1 } },
        VoiceFaultCase { "OffsetMissing", "offsetsdiffer",
            { Kind::malformed, "cache/offset layer indices differ (caches: [0, 1], offsets: [0])" } },
        VoiceFaultCase {
            "UnexpectedShape", "wrongshape", { Kind::malformed, "unexpected cache shape [1, 2, 100, 16, 64]" } },
        VoiceFaultCase { "ShapeMismatch", "mismatch",
            { Kind::malformed, "cache shape mismatch at layer 1 ([2, 1, 3, 16, 64] vs [2, 1, 2, 16, 64])" } },
        VoiceFaultCase { "HalfFloatCache", "f16cache", { Kind::malformed, "layer 0 cache dtype F16 (want F32)" } },
        VoiceFaultCase {
            "Int32Offset", "i32offset", { Kind::malformed, "layer 0 offset shape/dtype unexpected ([1], I32)" } },
        VoiceFaultCase {
            "OffsetSpanShort", "shortoffset", { Kind::invalidSize, "layer 0 offset span too short", 8, 4 } },
        VoiceFaultCase {
            "NegativeOffset", "negativeoffset", { Kind::malformed, "layer 0 offset -1 outside the cache [0, 512]" } },
        VoiceFaultCase {
            "OffsetPastCapacity", "offset513", { Kind::malformed, "layer 0 offset 513 outside the cache [0, 512]" } },
        VoiceFaultCase { "OneBytePastFile", "pastend", { Kind::invalidSize, "overflows file", 8423, 8424 } },
        VoiceFaultCase { "EmptyEntry", "emptyentry", { Kind::malformed, "malformed entry 'extra'" } },
        VoiceFaultCase { "FractionInShape", "fractionshape", { Kind::malformed, "bad shape for 'extra'" } },
        VoiceFaultCase { "ShapePastInt64", "hugeshape", { Kind::malformed, "bad shape for 'extra'" } },
        VoiceFaultCase { "OffsetNotNumber", "stringoffset", { Kind::malformed, "bad offsets for 'extra'" } },
        VoiceFaultCase { "BeginBeforeData", "negativebegin", { Kind::malformed, "bad offsets for 'extra'" } },
        VoiceFaultCase { "BackwardSpan", "backwardspan", { Kind::invalidSize, "negative span for 'extra'", 8, 4 } },
        VoiceFaultCase { "SpanOverflowsInt64", "spanoverflow",
            { Kind::invalidSize, "tensor 'extra' overflows file", -1, int64Max } }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor::PocketTtsConstantsLoader
