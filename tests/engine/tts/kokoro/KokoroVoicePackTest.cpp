/*
 * Checks how a voice pack is read and cut into style rows, with the real Kokoro voice files as the
 * reference. The tests turn a file's raw bytes into floats on their own and compare them with what
 * the loader stores and what a slice returns. Refusals are provoked with files of the wrong size,
 * a missing path and an overlong vector. The sizes rest on 130560 floats, which is 510 rows of
 * 256.
 */
#include "KokoroFixtures.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerVoicePack.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace velquor {
namespace {

using test::KokoroVoices;

// Copies through memcpy, so the string's bytes need no float alignment. The division rounds down,
// so bytes after the last whole float are dropped.
std::vector<float> floatsOf(std::string const& bytes)
{
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

TEST(KokoroVoicePack, EveryRealPackLoadsWithTheFileFloatsInOrder)
{
    auto const& voices = KokoroVoices::shared();
    ASSERT_EQ(voices.names().size(), 54u);
    for (auto const& name : voices.names()) {
        SCOPED_TRACE(name);
        auto const pack = VovoziVerVoicePack::load(voices.file(name));
        auto const expected = floatsOf(voices.bytes(name));
        // Must stop the test on a mismatch, because the memcmp below reads from the storage
        // without a bound of its own.
        ASSERT_EQ(pack.storage().size(), 130560u);
        EXPECT_EQ(std::memcmp(pack.storage().data(), expected.data(), expected.size() * sizeof(float)), 0);
    }
}

struct KokoroSliceCase {
    char const* name;
    long long length;
    int row;
};

class KokoroVoicePackRows : public testing::TestWithParam<KokoroSliceCase> { };

// The timbre half comes first in a row and the prosody half second; a swap would give the other voice's colour.
TEST_P(KokoroVoicePackRows, SplitTheRowForTheLengthIntoItsTwoHalves)
{
    auto const& voices = KokoroVoices::shared();
    auto const values = floatsOf(voices.bytes("af_heart"));
    auto const slice = VovoziVerVoicePack::load(voices.file("af_heart")).slice(GetParam().length);
    // Length 2 gives row 1, floats 256 to 511; the last row, 509, ends exactly at 130560.
    auto const row = values.begin() + GetParam().row * 256;
    EXPECT_EQ(slice.styleTimbre, std::vector<float>(row, row + 128));
    EXPECT_EQ(slice.styleS, std::vector<float>(row + 128, row + 256));
}

// The row is the length minus one, held within 0 to 509: 510 gives 509 and so does 4000, while 0
// and -5 both give 0.
INSTANTIATE_TEST_SUITE_P(KokoroVoicePack, KokoroVoicePackRows,
    testing::Values(KokoroSliceCase { "Zero", 0, 0 }, KokoroSliceCase { "One", 1, 0 },
        KokoroSliceCase { "Negative", -5, 0 }, KokoroSliceCase { "Two", 2, 1 }, KokoroSliceCase { "Max", 510, 509 },
        KokoroSliceCase { "Beyond", 4000, 509 }),
    [](auto const& info) { return info.param.name; });

struct KokoroBadPackCase {
    char const* name;
    std::size_t bytes;
    std::string message;
};

class KokoroBadVoicePacks : public testing::TestWithParam<KokoroBadPackCase> { };

TEST_P(KokoroBadVoicePacks, AreRefusedWithTheirSize)
{
    lumora::test::TemporaryFolder folder("kokoro-pack");
    auto const file = folder.path() / "cut.bin";
    // A whole pack is 130560 * 4 = 522240 bytes. Smaller cases cut a real file; 522241 takes the
    // whole file and appends one zero byte, since substr cannot lengthen it.
    std::ofstream(file, std::ios::binary)
        << KokoroVoices::shared().bytes("ff_siwis").substr(0, GetParam().bytes)
        << std::string(GetParam().bytes > 522240 ? GetParam().bytes - 522240 : 0, '\0');
    try {
        VovoziVerVoicePack::load(file);
        FAIL() << "loaded";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::invalidVoicePack);
        EXPECT_EQ(error.text(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(KokoroVoicePack, KokoroBadVoicePacks,
    testing::Values(KokoroBadPackCase { "Empty", 0, "expected 130560 fp32 elements, got 0" },
        KokoroBadPackCase { "OneFloatShort", 522236, "expected 130560 fp32 elements, got 130559" },
        KokoroBadPackCase { "OneByteLong", 522241, "file size 522241 is not a multiple of sizeof(Float)=4" }),
    [](auto const& info) { return info.param.name; });

TEST(KokoroVoicePack, AMissingFileIsNamedAndAnyFloatIsAccepted)
{
    lumora::test::TemporaryFolder folder("kokoro-pack");
    try {
        VovoziVerVoicePack::load(folder.path() / "none.bin");
        FAIL() << "loaded";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::voicePackMissing);
        EXPECT_EQ(error.url(), folder.path() / "none.bin");
    }
    std::vector<float> values(130560, std::numeric_limits<float>::quiet_NaN());
    // Index 128 opens the second half of row 0, the row that length 1 selects.
    values[128] = 1.5f;
    auto const slice = VovoziVerVoicePack(values).slice(1);
    EXPECT_TRUE(std::isnan(slice.styleTimbre[0]));
    EXPECT_EQ(slice.styleS[0], 1.5f);
    EXPECT_THROW(VovoziVerVoicePack(std::vector<float>(130561)), VovoziVerError);
}

} // namespace
} // namespace velquor
