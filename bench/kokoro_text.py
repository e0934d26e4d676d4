"""Writes the Kokoro text benchmark's files.

Usage: kokoro_text.py VARIANT_FOLDER KOKORO_FOLDER
VARIANT_FOLDER gets kokoro_pipeline.py's seven random-weight stages of real size, with a "vocab.json" of the symbols
the English front end writes (the lexicon's phonemes, the Mandarin ones and punctuation, as the real vocabulary holds
them) in place of that script's stand-in symbols.
KOKORO_FOLDER gets "us_lexicon_cache.json" from the CMU pronouncing dictionary and g2p_models.py's random-weight
English grapheme-to-phoneme pair of real size, its 70 phonemes being English symbols of that vocabulary.
"""
import json
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, os.pardir, "tests", "engine", "tts", "kokoro"))
import g2p_models  # noqa: E402
import kokoro_pipeline  # noqa: E402
import make_kokoro_stages  # noqa: E402


def main(variant, kokoro):
    kokoro_pipeline.main(variant)
    symbols = make_kokoro_stages.symbols()
    assert len(symbols) < kokoro_pipeline.VOCAB
    with open(os.path.join(variant, "vocab.json"), "w", encoding="utf-8") as out:
        json.dump({symbol: index + 1 for index, symbol in enumerate(symbols)}, out, ensure_ascii=False)
    os.makedirs(kokoro, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(here, os.pardir, "tests", "support", "cmudict_lexicon.py"),
                    os.path.join(kokoro, "us_lexicon_cache.json")], check=True)
    english = [symbol for symbol in make_kokoro_stages.ENGLISH if symbol.islower() or not symbol.isascii()]
    g2p_models.english(kokoro, english[:70])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
