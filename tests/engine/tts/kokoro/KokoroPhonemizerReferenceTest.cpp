/*
 * Measures how far the English phonemizer, fed from a generated lexicon, departs from reference
 * phonemes. A script writes the lexicon, the cache loads it against the model's vocabulary, and
 * the phonemizer built from it is scored over the reference texts.
 */
#include "KokoroFixtures.hpp"
#include "engine/tts/kokoro/VovoziVerEnglishPhonemizer.hpp"
#include "engine/tts/kokoro/VovoziVerVocab.hpp"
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

TEST(KokoroPhonemizerReference, TheLexiconPhonemizerAgreesWithEspeakOverTheRecordingsTranscripts)
{
    lumora::test::TemporaryFolder folder("kokoro-reference");
    auto const script = lumora::test::sourceTree() / "tests/support/cmudict_lexicon.py";
    auto const lexicon = folder.path() / LexiconAssetCache::fileName;
    // Needs Python 3 at this path; the assertion stops the test when the script fails, as nothing
    // below works without the lexicon.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + lexicon.string() + "'").c_str()), 0);
    auto const vocab = VovoziVerVocab::load(test::KokoroStages::shared().folder() / "vocab.json");
    LexiconAssetCache::TokenSet tokens;
    // The characters are the tokens the cache is given to load against.
    for (auto const& [character, id] : vocab.map())
        tokens.insert(character);
    LexiconAssetCache cache;
    lumora::syncWait(cache.ensureLoaded(folder.path(), tokens));
    auto lexicons = cache.lexicons();
    std::vector<std::string> unknown;
    // The fallback records each word it is asked for and supplies no phonemes, so the list must
    // end empty.
    VovoziVerEnglishPhonemizer const phonemizer(std::move(lexicons.word), std::move(lexicons.caseSensitive), {}, {},
        [&](std::string const& word) -> std::optional<std::vector<std::string>> {
            unknown.push_back(word);
            return std::nullopt;
        });

    auto const rate = test::phonemeErrorRate([&](std::string const& text) { return phonemizer.phonemize(text); });
    EXPECT_LE(rate, 0.25);
    EXPECT_TRUE(unknown.empty()) << unknown.front();
}

} // namespace
} // namespace velquor
