/*
 * Scores a phonemizer against espeak-ng as a phoneme error rate. phonemeErrorRate sends each
 * recording transcript through the given function and through an espeak-ng process, folds both
 * results into one alphabet, and divides the summed edit distances by the summed reference length.
 * It needs espeak-ng and the transcript files installed, and must be called inside a running gtest
 * test, because the helpers record expectations.
 */
#pragma once

#include "platform/text/ScalarProperties.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

// espeak-ng as an independent reference for the English phonemizers: run as a child process only, never linked.
namespace velquor::test {

// Both phoneme strings in one alphabet, as scalars: stress, length, ties and spaces dropped, the lexicon's diphthong
// capitals expanded, and the reference's affricates, r-coloured vowels, flaps and reduced vowels written as the
// lexicon writes them.
inline std::u32string commonAlphabet(std::string const& phonemes)
{
    // The marks go in a pass of their own, so that an affricate written with a tie has its t and ʃ
    // side by side when the second pass looks for pairs.
    std::u32string in;
    for (auto const scalar : lumora::text::unicodeScalars(phonemes)) {
        if (scalar == U'ˈ' || scalar == U'ˌ' || scalar == U'ː' || scalar == U'ˑ' || scalar == U'\u0361'
            || lumora::text::isWhiteSpaceScalar(scalar))
            continue;
        in += scalar;
    }
    std::u32string out;
    for (std::size_t at = 0; at < in.size(); ++at) {
        auto const scalar = in[at];
        // The zero at the end of the string matches none of the comparisons below, so the last
        // scalar needs no special case.
        auto const next = at + 1 < in.size() ? in[at + 1] : U'\0';
        if ((scalar == U't' && next == U'ʃ') || (scalar == U'd' && next == U'ʒ')) {
            out += scalar == U't' ? U'ʧ' : U'ʤ';
            ++at;
            continue;
        }
        switch (scalar) {
        case U'A':
            // Without the expansion, a lexicon A against the reference's eɪ would cost two edits
            // although both mean the same sound.
            out += U"eɪ";
            break;
        case U'I':
            out += U"aɪ";
            break;
        case U'O':
            out += U"oʊ";
            break;
        case U'W':
            out += U"aʊ";
            break;
        case U'Y':
            out += U"ɔɪ";
            break;
        case U'ɚ':
            out += U"əɹ";
            break;
        case U'ɝ':
            out += U"ɜɹ";
            break;
        case U'ɜ':
            // A ɜ already followed by ɹ stays as it is, and the ɹ is copied on the next turn. A
            // bare one, as left of ɜː once the length mark is dropped, gets its ɹ here, so both
            // spellings end as ɜɹ.
            out += next == U'ɹ' ? U"ɜ" : U"ɜɹ";
            break;
        case U'ɾ':
            out += U't';
            break;
        case U'ᵻ':
            out += U'ɪ';
            break;
        case U'ɐ':
            out += U'ə';
            break;
        case U'r':
            out += U'ɹ';
            break;
        case U'g':
            out += U'ɡ';
            break;
        default:
            out += scalar;
        }
    }
    return out;
}

inline std::size_t phonemeEditDistance(std::u32string const& a, std::u32string const& b)
{
    // Levenshtein distance in a single row: after round i, row[j] is the distance between the
    // first i scalars of a and the first j of b. For "tə" against "t" the row goes from 0 1 to 1 0
    // and then 2 1, so the result is 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        auto diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs it as its diagonal.
            auto const above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

inline std::string espeakPhonemes(std::string const& text)
{
    lumora::test::ChildProcess::Options options;
    options.arguments = { "espeak-ng", "-q", "--ipa", "-v", "en-us", text };
    options.pipeOutput = true;
    lumora::test::ChildProcess espeak(std::move(options));
    std::string phonemes;
    // The output is read to its end before the wait below, as a child blocked on a full pipe would
    // never exit. The added spaces vanish in commonAlphabet.
    while (auto line = espeak.readLine(std::chrono::seconds(30)))
        phonemes += *line + " ";
    EXPECT_EQ(espeak.wait(std::chrono::seconds(30)), 0);
    return phonemes;
}

// The transcripts of the recordings of pocketsphinx-testdata, without their markers and utterance names.
inline std::vector<std::string> recordingTranscripts()
{
    std::vector<std::string> texts;
    std::regex const markers(R"(<s>|</s>|\([^)]*\))");
    for (auto const* file : { "/usr/share/pocketsphinx/test/data/librivox/transcription",
             "/usr/share/pocketsphinx/test/data/cards/cards.transcription" }) {
        // A file that cannot be opened gives no lines and no error; the check for at least ten
        // transcripts in phonemeErrorRate is what notices it.
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            auto text = std::regex_replace(line, markers, "");
            if (text.find_first_not_of(' ') != std::string::npos)
                texts.push_back(text);
        }
    }
    return texts;
}

// The edit distance of `phonemize`'s output from espeak-ng's over the recordings' transcripts, in one alphabet, per
// reference phoneme; printed with the counts.
inline double phonemeErrorRate(std::function<std::string(std::string const&)> const& phonemize)
{
    auto const texts = recordingTranscripts();
    EXPECT_GE(texts.size(), 10u);
    std::size_t edits = 0;
    std::size_t length = 0;
    for (auto const& text : texts) {
        auto const ours = commonAlphabet(phonemize(text));
        auto const reference = commonAlphabet(espeakPhonemes(text));
        edits += phonemeEditDistance(ours, reference);
        length += reference.size();
    }
    // Pooled over all texts, so long transcripts weigh more: 2 edits in 10 phonemes and 0 in 90
    // make 2%, not the 10% that averaging the two rates would give.
    auto const rate = static_cast<double>(edits) / static_cast<double>(length);
    std::cout << "phoneme error rate against espeak-ng: " << rate * 100 << "% over " << texts.size() << " transcripts, "
              << length << " reference phonemes\n";
    return rate;
}

} // namespace velquor::test
