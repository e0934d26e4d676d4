"""Writes the PocketTTS text benchmark's files into OUTPUT_FOLDER/constants_bin.

Usage: pockettts_text.py OUTPUT_FOLDER
"tokenizer.model": a SentencePiece model of 2,000 CMUdict words as word pieces, every letter, digit and mark, and a
few word-inner pieces, scored like a trained model (longer pieces score better per character).
"deep.safetensors": a voice of 24 layers and 125 positions.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, os.pardir, "tests", "engine", "tts", "pocket"))
import pocket_voices  # noqa: E402
import sentencepiece_models as sp  # noqa: E402

CMUDICT = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"


def words():
    found = []
    with open(CMUDICT) as dictionary:
        for line in dictionary:
            word = line.split(" ", 1)[0]
            if word.isalpha() and word.isascii() and word.islower():
                found.append(word)
    step = max(1, len(found) // 2000)
    return found[::step][:2000]


def tokenizer():
    pieces = [(sp.M, -2.0)]
    pieces += [(chr(c), -6.0) for c in range(0x21, 0x7F)]
    pieces += [(sp.M + w, -1.0 - 0.1 * len(w)) for w in words()]
    pieces += [(inner, -4.0) for inner in ("ing", "tion", "er", "ed", "ly", "es", "th", "an", "re", "on")]
    return sp.model(pieces)


if __name__ == "__main__":
    folder = os.path.join(sys.argv[1], "constants_bin")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tokenizer.model"), "wb") as out:
        out.write(tokenizer())
    with open(os.path.join(folder, "deep.safetensors"), "wb") as out:
        out.write(pocket_voices.safetensors(pocket_voices.voice(24, 125)))
