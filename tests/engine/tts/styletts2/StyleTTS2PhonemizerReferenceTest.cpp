/*
 * Measures how far the lexicon-based phonemizer strays from reference phonemes, accepting an error
 * rate of at most 0.25. A Python script builds the lexicon file in a temporary folder, the asset
 * cache loads it, and the resulting maps are moved into a phonemizer whose fallback model only
 * records the words it is asked for. That list must stay empty, so the rate reflects the lexicon
 * and spelling rules alone.
 */
#include "engine/tts/styletts2/StyleTTS2Phonemizer.hpp"

#include "engine/tts/styletts2/StyleTTS2TextCleaner.hpp"
#include "engine/tts/text/LexiconAssetCache.hpp"
#include "engine/tts/text/PhonemeReference.hpp"
#include "runtime/SyncWait.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velquor {
namespace {

// The symbol groups without the pass-through punctuation, which espeak-ng does not write.
std::string withoutPunctuation(std::string const& phonemes)
{
    std::string kept;
    for (auto const& group : StyleTTS2Phonemizer::tokenize(phonemes)) {
        // The size test limits this to one-byte groups, so a multi-byte phoneme is never judged by
        // its first byte.
        if (group.size() == 1 && std::string_view(";:,.!?\"").find(group[0]) != std::string_view::npos) {
            continue;
        }
        kept += group + " ";
    }
    return kept;
}

TEST(StyleTTS2PhonemizerReference, TheLexiconPhonemizerAgreesWithEspeakOverTheRecordingsTranscripts)
{
    lumora::test::TemporaryFolder folder("styletts2-reference");
    auto const script = lumora::test::sourceTree() / "tests/support/cmudict_lexicon.py";
    auto const lexicon = folder.path() / LexiconAssetCache::fileName;
    // The script must write under the name the cache looks for. ASSERT ends the test here, since
    // nothing below works without the file.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + lexicon.string() + "'").c_str()), 0);
    LexiconAssetCache::TokenSet tokens;
    for (auto const& [symbol, id] : StyleTTS2TextCleaner::dictionary()) {
        tokens.insert(symbol);
    }
    LexiconAssetCache cache;
    lumora::syncWait(cache.ensureLoaded(folder.path(), tokens));
    auto lexicons = cache.lexicons();
    std::vector<std::string> unknown;
    StyleTTS2Phonemizer const phonemizer(std::move(lexicons.word), std::move(lexicons.caseSensitive),
        [&](std::string const& word) -> std::optional<std::vector<std::string>> {
            unknown.push_back(word);
            return std::nullopt;
        });

    auto const rate = test::phonemeErrorRate(
        [&](std::string const& text) { return withoutPunctuation(phonemizer.phonemize(text)); });
    EXPECT_LE(rate, 0.25);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(unknown.empty()) << unknown.front();
}

} // namespace
} // namespace velquor
