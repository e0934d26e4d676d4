"""Converts the Chinese word segmenter's HMM tables of Debian's python3-jieba into the engine's three table files,
and cuts Han runs with an independent Viterbi decoder as the engine's reference.

Usage: make_jieba_tables.py OUTPUT_FOLDER
         writes "jieba_hmm_start.bin", "jieba_hmm_trans.bin" and "jieba_hmm_emit.bin" (little-endian float32; every
         character of any state in ascending scalar order, 20 bytes each; a state a character lacks, and the tables'
         -3.14e100, written as -3.14e38), after checking the three source tables against their published sha256.
       make_jieba_tables.py --reference OUTPUT_FOLDER RUNS OUT
         RUNS holds one Han run per line; OUT gets one JSON object per run: "converted" the words over the tables read
         back from the three files, "original" over the source tables in float64, each with its path score, and
         "convertedPathOriginalScore" the converted words' path scored over the source tables.
The source tables are Python literals, read as data (ast.literal_eval), never imported or run.
"""
import ast
import hashlib
import json
import math
import os
import struct
import sys

SOURCE = "/usr/lib/python3/dist-packages/jieba/finalseg"
DIGESTS = {
    "prob_start.py": "14c5706ced5cd3b42eb4873d4b88f7f52a7bdf80fbd767bc4423d361e20c5330",
    "prob_trans.py": "54dfbc252ed71480d4f0cdfdf516ecfbe44efd0f6c3c64b158e7039f2906c91b",
    "prob_emit.py": "27d46b1c9efe4dd148fde8be042a21be40e3562d0c7f1273f9de7abae12ebb8d",
}
STATES = "BMES"  # the engine's order: begin, middle, end, single
FLOOR = -3.14e38
PREVIOUS = {"B": "ES", "M": "MB", "E": "BM", "S": "SE"}


def source_table(name):
    path = os.path.join(SOURCE, name)
    data = open(path, "rb").read()
    digest = hashlib.sha256(data).hexdigest()
    if digest != DIGESTS[name]:
        sys.exit("%s: sha256 %s, expected %s" % (path, digest, DIGESTS[name]))
    text = data.decode("utf-8")
    return ast.literal_eval(text[text.index("P=") + 2:].strip())


def sources():
    return source_table("prob_start.py"), source_table("prob_trans.py"), source_table("prob_emit.py")


def narrowed(value):
    return max(value, FLOOR)


def write(folder):
    start, trans, emit = sources()
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "jieba_hmm_start.bin"), "wb") as out:
        out.write(struct.pack("<4f", *[narrowed(start.get(s, FLOOR)) for s in STATES]))
    with open(os.path.join(folder, "jieba_hmm_trans.bin"), "wb") as out:
        for a in STATES:
            out.write(struct.pack("<4f", *[narrowed(trans.get(a, {}).get(b, FLOOR)) for b in STATES]))
    characters = sorted({c for s in STATES for c in emit.get(s, {})}, key=ord)
    with open(os.path.join(folder, "jieba_hmm_emit.bin"), "wb") as out:
        for c in characters:
            out.write(struct.pack("<I4f", ord(c), *[narrowed(emit.get(s, {}).get(c, FLOOR)) for s in STATES]))


def read_back(folder):
    def floats(name):
        data = open(os.path.join(folder, name), "rb").read()
        return data, struct.unpack("<%df" % (len(data) // 4), data)

    _, start = floats("jieba_hmm_start.bin")
    _, trans = floats("jieba_hmm_trans.bin")
    data, _ = floats("jieba_hmm_emit.bin")
    emit = {s: {} for s in STATES}
    for at in range(0, len(data), 20):
        scalar, *values = struct.unpack_from("<I4f", data, at)
        for s, v in zip(STATES, values):
            emit[s][chr(scalar)] = v
    return (dict(zip(STATES, start)), {a: dict(zip(STATES, trans[4 * i:4 * i + 4])) for i, a in enumerate(STATES)},
            emit)


def viterbi(run, start, trans, emit, unknown):
    """Ties keep the earlier previous state; equal final scores give the end state."""
    score = [{s: (start[s] + emit[s].get(run[0], unknown)) if s in "BS" else -math.inf for s in STATES}]
    back = [{s: s for s in STATES}]
    for c in run[1:]:
        row, pointers = {}, {}
        for s in STATES:
            best, best_score = PREVIOUS[s][0], -math.inf
            for p in PREVIOUS[s]:
                value = score[-1][p] + trans[p].get(s, unknown) + emit[s].get(c, unknown)
                if value > best_score:
                    best, best_score = p, value
            row[s], pointers[s] = best_score, best
        score.append(row)
        back.append(pointers)
    last = "E" if score[-1]["E"] >= score[-1]["S"] else "S"
    tags = [last]
    for t in range(len(run) - 1, 0, -1):
        tags.insert(0, back[t][tags[0]])
    words, begin = [], 0
    for t, tag in enumerate(tags):
        if tag in "ES":
            words.append(run[begin:t + 1])
            begin = t + 1
    return words, score[-1][last]


def path_score(run, words, start, trans, emit, unknown):
    """The score of the tag path that gives these words."""
    tags = "".join("S" if len(w) == 1 else "B" + "M" * (len(w) - 2) + "E" for w in words)
    score = start[tags[0]] + emit[tags[0]].get(run[0], unknown)
    for t in range(1, len(run)):
        score += trans[tags[t - 1]].get(tags[t], unknown) + emit[tags[t]].get(run[t], unknown)
    return score


def reference(folder, runs, out):
    converted = read_back(folder)
    start, trans, emit = sources()
    original = ({s: start.get(s, -3.14e100) for s in STATES}, {a: trans.get(a, {}) for a in STATES},
                {s: emit.get(s, {}) for s in STATES})
    with open(runs, encoding="utf-8") as lines, open(out, "w", encoding="utf-8") as result:
        for line in lines:
            run = line.rstrip("\n")
            if not run:
                continue
            a, a_score = viterbi(run, *converted, FLOOR) if len(run) > 1 else ([run], 0.0)
            b, b_score = viterbi(run, *original, -3.14e100) if len(run) > 1 else ([run], 0.0)
            # Where the two disagree, both paths scored over the source tables show how near the tie is.
            a_in_b = path_score(run, a, *original, -3.14e100) if len(run) > 1 else 0.0
            result.write(json.dumps({"run": run, "converted": a, "convertedScore": a_score, "original": b,
                                     "originalScore": b_score, "convertedPathOriginalScore": a_in_b},
                                    ensure_ascii=False) + "\n")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--reference":
        reference(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 2:
        write(sys.argv[1])
    else:
        sys.exit(__doc__)
