"""Writes small SentencePiece model files, good and damaged, into the folder named by the first argument."""

import os
import struct
import sys


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def key(field, wire):
    return varint((field << 3) | wire)


def delimited(field, payload):
    return key(field, 2) + varint(len(payload)) + payload


def piece(text=None, score=None, kind=None):
    payload = b""
    if text is not None:
        payload += delimited(1, text.encode("utf-8") if isinstance(text, str) else text)
    if score is not None:
        payload += key(2, 5) + struct.pack("<f", score)
    if kind is not None:
        payload += key(3, 0) + varint(kind)
    return delimited(1, payload)


def model(pieces, extra=b""):
    return b"".join(piece(*entry) for entry in pieces) + extra


M = "\u2581"
letters = [(chr(c), -5.0, 1) for c in range(ord("a"), ord("z") + 1)]
# Fields a real model carries around its pieces: trainer settings, a version number, fixed-width values.
surroundings = delimited(2, b"\x0a\x03bpe") + key(7, 0) + varint(300) + key(8, 1) + b"\0" * 8 + key(9, 5) + b"\0" * 4

# One piece per character, so a text covered by it counts one token per character plus the leading marker.
character_pieces = [(M, -1.0)] + [(chr(c), -1.0) for c in range(0x21, 0x7F)] + [(c, -1.0) for c in "\u00e9\u00ab\u00bb"]

models = {
    "characters.model": model(character_pieces),
    "scores.model": model([(M + "a", -1.0), (M, -3.0), ("a", -3.0)]),
    "vocabulary.model": model(
        [(M, -2.0), (M + "hello", -3.0), (M + "world", -3.0), ("lo", -4.0), ("\u00e9", -4.0)]
        + letters
        + [("lo", -4.5), (None, -1.0)],
        surroundings,
    ),
    "decomposed-duplicate.model": model([("e\u0301", -1.0), ("x", -1.0), ("\u00e9", -1.0)]),
    "score-only.model": model([(None, 5.0)]),
    "empty.model": b"",
    "ends-inside-piece.model": key(1, 2) + varint(10) + b"\x0a\x01a",
    "ends-inside-varint.model": key(1, 2) + b"\x80",
    "ends-inside-score.model": delimited(1, key(2, 5) + b"\0\0"),
    "inner-field-past-entry.model": delimited(1, key(1, 2) + varint(5) + b"ab") + b"cdefgh",
    "wire-type-3.model": key(4, 3),
    "wire-type-6-in-piece.model": delimited(1, key(1, 6)),
    "eleven-byte-varint.model": key(7, 0) + b"\xff" * 10 + b"\x01",
    "invalid-utf8.model": model([(b"\xff", -1.0)]),
}

if __name__ == "__main__":
    folder = sys.argv[1]
    for name, data in models.items():
        with open(os.path.join(folder, name), "wb") as stream:
            stream.write(data)
