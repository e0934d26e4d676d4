"""Writes the designed streaming Sortformer models of the streaming diarizer tests, their faulty forms and, with
"bench", random-weight models of the same interface.

Usage: make_sortformer_models.py OUTPUT_FOLDER [bench]
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/; OUTPUT_FOLDER/voices-design.json describes the four test voices.

Inputs: "chunk" [1, T, 128] log-mel frames, "chunk_lengths" [1], "spkcache" [1, C, 512], "spkcache_lengths" [1],
"fifo" [1, F, 512], "fifo_lengths" [1]. Outputs hold valid rows only, counted from the length inputs:
"chunk_pre_encoder_lengths_out" [1] = ceil(chunk_lengths / 8) rows; "chunk_pre_encoder_embs_out" [1, rows, 512],
whose first four values are each voice's evidence (the mean of its own mel bins over the row's 8 frames, less a
threshold, scaled: a logit) and the rest zeros; "speaker_preds_out" [1, cache rows + FIFO rows + rows, 4], the
sigmoid of the first four values of every cache, FIFO and chunk row. A voice thus keeps its column, and rows moved
into the FIFO or the cache keep their probabilities.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from compiled_models import Graph, feature, save, tensor  # noqa: E402
from make_offline_sortformer_models import AMPLITUDE, HARMONICS, PITCHES, SHARPNESS, design  # noqa: E402

MELS, DIMS, SPEAKERS, SUB = 128, 512, 4, 8

# name: (chunk_len, left, right, fifo, cache)
PRESETS = {
    "fast": (6, 1, 7, 40, 188),
    "balanced": (6, 1, 7, 188, 188),
    "highContext": (340, 1, 40, 40, 188),
    "efficient": (25, 1, 7, 40, 188),
    "longLeft": (1, 3, 2, 40, 188),  # a left context longer than the core
}


def i64(values):
    return np.array(values, dtype=np.int64)


def valid_rows(g, name, width):
    """The first `name_lengths` rows and `width` columns of a [1, N, 512] input."""
    rows = g.node("Cast", [name + "_lengths"], to=TensorProto.INT64)
    flat = g.node("Reshape", [name, g.const(i64([-1, DIMS]))])
    return g.node("Slice", [flat, g.const(i64([0, 0])), g.node("Concat", [rows, g.const(i64([width]))], axis=0),
                            g.const(i64([0, 1]))])


def write(folder, name, g, geometry, outputs, metadata):
    """Saves a graph of the streaming interface for `geometry`; `outputs` are (name, onnx type, kind, shape) and
    `metadata` the five settings written into the description (none: no metadata)."""
    chunk_len, left, right, fifo, cache = geometry
    inputs = [("chunk", TensorProto.FLOAT, "float32", [1, (chunk_len + left + right) * SUB, MELS]),
              ("chunk_lengths", TensorProto.INT32, "int32", [1]),
              ("spkcache", TensorProto.FLOAT, "float32", [1, cache, DIMS]),
              ("spkcache_lengths", TensorProto.INT32, "int32", [1]),
              ("fifo", TensorProto.FLOAT, "float32", [1, fifo, DIMS]),
              ("fifo_lengths", TensorProto.INT32, "int32", [1])]
    graph = helper.make_graph(g.nodes, name, [tensor(n, t, s) for n, t, _, s in inputs],
                              [tensor(n, t, [d if d >= 0 else None for d in s]) for n, t, _, s in outputs],
                              g.constants)
    description = {"inputs": [feature(n, k, s) for n, _, k, s in inputs],
                   "outputs": [feature(n, k, s) for n, _, k, s in outputs]}
    if metadata:
        keys = ["chunk_len", "chunk_left_context", "chunk_right_context", "fifo_len", "spkcache_len"]
        description["metadata"] = {key: str(value) for key, value in zip(keys, metadata)}
    save(folder, name, graph, description)


def streaming(folder, name, geometry, weights, thresholds, metadata=None, suffix="_out", outputs=("preds", "lengths",
              "embs"), rows_override=None, empty_lengths=False, reported_extra=0):
    frames = sum(geometry[:3]) * SUB
    g = Graph()
    mel = g.node("Reshape", ["chunk", g.const(i64([frames, MELS]))])
    stat = g.node("MatMul", [mel, g.const(weights.T.copy())])  # [frame, voice]
    pooled = g.node("ReduceMean", [g.node("Reshape", [stat, g.const(i64([frames // SUB, SUB, SPEAKERS]))])],
                    axes=[1], keepdims=0)
    logit = g.node("Mul", [g.node("Sub", [pooled, g.const(thresholds.reshape(1, SPEAKERS))]),
                           g.const(np.array([SHARPNESS], dtype=np.float32))])
    length = g.node("Cast", ["chunk_lengths"], to=TensorProto.INT64)
    rows = g.node("Div", [g.node("Add", [length, g.const(i64([SUB - 1]))]), g.const(i64([SUB]))])
    if rows_override is not None:
        rows = g.const(i64([rows_override]))
    chunk_logit = g.node("Slice", [logit, g.const(i64([0])), rows, g.const(i64([0]))])
    embs = g.node("Pad", [chunk_logit, g.const(i64([0, 0, 0, DIMS - SPEAKERS]))])
    if rows_override is not None and rows_override < 0:
        embs = g.node("Slice", [embs, g.const(i64([0])), g.const(i64([0])), g.const(i64([0]))])
        chunk_logit = g.node("Slice", [chunk_logit, g.const(i64([0])), g.const(i64([0])), g.const(i64([0]))])
    preds = g.node("Sigmoid", [g.node("Concat", [valid_rows(g, "spkcache", SPEAKERS), valid_rows(g, "fifo", SPEAKERS),
                                                chunk_logit], axis=0)])
    declared = []
    if "preds" in outputs:
        g.output(g.node("Unsqueeze", [preds, g.const(i64([0]))]), "speaker_preds" + suffix)
        declared.append(("speaker_preds" + suffix, TensorProto.FLOAT, "float32", [1, -1, SPEAKERS]))
    if "lengths" in outputs:
        counted = g.node("Cast", [g.node("Add", [rows, g.const(i64([reported_extra]))])], to=TensorProto.INT32)
        if empty_lengths:
            g.output(g.node("Slice", [counted, g.const(i64([0])), g.const(i64([0]))]), "chunk_pre_encoder_lengths_out")
            declared.append(("chunk_pre_encoder_lengths_out", TensorProto.INT32, "int32", [-1]))
            g.output(counted, "chunk_pre_encoder_lengths")
            declared.append(("chunk_pre_encoder_lengths", TensorProto.INT32, "int32", [1]))
        else:
            g.output(counted, "chunk_pre_encoder_lengths" + suffix)
            declared.append(("chunk_pre_encoder_lengths" + suffix, TensorProto.INT32, "int32", [1]))
    if "embs" in outputs:
        g.output(g.node("Unsqueeze", [embs, g.const(i64([0]))]), "chunk_pre_encoder_embs" + suffix)
        declared.append(("chunk_pre_encoder_embs" + suffix, TensorProto.FLOAT, "float32", [1, -1, DIMS]))
    if not declared:
        g.output(preds, "scores")
        declared.append(("scores", TensorProto.FLOAT, "float32", [-1, SPEAKERS]))
    if metadata is None:
        metadata = geometry
    write(folder, name, g, geometry, declared, metadata)


LAYERS, HIDDEN = 2, 1024


def random_weights(folder, name, geometry, seed):
    """The real interface over random weights: a pre-encoder of each row's 8 frames, LAYERS layers of self-attention
    and a feed-forward block of HIDDEN over the valid cache, FIFO and chunk rows, and a sigmoid head."""
    frames = sum(geometry[:3]) * SUB
    rng = np.random.default_rng(seed)

    def weight(*shape):
        return (rng.standard_normal(shape) * 0.02).astype(np.float32)

    g = Graph()
    grouped = g.node("Reshape", ["chunk", g.const(i64([frames // SUB, SUB * MELS]))])
    embedded = g.node("MatMul", [grouped, g.const(weight(SUB * MELS, DIMS))])
    length = g.node("Cast", ["chunk_lengths"], to=TensorProto.INT64)
    rows = g.node("Div", [g.node("Add", [length, g.const(i64([SUB - 1]))]), g.const(i64([SUB]))])
    chunk_rows = g.node("Slice", [embedded, g.const(i64([0])), rows, g.const(i64([0]))])
    x = g.node("Concat", [valid_rows(g, "spkcache", DIMS), valid_rows(g, "fifo", DIMS), chunk_rows], axis=0)
    for _ in range(LAYERS):
        q = g.node("MatMul", [x, g.const(weight(DIMS, DIMS))])
        k = g.node("MatMul", [x, g.const(weight(DIMS, DIMS))])
        v = g.node("MatMul", [x, g.const(weight(DIMS, DIMS))])
        scores = g.node("Div", [g.node("MatMul", [q, g.node("Transpose", [k], perm=[1, 0])]),
                                g.const(np.array([np.sqrt(DIMS)], dtype=np.float32))])
        x = g.node("Add", [x, g.node("MatMul", [g.node("Softmax", [scores], axis=1), v])])
        hidden = g.node("Relu", [g.node("MatMul", [x, g.const(weight(DIMS, HIDDEN))])])
        x = g.node("Add", [x, g.node("MatMul", [hidden, g.const(weight(HIDDEN, DIMS))])])
    preds = g.node("Sigmoid", [g.node("MatMul", [x, g.const(weight(DIMS, SPEAKERS))])])
    g.output(g.node("Unsqueeze", [preds, g.const(i64([0]))]), "speaker_preds_out")
    g.output(g.node("Cast", [rows], to=TensorProto.INT32), "chunk_pre_encoder_lengths_out")
    g.output(g.node("Unsqueeze", [chunk_rows, g.const(i64([0]))]), "chunk_pre_encoder_embs_out")
    outputs = [("speaker_preds_out", TensorProto.FLOAT, "float32", [1, -1, SPEAKERS]),
               ("chunk_pre_encoder_lengths_out", TensorProto.INT32, "int32", [1]),
               ("chunk_pre_encoder_embs_out", TensorProto.FLOAT, "float32", [1, -1, DIMS])]
    write(folder, name, g, geometry, outputs, geometry)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    if len(sys.argv) > 2 and sys.argv[2] == "bench":
        for seed, preset in enumerate(["fast", "balanced", "highContext"]):
            random_weights(folder, "SortformerRandom_" + preset, PRESETS[preset], seed)
        return
    weights, thresholds = design()
    for preset, geometry in PRESETS.items():
        streaming(folder, "Sortformer_" + preset, geometry, weights, thresholds)
    fast = PRESETS["fast"]
    # Exported for the efficient preset's chunk, with the fast preset's settings written into it.
    streaming(folder, "SortformerMismatched", PRESETS["efficient"], weights, thresholds, metadata=fast)
    streaming(folder, "SortformerWithoutMetadata", fast, weights, thresholds, metadata=())
    streaming(folder, "SortformerPlainNames", fast, weights, thresholds, suffix="")
    streaming(folder, "SortformerEmptyLengths", fast, weights, thresholds, empty_lengths=True)
    streaming(folder, "SortformerOnlyScores", fast, weights, thresholds, outputs=())
    streaming(folder, "SortformerOnlyPreds", fast, weights, thresholds, outputs=("preds",))
    streaming(folder, "SortformerWithoutEmbs", fast, weights, thresholds, outputs=("preds", "lengths"))
    streaming(folder, "SortformerNegativeLength", fast, weights, thresholds, rows_override=-1)
    streaming(folder, "SortformerOversizeLength", fast, weights, thresholds, reported_extra=1)
    streaming(folder, "SortformerFiveRows", fast, weights, thresholds, rows_override=5)
    with open(os.path.join(folder, "voices-design.json"), "w") as out:
        json.dump({"pitches": PITCHES, "harmonics": HARMONICS, "amplitude": AMPLITUDE}, out)


if __name__ == "__main__":
    main()
