#pragma once

#include "engine/tts/mandarin/MandarinCustomLexicon.hpp"
#include "engine/tts/mandarin/MandarinG2pwModel.hpp"
#include "engine/tts/mandarin/MandarinJiebaHmm.hpp"
#include "engine/tts/mandarin/MandarinPinyinDict.hpp"
#include "engine/tts/mandarin/MandarinPinyinNormalizer.hpp"
#include "runtime/Task.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velquor {

// Chinese text to the phoneme string of the Kokoro synthesiser's Mandarin voice: numbers spelled out, punctuation
// mapped, words found in the custom lexicon and the dictionary, the rest cut by the HMM, polyphones decided by the
// g2pW model, then erhua, tone sandhi and the bopomofo symbols per stretch of syllables. A value: copies share the
// immutable tables and the model.
class MandarinG2P {
public:
    // Tone-mark readings, one per syllable, of a word or of one character.
    struct Pinyin {
        std::vector<std::string> readings;
        std::int64_t hanziCount = 0;
        friend bool operator==(Pinyin const&, Pinyin const&) = default;
    };
    // Consecutive syllable tokens of a custom-lexicon entry.
    struct Syllables {
        std::vector<MandarinPinyinNormalizer::Syllable> syllables;
        friend bool operator==(Syllables const&, Syllables const&) = default;
    };
    struct Punctuation {
        std::string text;
        friend bool operator==(Punctuation const&, Punctuation const&) = default;
    };
    // Text copied unchanged: ASCII, a character without a reading, bopomofo tokens of a lexicon entry.
    struct Literal {
        std::string text;
        friend bool operator==(Literal const&, Literal const&) = default;
    };
    // The digit-form label the polyphone model chose for one character.
    struct BopomofoOverride {
        std::string text;
        friend bool operator==(BopomofoOverride const&, BopomofoOverride const&) = default;
    };
    using Segment = std::variant<Pinyin, Syllables, Punctuation, Literal, BopomofoOverride>;

    // A polyphonic character awaiting the model: its segment's index and its index among the text's characters.
    struct PolyphoneTarget {
        std::int64_t segmentIdx = 0;
        std::int64_t charPos = 0;
        friend bool operator==(PolyphoneTarget const&, PolyphoneTarget const&) = default;
    };

    // The segmenter and the model may be null: every character is then a word, and first readings are used.
    MandarinG2P(std::shared_ptr<MandarinPinyinDict const> dict, std::shared_ptr<MandarinJiebaHmm const> jiebaHmm,
        std::shared_ptr<MandarinG2pwModel const> g2pw);
    MandarinG2P(
        std::shared_ptr<MandarinPinyinDict const> dict, std::shared_ptr<MandarinCustomLexicon const> customLexicon);
    MandarinG2P(MandarinG2P const& other);
    MandarinG2P& operator=(MandarinG2P const& other);

    // Replacing the lexicon while calls run is safe: each call keeps the lexicon it started with.
    std::shared_ptr<MandarinCustomLexicon const> customLexicon() const;
    void setCustomLexicon(std::shared_ptr<MandarinCustomLexicon const> customLexicon);

    // Throws VovoziVerError::inputProcessingFailed for text that is not UTF-8, text empty once normalised, and text
    // that yields no phonemes. A failing polyphone model and an unwritable syllable are logged, not thrown. The task
    // keeps what it needs: the pipeline may go away before it runs.
    lumora::Task<std::string> phonemize(std::string text) const;

    // Some scalar is a Han ideograph (the unified, extension and compatibility blocks) or 〇.
    static bool looksLikeHanzi(std::string_view text);

    MandarinPinyinDict const& dict() const { return *dict_; }
    MandarinJiebaHmm const* jiebaHmm() const { return jiebaHmm_.get(); }
    MandarinG2pwModel const* g2pw() const { return g2pw_.get(); }

private:
    std::shared_ptr<MandarinPinyinDict const> dict_;
    std::shared_ptr<MandarinJiebaHmm const> jiebaHmm_;
    std::shared_ptr<MandarinG2pwModel const> g2pw_;
    std::atomic<std::shared_ptr<MandarinCustomLexicon const>> customLexicon_;
};

} // namespace velquor
