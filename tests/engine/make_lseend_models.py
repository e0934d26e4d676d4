"""Writes the designed LS-EEND models of the LS-EEND tests and their faulty forms.

Usage: make_lseend_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with the "config" metadata entry. Inputs "features" [1, melFrames,
nMels], "valid_mask" [chunk], the six state tensors; outputs "probs" [1, chunk, speakers] and the six "_new" states.
probs[r][s] = (chunks seen before + s / 10 + r / 100) x valid_mask[r] x gate[r], the gate 1 unless the row's
feature frames average below -1 (silence after sound, once the running mean is taken off); every state output is its input plus 1, so
"enc_scale" counts chunks. LSEEND_failing refuses the third chunk.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
from compiled_models import Graph, feature, save, tensor  # noqa: E402

CONFIG = {"chunk_size": 4, "frame_duration_seconds": 0.1, "max_speakers": 4, "sample_rate": 16000, "max_nspks": 5,
          "hop_length": 160, "win_length": 400, "n_mels": 8, "context_size": 3, "subsampling": 2, "conv_delay": 2,
          "n_units": 8, "n_heads": 2, "enc_n_layers": 2, "dec_n_layers": 1, "conv_kernel_size": 3}


def camel(key):
    head, *rest = key.split("_")
    return head + "".join(word.capitalize() for word in rest)


def shapes(c):
    head = c["n_units"] // c["n_heads"]
    mel_frames = (c["chunk_size"] - 1) * c["subsampling"] + 2 * c["context_size"] + 1
    return [("features", [1, mel_frames, c["n_mels"]]), ("valid_mask", [c["chunk_size"]]),
            ("enc_kv", [c["enc_n_layers"], 1, c["n_heads"], head, head]), ("enc_scale", [c["enc_n_layers"], 1]),
            ("enc_conv_cache", [c["enc_n_layers"], 1, c["conv_kernel_size"], c["n_units"]]),
            ("cnn_window", [1, c["n_units"], 2 * c["conv_delay"]]),
            ("dec_kv", [c["dec_n_layers"], c["max_nspks"], c["n_heads"], head, head]),
            ("dec_scale", [c["dec_n_layers"], 1])]


def model(folder, name, config=CONFIG, metadata="snake", fail_at=None, described=None):
    c = config
    chunk, speakers = c["chunk_size"], c["max_speakers"]
    inputs = shapes(c)
    g = Graph()
    seen = g.node("ReduceMax", ["enc_scale"], keepdims=0)
    rows = np.arange(chunk, dtype=np.float32)[:, None] / 100 + np.arange(speakers, dtype=np.float32)[None, :] / 10
    probs = g.node("Add", [g.const(rows[None].astype(np.float32)), seen])
    probs = g.node("Mul", [probs, g.node("Reshape", ["valid_mask", g.const(np.array([1, chunk, 1], np.int64))])])
    # A row speaks where its own feature frames are not far below the running mean: silence after sound is quiet.
    x, sub, mels = c["context_size"], c["subsampling"], c["n_mels"]
    core = g.node("Slice", ["features", g.const(np.array([x], np.int64)), g.const(np.array([x + chunk * sub], np.int64)),
                            g.const(np.array([1], np.int64))])
    level = g.node("ReduceMean", [g.node("Reshape", [core, g.const(np.array([chunk, sub * mels], np.int64))])],
                   axes=[1], keepdims=0)
    gate = g.node("Cast", [g.node("Greater", [level, g.const(np.float32(-1.0))])], to=TensorProto.FLOAT)
    probs = g.node("Mul", [probs, g.node("Reshape", [gate, g.const(np.array([1, chunk, 1], np.int64))])])
    if fail_at is not None:
        # The shape grows by one row at the failing chunk, which Expand refuses.
        grow = g.node("Cast", [g.node("Equal", [seen, g.const(np.float32(fail_at))])], to=TensorProto.INT64)
        target = g.node("Concat", [g.const(np.array([1], np.int64)),
                                   g.node("Add", [g.const(np.array([chunk], np.int64)),
                                                  g.node("Reshape", [grow, g.const(np.array([1], np.int64))])]),
                                   g.const(np.array([speakers], np.int64))], axis=0)
        probs = g.node("Expand", [probs, target])
    g.output(probs, "probs")
    one = g.const(np.float32(1))
    for state, _ in inputs[2:]:
        g.output(g.node("Add", [state, one]), state + "_new")
    outputs = [("probs", [1, chunk, speakers])] + [(n + "_new", s) for n, s in inputs[2:]]
    graph = helper.make_graph(g.nodes, name, [tensor(n, TensorProto.FLOAT, s) for n, s in inputs],
                              [tensor(n, TensorProto.FLOAT, s) for n, s in outputs], g.constants)
    described_inputs = described(inputs) if described else inputs
    description = {"inputs": [feature(n, "float32", s) for n, s in described_inputs],
                   "outputs": [feature(n, "float32", s) for n, s in outputs]}
    if metadata == "snake":
        description["metadata"] = {"config": json.dumps(c)}
    elif metadata == "fields":
        description["metadata"] = {"config": json.dumps({camel(k): v for k, v in c.items()})}
    elif metadata == "other":
        description["metadata"] = {"author": "tests"}
    save(folder, name, graph, description)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    model(folder, "LSEEND_small")
    model(folder, "LSEEND_fieldNames", metadata="fields")
    model(folder, "LSEEND_noConfig", metadata="other")
    model(folder, "LSEEND_noMetadata", metadata=None)
    model(folder, "LSEEND_failing", fail_at=2)
    model(folder, "LSEEND_noDelay", config=dict(CONFIG, conv_delay=0))
    model(folder, "LSEEND_longDelay", config=dict(CONFIG, conv_delay=6))
    model(folder, "LSEEND_8kHz", config=dict(CONFIG, sample_rate=8000, hop_length=80, win_length=200))
    # The description's mask is longer than the configuration's chunk.
    model(folder, "LSEEND_otherShapes",
          described=lambda inputs: [(n, [6] if n == "valid_mask" else s) for n, s in inputs])


if __name__ == "__main__":
    main()
