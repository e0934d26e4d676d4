"""Converts the dictionaries of the npm package pinyin 4.0.0 into the engine's two dictionary files.

Usage: make_pinyin_dict.py SOURCE OUTPUT_FOLDER
SOURCE is the package's lib/cjs/pinyin.js, checked against its sha256 and read as text, never run: its lines
`dict[0x...] = "reading,reading";` give "pinyin_single.bin" (ascending scalar order; a reading listed twice is kept
once, as the package's every-reading mode gives it), and the entries of its `phrases_dict` object give
"pinyin_phrases.bin" (file order; one reading per syllable, the first where the package lists two).
Both files: records of little-endian integers and length-prefixed UTF-8 without header.
"""
import hashlib
import json
import os
import re
import struct
import sys

DIGEST = "aa38d4e0de1a327fda4d85b8d59a28452c20b906c55e20432ff1de5cc58abb4e"
SINGLE = re.compile(r'^dict\[0x([0-9a-fA-F]+)\] = "([^"]*)";', re.M)
PHRASE = re.compile(r'^\s*("(?:[^"\\]|\\.)*"):\s*(\[.*\]),?\s*$')


def text_of(path):
    data = open(path, "rb").read()
    digest = hashlib.sha256(data).hexdigest()
    if digest != DIGEST:
        sys.exit("%s: sha256 %s, expected %s" % (path, digest, DIGEST))
    return data.decode("utf-8")


def short(text, limit, what):
    data = text.encode("utf-8")
    if len(data) > limit:
        sys.exit("%s longer than %d bytes: %r" % (what, limit, text))
    return data


def readings(values):
    if len(values) > 255:
        sys.exit("more than 255 readings: %r" % values)
    out = struct.pack("<B", len(values))
    for value in values:
        data = short(value, 255, "reading")
        out += struct.pack("<B", len(data)) + data
    return out


def singles(text):
    out = {}
    for match in SINGLE.finditer(text):
        unique = []
        for reading in match.group(2).split(","):
            if reading not in unique:
                unique.append(reading)
        out[int(match.group(1), 16)] = unique
    return out


def phrases(text):
    start = text.index("const phrases_dict = {")
    end = text.index("\n};", start)
    out = []
    for line in text[start:end].split("\n")[1:]:
        match = PHRASE.match(line)
        if not match:
            sys.exit("unreadable word line: %r" % line)
        out.append((json.loads(match.group(1)), [syllable[0] for syllable in json.loads(match.group(2))]))
    return out


def main():
    source, folder = sys.argv[1:3]
    text = text_of(source)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "pinyin_single.bin"), "wb") as out:
        for scalar, values in sorted(singles(text).items()):
            out.write(struct.pack("<I", scalar) + readings(values))
    with open(os.path.join(folder, "pinyin_phrases.bin"), "wb") as out:
        for word, values in phrases(text):
            data = short(word, 65535, "word")
            out.write(struct.pack("<H", len(data)) + data + readings(values))


if __name__ == "__main__":
    main()
