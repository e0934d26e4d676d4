/*
 * Pairs a recorded tone with the text its tokens should produce, so engine tests can compare a
 * transcription exactly. `named` reads the recording's WAV for the samples and spells the text by
 * looking up its token ids in the test vocabulary.
 */
#pragma once

#include "audio/DictationAudioFrame.hpp"
#include "engine/AsrTestBundle.hpp"
#include "engine/HubFixture.hpp"
#include "engine/TdtTestModels.hpp"

#include <cstddef>
#include <string>

namespace lumora::test {

// The samples of a designed tone recording, and the text its tokens spell.
struct ToneAudio {
    PCMBytes pcm;
    std::string text;

    static ToneAudio named(std::string const& name)
    {
        auto const recording = velquor::test::ToneRecording::named(name);
        auto const wav = velquor::test::readFile(recording.file);
        // The first 44 bytes are taken to be the WAV header, so the file must hold its samples
        // directly after a plain header of that size.
        ToneAudio audio { PCMBytes(wav.begin() + 44, wav.end()), {} };
        auto const vocabulary = velquor::test::TdtTestModels::shared().vocabulary("vocab_v3.json");
        for (auto const id : recording.ids()) {
            audio.text += vocabulary.at(id);
        }
        std::string spaced;
        for (std::size_t at = 0; at < audio.text.size();) {
            // The word mark U+2581 takes three bytes in UTF-8, hence the step of three.
            if (audio.text.compare(at, 3, "\u2581") == 0) {
                spaced += ' ';
                at += 3;
            } else {
                spaced += audio.text[at++];
            }
        }
        // The first word's mark leaves a leading space, which is dropped here. The text must hold
        // something besides spaces, or `substr` throws.
        audio.text = spaced.substr(spaced.find_first_not_of(' '));
        return audio;
    }
};

} // namespace lumora::test
