"""Writes the polyphone model's files: "vocab.txt", "POLYPHONIC_CHARS.txt" and the compiled model "g2pw.mlmodelc".

Usage: make_g2pw_model.py OUTPUT_FOLDER POLYPHONES SENTENCES
         the designed model and its variants
       make_g2pw_model.py --encoder OUTPUT_FOLDER POLYPHONES SENTENCES
         a random-weight encoder of real width (768 wide, 2 layers, 12 heads) for the benchmark
POLYPHONES holds one line per polyphonic character, "char<TAB>label<TAB>label...", the labels in the voice's symbols
with the tone as a mark, in the dictionary's order; SENTENCES is the fixture text.

"vocab.txt" is "[PAD]", "[UNK]", "[CLS]", "[SEP]", then every character of the sentences once, in order, then the
polyphonic characters not among them (those of numbers spelled out).
The designed model: "logits" [1, K] = W1[id at target_position] + W2[id at target_position + 1] (the last position
when the target is last), over the sorted labels. W1 scores a character's j-th candidate -j, so without context the
model picks the dictionary's first reading; W2 adds 100 to a label after the characters of CONTEXT. "design.json" holds both as
{"next": {char: label}}, so a test can tell what the model chose.
Variants, each a folder holding "g2pw.mlmodelc": "float16", "float64" (logits of that type), "short" (the last label's
score cut off) and "no_logits" (the output renamed "scores").
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import Graph, feature, save, tensor  # noqa: E402 (found through the path above)

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]"]
# A label raised by the character after the target: 行 before 长 and 工 reads háng, before 走 and 人 xíng.
CONTEXT = {"长": "ㄏㄤˊ", "工": "ㄏㄤˊ", "走": "ㄒ应ˊ", "人": "ㄒ应ˊ"}


def polyphones(path):
    out = []
    for line in open(path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 2:
            out.append((fields[0], fields[1:]))
    return out


def characters(path):
    seen = []
    for c in open(path, encoding="utf-8").read():
        if not c.isspace() and c not in seen:
            seen.append(c)
    return seen


def write_text(folder, polys, chars):
    os.makedirs(folder, exist_ok=True)
    vocab = SPECIALS + [c for c in chars if c not in SPECIALS]
    vocab += [c for c, _ in polys if c not in vocab]
    with open(os.path.join(folder, "vocab.txt"), "w", encoding="utf-8") as out:
        out.write("\n".join(vocab) + "\n")
    with open(os.path.join(folder, "POLYPHONIC_CHARS.txt"), "w", encoding="utf-8") as out:
        out.write("# The fixture's polyphonic characters with their dictionary readings.\n")
        for c, labels in polys:
            for label in labels:
                out.write("%s\t%s\n" % (c, label))
    labels = sorted({label for _, ls in polys for label in ls})
    return {t: i for i, t in enumerate(vocab)}, labels


def inputs():
    return [tensor("input_ids", TensorProto.INT32, [1, None]), tensor("attention_mask", TensorProto.INT32, [1, None]),
            tensor("token_type_ids", TensorProto.INT32, [1, None]), tensor("target_position", TensorProto.INT32, [1])]


def description(count, logits="logits", data_type="float32"):
    flexible = [[1, 1], [1, 512]]
    return {"inputs": [feature("input_ids", "int32", [1, 512], flexible),
                       feature("attention_mask", "int32", [1, 512], flexible),
                       feature("token_type_ids", "int32", [1, 512], flexible),
                       feature("target_position", "int32", [1])],
            "outputs": [feature(logits, data_type, [1, count])]}


def positions(g):
    # The target's position and the next one (the last when the target is last), int64 [1] each.
    target = g.node("Cast", ["target_position"], to=TensorProto.INT64)
    length = g.node("Gather", [g.node("Shape", ["input_ids"]), g.const(np.array([1], dtype=np.int64))], axis=0)
    after = g.node("Min", [g.node("Add", [target, g.const(np.array([1], dtype=np.int64))]),
                           g.node("Sub", [length, g.const(np.array([1], dtype=np.int64))])])
    return target, after


def designed(folder, vocab, labels, polys, kind):
    w1 = np.zeros((len(vocab), len(labels)), dtype=np.float32)
    w2 = np.zeros((len(vocab), len(labels)), dtype=np.float32)
    index = {label: i for i, label in enumerate(labels)}
    for c, ls in polys:
        for j, label in enumerate(ls):
            w1[vocab[c], index[label]] = -j
    for c, label in CONTEXT.items():
        if c in vocab and label in index:
            w2[vocab[c], index[label]] = 100
    g = Graph()
    target, after = positions(g)
    ids = g.node("Squeeze", ["input_ids", g.const(np.array([0], dtype=np.int64))])
    at = g.node("Gather", [g.const(w1), g.node("Gather", [ids, target], axis=0)], axis=0)
    nxt = g.node("Gather", [g.const(w2), g.node("Gather", [ids, after], axis=0)], axis=0)
    logits = g.node("Add", [at, nxt])
    count = len(labels)
    if kind == "short":
        count -= 1
        logits = g.node("Slice", [logits, g.const(np.array([0], dtype=np.int64)),
                                  g.const(np.array([count], dtype=np.int64)), g.const(np.array([1], dtype=np.int64))])
    types = {"float16": (TensorProto.FLOAT16, "float16"), "float64": (TensorProto.DOUBLE, "float64")}
    onnx_type, data_type = types.get(kind, (TensorProto.FLOAT, "float32"))
    if kind in types:
        logits = g.node("Cast", [logits], to=onnx_type)
    name = "scores" if kind == "no_logits" else "logits"
    g.output(logits, name)
    graph = helper.make_graph(g.nodes, "g2pw", inputs(), [tensor(name, onnx_type, [1, count])], g.constants)
    save(folder, "g2pw", graph, description(count, name, data_type))


def encoder(folder, vocab, labels, width=768, layers=2, heads=12):
    rng = np.random.default_rng(7)

    def weights(*shape):
        return (rng.standard_normal(shape) * 0.02).astype(np.float32)

    g = Graph()
    target, _ = positions(g)
    ids = g.node("Cast", ["input_ids"], to=TensorProto.INT64)
    types = g.node("Cast", ["token_type_ids"], to=TensorProto.INT64)
    length = g.node("Gather", [g.node("Shape", ["input_ids"]), g.const(np.array([1], dtype=np.int64))], axis=0)
    place = g.node("Unsqueeze", [g.node("Range", [g.const(np.array(0, dtype=np.int64)),
                                                  g.node("Squeeze", [length]), g.const(np.array(1, dtype=np.int64))]),
                                 g.const(np.array([0], dtype=np.int64))])
    x = g.node("Add", [g.node("Add", [g.node("Gather", [g.const(weights(len(vocab), width)), ids], axis=0),
                                      g.node("Gather", [g.const(weights(2, width)), types], axis=0)]),
                       g.node("Gather", [g.const(weights(512, width)), place], axis=0)])
    mask = g.node("Mul", [g.node("Sub", [g.const(np.float32(1)), g.node("Cast", ["attention_mask"],
                                                                          to=TensorProto.FLOAT)]),
                          g.const(np.float32(-10000))])
    mask = g.node("Unsqueeze", [mask, g.const(np.array([1, 2], dtype=np.int64))])
    split = g.const(np.array([0, 0, heads, width // heads], dtype=np.int64))

    def norm(value):
        return g.node("LayerNormalization", [value, g.const(np.ones(width, np.float32)),
                                             g.const(np.zeros(width, np.float32))], axis=-1)

    def heads_of(value):
        return g.node("Transpose", [g.node("Reshape", [value, split])], perm=[0, 2, 1, 3])

    for _ in range(layers):
        q, k, v = (heads_of(g.node("MatMul", [x, g.const(weights(width, width))])) for _ in range(3))
        scores = g.node("Add", [g.node("Mul", [g.node("MatMul", [q, g.node("Transpose", [k], perm=[0, 1, 3, 2])]),
                                               g.const(np.float32(1 / np.sqrt(width // heads)))]), mask])
        attended = g.node("MatMul", [g.node("Softmax", [scores], axis=-1), v])
        merged = g.node("Reshape", [g.node("Transpose", [attended], perm=[0, 2, 1, 3]),
                                    g.const(np.array([0, 0, width], dtype=np.int64))])
        x = norm(g.node("Add", [x, g.node("MatMul", [merged, g.const(weights(width, width))])]))
        hidden = g.node("Relu", [g.node("MatMul", [x, g.const(weights(width, 4 * width))])])
        x = norm(g.node("Add", [x, g.node("MatMul", [hidden, g.const(weights(4 * width, width))])]))
    picked = g.node("Gather", [x, target], axis=1)
    logits = g.node("Reshape", [g.node("MatMul", [picked, g.const(weights(width, len(labels)))]),
                                g.const(np.array([1, len(labels)], dtype=np.int64))])
    g.output(logits, "logits")
    graph = helper.make_graph(g.nodes, "g2pw", inputs(), [tensor("logits", TensorProto.FLOAT, [1, len(labels)])],
                              g.constants)
    save(folder, "g2pw", graph, description(len(labels)))


def main():
    arguments = sys.argv[1:]
    bench = arguments[0] == "--encoder"
    if bench:
        arguments = arguments[1:]
    folder, polyphone_file, sentences = arguments
    polys = polyphones(polyphone_file)
    vocab, labels = write_text(folder, polys, characters(sentences))
    if bench:
        encoder(folder, vocab, labels)
        return
    designed(folder, vocab, labels, polys, "")
    with open(os.path.join(folder, "design.json"), "w", encoding="utf-8") as out:
        json.dump({"next": CONTEXT}, out, ensure_ascii=False)
    for kind in ["float16", "float64", "short", "no_logits"]:
        designed(os.path.join(folder, kind), vocab, labels, polys, kind)


if __name__ == "__main__":
    main()
