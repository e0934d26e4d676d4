"""Writes the designed LS-EEND models of the LS-EEND tests and their faulty forms.

Usage: make_lseend_models.py OUTPUT_FOLDER [bench]
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with the "config" metadata entry. Inputs "features" [1, melFrames,
nMels], "valid_mask" [chunk], the six state tensors; outputs "probs" [1, chunk, speakers] and the six "_new" states.
probs[r][s] = (chunks seen before + s / 10 + r / 100) x valid_mask[r] x gate[r], the gate 1 unless the row's
feature frames average below -1 (silence after sound, once the running mean is taken off); every state output is its input plus 1, so
"enc_scale" counts chunks. LSEEND_failing refuses the third chunk.

LSEEND_voices knows the four test voices (OUTPUT_FOLDER/voices-design.json) heard over a noise floor: each voice
owns the mel bins where it stands well above the noise and no other voice does, and a row's probability for the voice
is the sigmoid of its bins' mean feature, less that of bins only the noise reaches, less a margin. The state records the slot each voice took when first heard: "dec_kv"
begins with slot + 1 per voice, 0 while unheard, and new voices take the lowest free slots in pitch order. The rows
are delayed by conv_delay through "cnn_window", which holds the last conv_delay rows of the previous chunk.

With "bench", only LSEEND_random: random weights over state of a real model's sizes (BENCH), every state read and
written each chunk: the features through a projection and four layers that each attend over their "enc_kv" rows,
speaker logits against the mean "dec_kv" rows, the states decayed towards the new hidden vector.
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
from make_offline_sortformer_models import AMPLITUDE, HARMONICS, PITCHES, render  # noqa: E402
from mel_reference import log_mel, slaney_filterbank  # noqa: E402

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


VOICES = dict(CONFIG, n_mels=128, subsampling=10, chunk_size=10, context_size=10, conv_delay=2)
NOISE = 0.02  # the test recordings' uniform noise floor, as an amplitude: it hides the voices' window sidelobes
SHARPNESS = 3.0  # per base-10 unit of the features
LOG10E = 0.4342945


def save_with_config(folder, name, g, inputs, c):
    """Saves a graph of the model interface for configuration `c`, which its "config" metadata carries."""
    outputs = [("probs", [1, c["chunk_size"], c["max_speakers"]])] + [(n + "_new", s) for n, s in inputs[2:]]
    graph = helper.make_graph(g.nodes, name, [tensor(n, TensorProto.FLOAT, s) for n, s in inputs],
                              [tensor(n, TensorProto.FLOAT, s) for n, s in outputs], g.constants)
    description = {"inputs": [feature(n, "float32", s) for n, s in inputs],
                   "outputs": [feature(n, "float32", s) for n, s in outputs],
                   "metadata": {"config": json.dumps(c)}}
    save(folder, name, graph, description)


def voice_design():
    """Per voice: weights taking the mean of its own mel bins less that of bins only the noise reaches, and the
    margin the difference must clear. Against those reference bins the running mean's shift, the same in every bin
    (silence padding shifts it far), cancels."""
    fb = slaney_filterbank(16000, 512, 128, 0.0, 8000.0)
    window = np.hanning(401)[:-1]
    rng = np.random.default_rng(3)

    def level(signal):
        return (log_mel(signal + rng.uniform(-NOISE, NOISE, len(signal)), fb, window, 0.0, 1e-10)[:, 5:-5]
                * LOG10E).mean(axis=1)

    floor = level(np.zeros(16000))
    levels = np.array([level(render(v, 1.0)) for v in range(len(PITCHES))])
    reference = (levels.max(axis=0) < floor + 0.05) & (np.arange(128) > 20)
    weights = np.zeros((len(PITCHES), 128), dtype=np.float32)
    margins = np.zeros(len(PITCHES), dtype=np.float32)
    for v in range(len(PITCHES)):
        others = np.delete(levels, v, axis=0).max(axis=0)
        own = (levels[v] > floor + 1.5) & (others < floor + 0.2)
        if not own.any():
            raise SystemExit("voice %d owns no mel bin over the noise" % v)
        weights[v, own] = 1.0 / own.sum()
        margins[v] = 0.15 * float(weights[v] @ (levels[v] - floor))
        weights[v, reference] -= 1.0 / reference.sum()
    return weights, margins


def voices_model(folder, name, c=VOICES):
    weights, margins = voice_design()
    chunk, speakers, delay = c["chunk_size"], c["max_speakers"], c["conv_delay"]
    x, sub, mels = c["context_size"], c["subsampling"], c["n_mels"]
    voices = len(PITCHES)
    inputs = shapes(c)
    g = Graph()

    def i64(*values):
        return g.const(np.array(values, np.int64))

    core = g.node("Slice", ["features", i64(x), i64(x + chunk * sub), i64(1)])
    rows = g.node("ReduceMean", [g.node("Reshape", [core, i64(chunk, sub, mels)])], axes=[1], keepdims=0)
    evidence = g.node("Sub", [g.node("MatMul", [rows, g.const(weights.T.copy())]), g.const(margins[None, :])])
    heard_rows = g.node("Sigmoid", [g.node("Mul", [evidence, g.const(np.float32(SHARPNESS))])])  # [chunk, voice]
    heard = g.node("Cast", [g.node("Greater", [g.node("ReduceMax", [heard_rows], axes=[0], keepdims=0),
                                               g.const(np.float32(0.5))])], to=TensorProto.FLOAT)  # [voice]
    dec = g.node("Reshape", ["dec_kv", i64(-1)])
    total = int(np.prod([s for n, s in inputs if n == "dec_kv"][0]))
    slots = g.node("Slice", [dec, i64(0), i64(voices), i64(0)])  # slot + 1 per voice
    rest = g.node("Slice", [dec, i64(voices), i64(total), i64(0)])
    numbers = g.const(np.arange(1, speakers + 1, dtype=np.float32))
    holds = g.node("Cast", [g.node("Equal", [g.node("Unsqueeze", [slots, i64(1)]), numbers])],
                   to=TensorProto.FLOAT)  # [voice, slot]
    free = g.node("Sub", [g.const(np.float32(1)), g.node("ReduceMax", [holds], axes=[0], keepdims=0)])
    new = g.node("Mul", [heard, g.node("Cast", [g.node("Equal", [slots, g.const(np.float32(0))])],
                                       to=TensorProto.FLOAT)])
    new_rank = g.node("CumSum", [new, i64(0)])
    free_rank = g.node("CumSum", [free, i64(0)])
    pairs = g.node("Cast", [g.node("Equal", [g.node("Unsqueeze", [new_rank, i64(1)]),
                                             g.node("Unsqueeze", [free_rank, i64(0)])])], to=TensorProto.FLOAT)
    taking = g.node("Mul", [g.node("Mul", [pairs, g.node("Unsqueeze", [new, i64(1)])]),
                            g.node("Unsqueeze", [free, i64(0)])])
    assigned = g.node("Add", [slots, g.node("MatMul", [taking, numbers])])
    mapping = g.node("Cast", [g.node("Equal", [g.node("Unsqueeze", [assigned, i64(1)]), numbers])],
                     to=TensorProto.FLOAT)
    now = g.node("MatMul", [heard_rows, mapping])  # [chunk, slot]
    window_size = int(np.prod([s for n, s in inputs if n == "cnn_window"][0]))
    if delay > 0:
        window = g.node("Reshape", [g.node("Slice", [g.node("Reshape", ["cnn_window", i64(-1)]), i64(0),
                                                     i64(delay * speakers), i64(0)]), i64(delay, speakers)])
        joined = g.node("Concat", [window, now], axis=0)
        out = g.node("Slice", [joined, i64(0), i64(chunk), i64(0)])
        kept = g.node("Reshape", [g.node("Slice", [joined, i64(chunk), i64(chunk + delay), i64(0)]), i64(-1)])
        padding = g.const(np.zeros(window_size - delay * speakers, np.float32))
        window_out = g.node("Reshape", [g.node("Concat", [kept, padding], axis=0), i64(1, c["n_units"], 2 * delay)])
    else:
        out = now
        window_out = g.node("Identity", ["cnn_window"])
    probs = g.node("Mul", [out, g.node("Unsqueeze", ["valid_mask", i64(1)])])
    g.output(g.node("Reshape", [probs, i64(1, chunk, speakers)]), "probs")
    one = g.const(np.float32(1))
    for state, shape in inputs[2:]:
        if state == "dec_kv":
            g.output(g.node("Reshape", [g.node("Concat", [assigned, rest], axis=0), g.const(np.array(shape, np.int64))]),
                     state + "_new")
        elif state == "cnn_window":
            g.output(window_out, state + "_new")
        else:
            g.output(g.node("Add", [state, one]), state + "_new")
    save_with_config(folder, name, g, inputs, c)
    with open(os.path.join(folder, "voices-design.json"), "w") as out_file:
        json.dump({"pitches": PITCHES, "harmonics": HARMONICS, "amplitude": AMPLITUDE, "noise": NOISE}, out_file)


BENCH = {"chunk_size": 1, "frame_duration_seconds": 0.1, "max_speakers": 4, "sample_rate": 8000, "max_nspks": 6,
         "hop_length": 80, "win_length": 200, "n_mels": 23, "context_size": 7, "subsampling": 10, "conv_delay": 8,
         "n_units": 256, "n_heads": 4, "enc_n_layers": 4, "dec_n_layers": 2, "conv_kernel_size": 15}


def random_model(folder, name, c=BENCH):
    rng = np.random.default_rng(5)
    inputs = shapes(c)
    units, layers, head = c["n_units"], c["enc_n_layers"], c["n_units"] // c["n_heads"]
    kv_rows = c["n_heads"] * head * head // units
    g = Graph()

    def i64(*values):
        return g.const(np.array(values, np.int64))

    def weight(*shape):
        return g.const((rng.standard_normal(shape) / np.sqrt(shape[0])).astype(np.float32))

    frames = (c["chunk_size"] - 1) * c["subsampling"] + 2 * c["context_size"] + 1
    h = g.node("Tanh", [g.node("MatMul", [g.node("Reshape", ["features", i64(1, frames * c["n_mels"])]),
                                          weight(frames * c["n_mels"], units)])])
    kv = g.node("Reshape", ["enc_kv", i64(layers, kv_rows, units)])
    decay, share = g.const(np.float32(0.99)), g.const(np.float32(0.01))
    news = []
    for layer in range(layers):
        rows = g.node("Squeeze", [g.node("Slice", [kv, i64(layer), i64(layer + 1), i64(0)]), i64(0)])  # [rows, units]
        attention = g.node("Softmax", [g.node("MatMul", [h, g.node("Transpose", [rows], perm=[1, 0])])], axis=1)
        h = g.node("Tanh", [g.node("MatMul", [g.node("Add", [h, g.node("MatMul", [attention, rows])]),
                                              weight(units, units)])])
        news.append(g.node("Add", [g.node("Mul", [rows, decay]), g.node("Mul", [h, share])]))
    enc_new = g.node("Reshape", [g.node("Concat", news, axis=0), g.const(np.array(inputs[2][1], np.int64))])
    dec_rows = c["n_heads"] * head * head // units
    dec = g.node("Reshape", ["dec_kv", i64(c["dec_n_layers"], c["max_nspks"], dec_rows, units)])
    attractors = g.node("ReduceMean", [dec], axes=[0, 2], keepdims=0)  # [nspks, units]
    logits = g.node("MatMul", [h, g.node("Transpose", [attractors], perm=[1, 0])])
    probs = g.node("Sigmoid", [g.node("Slice", [logits, i64(0), i64(c["max_speakers"]), i64(1)])])
    probs = g.node("Mul", [probs, g.node("Unsqueeze", ["valid_mask", i64(1)])])
    g.output(g.node("Reshape", [probs, i64(1, c["chunk_size"], c["max_speakers"])]), "probs")
    one = g.const(np.float32(1))
    for state, shape in inputs[2:]:
        if state == "enc_kv":
            g.output(enc_new, state + "_new")
        elif state in ("enc_scale", "dec_scale"):
            g.output(g.node("Add", [state, one]), state + "_new")
        else:
            # "cnn_window" holds a column per unit, the caches a row per unit.
            column = state == "cnn_window"
            flat = g.node("Reshape", [state, i64(units, -1) if column else i64(-1, units)])
            towards = g.node("Transpose", [h], perm=[1, 0]) if column else h
            mixed = g.node("Add", [g.node("Mul", [flat, decay]), g.node("Mul", [towards, share])])
            g.output(g.node("Reshape", [mixed, g.const(np.array(shape, np.int64))]), state + "_new")
    save_with_config(folder, name, g, inputs, c)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    if sys.argv[2:] == ["bench"]:
        random_model(folder, "LSEEND_random")
        return
    model(folder, "LSEEND_small")
    model(folder, "LSEEND_fieldNames", metadata="fields")
    model(folder, "LSEEND_noConfig", metadata="other")
    model(folder, "LSEEND_noMetadata", metadata=None)
    model(folder, "LSEEND_failing", fail_at=2)
    model(folder, "LSEEND_noDelay", config=dict(CONFIG, conv_delay=0))
    model(folder, "LSEEND_longDelay", config=dict(CONFIG, conv_delay=6))
    voices_model(folder, "LSEEND_voices")
    model(folder, "LSEEND_8kHz", config=dict(CONFIG, sample_rate=8000, hop_length=80, win_length=200))
    # The description's mask is longer than the configuration's chunk.
    model(folder, "LSEEND_otherShapes",
          described=lambda inputs: [(n, [6] if n == "valid_mask" else s) for n, s in inputs])


if __name__ == "__main__":
    main()
