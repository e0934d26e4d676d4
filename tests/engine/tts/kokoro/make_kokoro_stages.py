"""Writes seven designed Kokoro stages, their vocabulary and the tables they were designed from.

Usage: make_kokoro_stages.py OUTPUT_FOLDER

OUTPUT_FOLDER gets the stage bundles ("KokoroAlbert.mlmodelc" ... "KokoroTail.mlmodelc"), "vocab.json" (the English
lexicon's phoneme symbols, the Mandarin ones and punctuation, ids 1 and up) and "stages.json" with, per id, its
duration in frames at speed 1 and its frequency bin, and the frame size in samples.

Every id i has a duration D[i] = 1 + i % 7 and a bin K[i] = 2 + i. albert gives each id's one-hot code; postAlbert
the durations D / speed and the codes; alignment repeats each code "pred_dur" frames; prosody gives each frame its
id's frequency K * 40 Hz ("F0") and a level of a tenth of the mean magnitude of "style_s" ("N"); noise renders a tone
at that frequency of the mean magnitude of "style_timbre" and a unit tone 40 Hz above it; the vocoder adds the second
at level N; the tail hands the samples out. A frame is 600 samples at 24 kHz, so every tone fills whole cycles and one
frame's spectrum shows the id (bin K) and both levels (bins K and K + 1).
Element types: albert and alignment give float32, postAlbert float16, prosody float32 "F0" and float16 "N", noise
float32, the vocoder float16 and the tail float32, so the host converts in both directions.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir, "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

SAMPLE_RATE = 24000
FRAME = 600
BIN_HZ = SAMPLE_RATE / FRAME
PUNCTUATION = list(";:,.!?\u2014\u2026\"()\u201c\u201d ")
ENGLISH = list("abcdefhijklmnopqrstuvwxyz") + list("AIOQSTWY") + list("\u0279\u02a4") + list(
    "\u00e6\u00e7\u00f0\u00f8\u014b\u0153\u0250\u0251\u0252\u0254\u0255\u0256\u0259\u025a\u025b\u025c\u025f\u0261"
    "\u0263\u0265\u0268\u026a\u026d\u026f\u0270\u0272\u0273\u0274\u0278\u027e\u0281\u0282\u0283\u0288\u028a\u028b"
    "\u028c\u028e\u0292\u0294\u02b0\u02b2\u02c8\u02cc\u02d0\u03b2\u03b8\u03c7\u1d7b\u2c71")
MANDARIN = list("\u02a6\u02a7\u02a8\u2193\u2192\u2197\u2198\u0264\u0268\u028f\u029d\u03c8\u1d4a\u0281\u026b"
                "\u3105\u3106\u3107\u3108\u3109\u310a\u310b\u310c\u310d\u310e\u310f\u3110\u3111\u3112\u3113\u3114"
                "\u3115\u3116\u3117\u3118\u3119\u311a\u311b\u311c\u311d\u311e\u311f\u3120\u3121\u3122\u3123\u3124"
                "\u3125\u3126\u3127\u3128\u3129\u5341")


def symbols():
    seen = []
    for symbol in PUNCTUATION + ENGLISH + MANDARIN:
        if symbol not in seen:
            seen.append(symbol)
    return seen


def const(name, values, dtype=np.float32):
    return numpy_helper.from_array(np.asarray(values, dtype=dtype), name)


def tensor(name, element, shape):
    return helper.make_tensor_value_info(name, element, shape)


def described(name, data_type, shape, shape_range=None):
    entry = {"name": name, "dataType": data_type, "shape": shape}
    if shape_range:
        entry["shapeRange"] = shape_range
    return entry


def flexible(name, data_type, shape):
    # Every dimension after the first may grow.
    return described(name, data_type, shape, [[1, 1]] + [[1, -1]] * (len(shape) - 1))


def unused(nodes, names, into):
    # Adds 0 x the sum of each input to `into`, so the stage takes the input as the real one does.
    total = into
    for index, name in enumerate(names):
        nodes += [helper.make_node("Cast", [name], [f"{name}_f"], to=TensorProto.FLOAT),
                  helper.make_node("ReduceSum", [f"{name}_f"], [f"{name}_sum"], keepdims=0),
                  helper.make_node("Mul", [f"{name}_sum", "zero"], [f"{name}_nothing"]),
                  helper.make_node("Add", [total, f"{name}_nothing"], [f"{into}_{index}"])]
        total = f"{into}_{index}"
    return total


def albert(folder, vocab):
    nodes = [helper.make_node("Cast", ["input_ids"], ["ids64"], to=TensorProto.INT64),
             helper.make_node("OneHot", ["ids64", "depth", "onehot_values"], ["codes"], axis=-1),
             helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
             helper.make_node("Unsqueeze", ["mask_f", "last"], ["mask3"]),
             helper.make_node("Mul", ["codes", "mask3"], ["bert_dur"])]
    graph = helper.make_graph(nodes, "KokoroAlbert",
                              [tensor("input_ids", TensorProto.INT32, [1, None]),
                               tensor("attention_mask", TensorProto.INT32, [1, None])],
                              [tensor("bert_dur", TensorProto.FLOAT, [1, None, vocab])],
                              [const("depth", [vocab], np.int64), const("onehot_values", [0.0, 1.0]),
                               const("last", [2], np.int64)])
    save(folder, "KokoroAlbert", graph,
         {"inputs": [flexible("input_ids", "int32", [1, 3]), flexible("attention_mask", "int32", [1, 3])],
          "outputs": [flexible("bert_dur", "float32", [1, 3, vocab])]})


def post_albert(folder, vocab, durations):
    nodes = [helper.make_node("Cast", ["bert_dur"], ["codes"], to=TensorProto.FLOAT),
             helper.make_node("MatMul", ["codes", "durations"], ["frames3"]),
             helper.make_node("Reshape", ["frames3", "row"], ["frames"]),
             helper.make_node("Cast", ["speed"], ["speed_f"], to=TensorProto.FLOAT),
             helper.make_node("Div", ["frames", "speed_f"], ["scaled"])]
    scaled = unused(nodes, ["input_ids", "attention_mask", "style_s"], "scaled")
    nodes += [helper.make_node("Identity", [scaled], ["duration"]),
              helper.make_node("Identity", ["bert_dur"], ["d"]),
              helper.make_node("Transpose", ["bert_dur"], ["t_en"], perm=[0, 2, 1])]
    graph = helper.make_graph(nodes, "KokoroPostAlbert",
                              [tensor("bert_dur", TensorProto.FLOAT16, [1, None, vocab]),
                               tensor("input_ids", TensorProto.INT32, [1, None]),
                               tensor("style_s", TensorProto.FLOAT16, [1, 128]),
                               tensor("speed", TensorProto.FLOAT16, [1]),
                               tensor("attention_mask", TensorProto.INT32, [1, None])],
                              [tensor("duration", TensorProto.FLOAT, [1, None]),
                               tensor("d", TensorProto.FLOAT16, [1, None, vocab]),
                               tensor("t_en", TensorProto.FLOAT16, [1, vocab, None])],
                              [const("durations", np.asarray(durations).reshape(vocab, 1)),
                               const("row", [1, -1], np.int64), const("zero", 0.0)])
    save(folder, "KokoroPostAlbert", graph,
         {"inputs": [flexible("bert_dur", "float16", [1, 3, vocab]), flexible("input_ids", "int32", [1, 3]),
                     described("style_s", "float16", [1, 128]), described("speed", "float16", [1]),
                     flexible("attention_mask", "int32", [1, 3])],
          "outputs": [flexible("duration", "float32", [1, 3]), flexible("d", "float16", [1, 3, vocab]),
                      flexible("t_en", "float16", [1, vocab, 3])]})


def alignment(folder, vocab):
    # The alignment matrix [m, T]: frame f belongs to token i when start_i <= f < end_i.
    nodes = [helper.make_node("Cast", ["pred_dur"], ["dur"], to=TensorProto.INT64),
             helper.make_node("Reshape", ["dur", "flat"], ["dur1"]),
             helper.make_node("CumSum", ["dur1", "axis0"], ["ends"]),
             helper.make_node("Sub", ["ends", "dur1"], ["starts"]),
             helper.make_node("ReduceSum", ["dur1"], ["total"], keepdims=0),
             helper.make_node("Range", ["zero_i", "total", "one_i"], ["frames"]),
             helper.make_node("Unsqueeze", ["frames", "axis0"], ["frames_row"]),
             helper.make_node("Unsqueeze", ["starts", "axis1"], ["starts_col"]),
             helper.make_node("Unsqueeze", ["ends", "axis1"], ["ends_col"]),
             helper.make_node("GreaterOrEqual", ["frames_row", "starts_col"], ["after_start"]),
             helper.make_node("Less", ["frames_row", "ends_col"], ["before_end"]),
             helper.make_node("And", ["after_start", "before_end"], ["inside"]),
             helper.make_node("Cast", ["inside"], ["matrix"], to=TensorProto.FLOAT),
             helper.make_node("Cast", ["t_en"], ["t_en_f"], to=TensorProto.FLOAT),
             helper.make_node("MatMul", ["t_en_f", "matrix"], ["en"]),
             helper.make_node("Cast", ["d"], ["d_f"], to=TensorProto.FLOAT),
             helper.make_node("Transpose", ["d_f"], ["d_t"], perm=[0, 2, 1]),
             helper.make_node("MatMul", ["d_t", "matrix"], ["asr"])]
    graph = helper.make_graph(nodes, "KokoroAlignment",
                              [tensor("pred_dur", TensorProto.INT32, [1, None]),
                               tensor("d", TensorProto.FLOAT16, [1, None, vocab]),
                               tensor("t_en", TensorProto.FLOAT16, [1, vocab, None])],
                              [tensor("en", TensorProto.FLOAT, [1, vocab, None]),
                               tensor("asr", TensorProto.FLOAT, [1, vocab, None])],
                              [const("flat", [-1], np.int64), const("axis0", [0], np.int64),
                               const("axis1", [1], np.int64), const("zero_i", 0, np.int64),
                               const("one_i", 1, np.int64)])
    save(folder, "KokoroAlignment", graph,
         {"inputs": [flexible("pred_dur", "int32", [1, 3]), flexible("d", "float16", [1, 3, vocab]),
                     flexible("t_en", "float16", [1, vocab, 3])],
          "outputs": [flexible("en", "float32", [1, vocab, 3]), flexible("asr", "float32", [1, vocab, 3])]})


def prosody(folder, vocab, bins):
    nodes = [helper.make_node("Cast", ["en"], ["en_f"], to=TensorProto.FLOAT),
             helper.make_node("MatMul", ["frequencies", "en_f"], ["f0_3"]),
             helper.make_node("Reshape", ["f0_3", "row"], ["F0"]),
             helper.make_node("Cast", ["style_s"], ["style_f"], to=TensorProto.FLOAT),
             helper.make_node("Abs", ["style_f"], ["style_abs"]),
             helper.make_node("ReduceMean", ["style_abs"], ["style_mean"], keepdims=0),
             helper.make_node("Mul", ["style_mean", "tenth"], ["level"]),
             helper.make_node("Mul", ["F0", "zero"], ["zeros"]),
             helper.make_node("Add", ["zeros", "level"], ["levels"]),
             helper.make_node("Cast", ["levels"], ["N"], to=TensorProto.FLOAT16)]
    graph = helper.make_graph(nodes, "KokoroProsody",
                              [tensor("en", TensorProto.FLOAT16, [1, vocab, None]),
                               tensor("style_s", TensorProto.FLOAT16, [1, 128])],
                              [tensor("F0", TensorProto.FLOAT, [1, None]), tensor("N", TensorProto.FLOAT16, [1, None])],
                              [const("frequencies", (np.asarray(bins) * BIN_HZ).reshape(1, vocab)),
                               const("row", [1, -1], np.int64), const("tenth", 0.1), const("zero", 0.0)])
    save(folder, "KokoroProsody", graph,
         {"inputs": [flexible("en", "float16", [1, vocab, 3]), described("style_s", "float16", [1, 128])],
          "outputs": [flexible("F0", "float32", [1, 3]), flexible("N", "float16", [1, 3])]})


def per_sample(nodes, frames, out):
    # A [1, T] curve repeated for the FRAME samples of each frame, as [T, FRAME].
    nodes += [helper.make_node("Reshape", [frames, "column"], [out + "_col"]),
              helper.make_node("Mul", [out + "_col", "sample_ones"], [out])]


def noise(folder):
    nodes = []
    per_sample(nodes, "F0_curve", "f0_samples")
    nodes += [helper.make_node("Add", ["f0_samples", "bin_hz"], ["f1_samples"]),
              helper.make_node("Mul", ["f0_samples", "phase_step"], ["phase0"]),
              helper.make_node("Mul", ["f1_samples", "phase_step"], ["phase1"]),
              helper.make_node("Sin", ["phase0"], ["tone0"]),
              helper.make_node("Sin", ["phase1"], ["tone1"]),
              helper.make_node("Abs", ["style_timbre"], ["timbre_abs"]),
              helper.make_node("ReduceMean", ["timbre_abs"], ["amplitude"], keepdims=0),
              helper.make_node("Mul", ["tone0", "amplitude"], ["loud0"]),
              helper.make_node("Reshape", ["loud0", "row"], ["x_source_0"]),
              helper.make_node("Reshape", ["tone1", "row"], ["x_source_1"])]
    graph = helper.make_graph(nodes, "KokoroNoise_v2",
                              [tensor("F0_curve", TensorProto.FLOAT, [1, None]),
                               tensor("style_timbre", TensorProto.FLOAT, [1, 128])],
                              [tensor("x_source_0", TensorProto.FLOAT, [1, None]),
                               tensor("x_source_1", TensorProto.FLOAT, [1, None])],
                              [const("column", [-1, 1], np.int64), const("row", [1, -1], np.int64),
                               const("sample_ones", np.ones((1, FRAME))), const("bin_hz", BIN_HZ),
                               const("phase_step", (2 * np.pi * np.arange(FRAME) / SAMPLE_RATE).reshape(1, FRAME))])
    save(folder, "KokoroNoise_v2", graph,
         {"inputs": [flexible("F0_curve", "float32", [1, 3]), described("style_timbre", "float32", [1, 128])],
          "outputs": [flexible("x_source_0", "float32", [1, 3]), flexible("x_source_1", "float32", [1, 3])]})


def vocoder(folder, vocab):
    nodes = [helper.make_node("Cast", ["x_source_0"], ["tone0"], to=TensorProto.FLOAT),
             helper.make_node("Cast", ["x_source_1"], ["tone1"], to=TensorProto.FLOAT),
             helper.make_node("Cast", ["N_pred"], ["levels"], to=TensorProto.FLOAT),
             helper.make_node("Cast", ["asr"], ["asr_f"], to=TensorProto.FLOAT),
             # 1 in every frame that alignment gave a code.
             helper.make_node("ReduceSum", ["asr_f", "axis1"], ["coded"], keepdims=0)]
    per_sample(nodes, "levels", "level_samples")
    per_sample(nodes, "coded", "coded_samples")
    nodes += [helper.make_node("Reshape", ["level_samples", "row"], ["level_row"]),
              helper.make_node("Reshape", ["coded_samples", "row"], ["coded_row"]),
              helper.make_node("Mul", ["tone1", "level_row"], ["partial"]),
              helper.make_node("Add", ["tone0", "partial"], ["mixed"]),
              helper.make_node("Mul", ["mixed", "coded_row"], ["gated"])]
    gated = unused(nodes, ["F0_curve", "style_timbre"], "gated")
    nodes.append(helper.make_node("Cast", [gated], ["x_pre"], to=TensorProto.FLOAT16))
    graph = helper.make_graph(nodes, "KokoroVocoder",
                              [tensor("asr", TensorProto.FLOAT16, [1, vocab, None]),
                               tensor("F0_curve", TensorProto.FLOAT16, [1, None]),
                               tensor("N_pred", TensorProto.FLOAT16, [1, None]),
                               tensor("x_source_0", TensorProto.FLOAT16, [1, None]),
                               tensor("x_source_1", TensorProto.FLOAT16, [1, None]),
                               tensor("style_timbre", TensorProto.FLOAT16, [1, 128])],
                              [tensor("x_pre", TensorProto.FLOAT16, [1, None])],
                              [const("column", [-1, 1], np.int64), const("row", [1, -1], np.int64),
                               const("sample_ones", np.ones((1, FRAME))), const("axis1", [1], np.int64),
                               const("zero", 0.0)])
    save(folder, "KokoroVocoder", graph,
         {"inputs": [flexible("asr", "float16", [1, vocab, 3]), flexible("F0_curve", "float16", [1, 3]),
                     flexible("N_pred", "float16", [1, 3]), flexible("x_source_0", "float16", [1, 3]),
                     flexible("x_source_1", "float16", [1, 3]), described("style_timbre", "float16", [1, 128])],
          "outputs": [flexible("x_pre", "float16", [1, 3])]})


def tail(folder):
    graph = helper.make_graph([helper.make_node("Identity", ["x_pre"], ["audio"])], "KokoroTail",
                              [tensor("x_pre", TensorProto.FLOAT, [1, None])],
                              [tensor("audio", TensorProto.FLOAT, [1, None])])
    save(folder, "KokoroTail", graph,
         {"inputs": [flexible("x_pre", "float32", [1, 3])], "outputs": [flexible("audio", "float32", [1, 3])]})


def main(folder):
    os.makedirs(folder, exist_ok=True)
    table = symbols()
    vocab = len(table) + 1
    durations = [1 + i % 7 for i in range(vocab)]
    bins = [2 + i for i in range(vocab)]
    assert bins[-1] + 1 < FRAME // 2, "a tone above the Nyquist frequency"
    albert(folder, vocab)
    post_albert(folder, vocab, durations)
    alignment(folder, vocab)
    prosody(folder, vocab, bins)
    noise(folder)
    vocoder(folder, vocab)
    tail(folder)
    with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as out:
        json.dump({symbol: index + 1 for index, symbol in enumerate(table)}, out, ensure_ascii=False)
    with open(os.path.join(folder, "stages.json"), "w") as out:
        json.dump({"durations": durations, "bins": bins, "samplesPerFrame": FRAME, "binHz": BIN_HZ}, out)


if __name__ == "__main__":
    main(sys.argv[1])
