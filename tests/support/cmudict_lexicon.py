#!/usr/bin/python3
"""Writes "us_lexicon_cache.json" from the CMU pronouncing dictionary of Debian's pocketsphinx-en-us.

"lower" holds every word with its first pronunciation; "caseSensitive" the names of the letters A to Z, taken from
the dictionary's "a." to "z." entries. ARPAbet phones become IPA symbols, one symbol per token, the five diphthongs
as the capitals A, I, O, W and Y that the phonemizers expand; a stress digit, when the dictionary has one, becomes
"ˈ" or "ˌ" before the vowel.

usage: cmudict_lexicon.py OUTPUT [DICTIONARY]
"""

import json
import re
import sys

DICTIONARY = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"

# Vowels: (without stress or unstressed, stressed).
VOWELS = {
    "AA": (["ɑ"], ["ɑ"]),
    "AE": (["æ"], ["æ"]),
    "AH": (["ə"], ["ʌ"]),
    "AO": (["ɔ"], ["ɔ"]),
    "AW": (["W"], ["W"]),
    "AY": (["I"], ["I"]),
    "EH": (["ɛ"], ["ɛ"]),
    "ER": (["ə", "ɹ"], ["ɜ", "ɹ"]),
    "EY": (["A"], ["A"]),
    "IH": (["ɪ"], ["ɪ"]),
    "IY": (["i"], ["i"]),
    "OW": (["O"], ["O"]),
    "OY": (["Y"], ["Y"]),
    "UH": (["ʊ"], ["ʊ"]),
    "UW": (["u"], ["u"]),
}

CONSONANTS = {
    "B": "b", "CH": "ʧ", "D": "d", "DH": "ð", "F": "f", "G": "ɡ", "HH": "h", "JH": "ʤ", "K": "k", "L": "l",
    "M": "m", "N": "n", "NG": "ŋ", "P": "p", "R": "ɹ", "S": "s", "SH": "ʃ", "T": "t", "TH": "θ", "V": "v",
    "W": "w", "Y": "j", "Z": "z", "ZH": "ʒ",
}

STRESS = {"1": "ˈ", "2": "ˌ"}


def tokens(phones):
    out = []
    for phone in phones:
        base, digit = re.fullmatch(r"([A-Z]+)([012]?)", phone).groups()
        if base in VOWELS:
            if digit in STRESS:
                out.append(STRESS[digit])
            unstressed, stressed = VOWELS[base]
            # Without a digit, the two vowels that differ by stress are read as their more frequent, weak form.
            weak = digit == "0" or (digit == "" and base in ("AH", "ER"))
            out.extend(unstressed if weak else stressed)
        else:
            out.append(CONSONANTS[base])
    return out


def main():
    output = sys.argv[1]
    dictionary = sys.argv[2] if len(sys.argv) > 2 else DICTIONARY
    lower = {}
    letters = {}
    with open(dictionary, encoding="utf-8") as lines:
        for line in lines:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            word, *phones = line.split()
            if "(" in word or not phones:
                continue
            if len(word) == 2 and word[1] == "." and "a" <= word[0] <= "z":
                letters[word[0].upper()] = tokens(phones)
            lower.setdefault(word, tokens(phones))
    with open(output, "w", encoding="utf-8") as out:
        json.dump({"lower": lower, "caseSensitive": letters}, out, ensure_ascii=False)


if __name__ == "__main__":
    main()
