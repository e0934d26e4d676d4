"""Writes seven Kokoro stages with random weights, about 82 million parameters in all, for the pipeline benchmark.

Usage: kokoro_pipeline.py OUTPUT_FOLDER

The stages take and give the tensors the pipeline hands over (names, element types, shapes), compute with dense
layers of the sizes below, and keep their values bounded: an ALBERT-sized token encoder (12 layers of 768), a
duration and feature predictor of 2048, an alignment that repeats each token for its frames, a frame prosody
predictor of 2048, a harmonic source, a frame vocoder of 4096 that writes 600 samples a frame, and a tail. The
durations sum to 2000 frames for 512 ids (in proportion for fewer), whatever the weights, so the pass size is known.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

VOCAB = 178
FRAME = 600
RANDOM = np.random.default_rng(82)


class Graph:
    def __init__(self):
        self.nodes, self.inits, self.count = [], [], 0

    def name(self, stem):
        self.count += 1
        return f"{stem}_{self.count}"

    def const(self, values, dtype=np.float32, stem="c"):
        name = self.name(stem)
        self.inits.append(numpy_helper.from_array(np.asarray(values, dtype=dtype), name))
        return name

    def op(self, kind, inputs, **attributes):
        out = self.name(kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [out], **attributes))
        return out

    def weights(self, rows, cols):
        return self.const(RANDOM.standard_normal((rows, cols), dtype=np.float32) / np.sqrt(rows), stem="w")

    def dense(self, x, rows, cols, activation="Relu", extra=None):
        y = self.op("Add", [self.op("MatMul", [x, self.weights(rows, cols)]), self.const(np.zeros(cols), stem="b")])
        if extra:
            y = self.op("Add", [y, extra])
        return self.op(activation, [y]) if activation else y

    def cast(self, x, to=TensorProto.FLOAT):
        return self.op("Cast", [x], to=to)

    def output(self, x, name):
        self.nodes.append(helper.make_node("Identity", [x], [name]))

    def save(self, folder, name, inputs, outputs, description):
        graph = helper.make_graph(self.nodes, name, inputs, outputs, self.inits)
        save(folder, name, graph, description)


def tensor(name, element, shape):
    return helper.make_tensor_value_info(name, element, shape)


def flexible(name, data_type, shape):
    return {"name": name, "dataType": data_type, "shape": shape, "shapeRange": [[1, 1]] + [[1, -1]] * (len(shape) - 1)}


def fixed(name, data_type, shape):
    return {"name": name, "dataType": data_type, "shape": shape}


F16, F32, I32 = TensorProto.FLOAT16, TensorProto.FLOAT, TensorProto.INT32


def albert(folder):
    g = Graph()
    x = g.op("Gather", [g.const(RANDOM.standard_normal((VOCAB, 768), dtype=np.float32)), g.cast("input_ids", TensorProto.INT64)])
    mask = g.op("Unsqueeze", [g.cast("attention_mask"), g.const([2], np.int64)])
    x = g.op("Mul", [x, mask])
    for _ in range(12):
        x = g.dense(x, 768, 768, "Tanh")
    g.output(x, "bert_dur")
    g.save(folder, "KokoroAlbert", [tensor("input_ids", I32, [1, None]), tensor("attention_mask", I32, [1, None])],
           [tensor("bert_dur", F32, [1, None, 768])],
           {"inputs": [flexible("input_ids", "int32", [1, 3]), flexible("attention_mask", "int32", [1, 3])],
            "outputs": [flexible("bert_dur", "float32", [1, 3, 768])]})


def post_albert(folder):
    g = Graph()
    style = g.dense(g.cast("style_s"), 128, 2048, None)
    mask = g.op("Unsqueeze", [g.cast("attention_mask"), g.const([2], np.int64)])
    x = g.dense(g.op("Mul", [g.cast("bert_dur"), mask]), 768, 2048, "Tanh", style)
    for _ in range(3):
        x = g.dense(x, 2048, 2048, "Tanh")
    head = g.op("Tanh", [g.op("Reshape", [g.dense(x, 2048, 1, None), g.const([1, -1], np.int64)])])
    # Whole frames per token summing to n * 2000 / 512: floor((i + 1) * total / n) - floor(i * total / n).
    n = g.op("Slice", [g.op("Shape", ["input_ids"]), g.const([1], np.int64), g.const([2], np.int64)])
    total = g.op("Div", [g.op("Mul", [n, g.const([2000], np.int64)]), g.const([512], np.int64)])
    index = g.op("Range", [g.const(0, np.int64), g.op("Squeeze", [n]), g.const(1, np.int64)])
    upper = g.op("Div", [g.op("Mul", [g.op("Add", [index, g.const(1, np.int64)]), total]), n])
    lower = g.op("Div", [g.op("Mul", [index, total]), n])
    base = g.op("Unsqueeze", [g.cast(g.op("Sub", [upper, lower])), g.const([0], np.int64)])
    frames = g.op("Add", [base, g.op("Mul", [head, g.const(0.3)])])
    ids = g.op("Mul", [g.op("ReduceSum", [g.cast("input_ids")], keepdims=0), g.const(0.0)])
    g.output(g.op("Div", [g.op("Add", [frames, ids]), g.cast("speed")]), "duration")
    g.output(g.cast(g.dense(x, 2048, 640, None), F16), "d")
    g.output(g.cast(g.op("Transpose", [g.dense(x, 2048, 512, None)], perm=[0, 2, 1]), F16), "t_en")
    g.save(folder, "KokoroPostAlbert",
           [tensor("bert_dur", F16, [1, None, 768]), tensor("input_ids", I32, [1, None]),
            tensor("style_s", F16, [1, 128]), tensor("speed", F16, [1]), tensor("attention_mask", I32, [1, None])],
           [tensor("duration", F32, [1, None]), tensor("d", F16, [1, None, 640]), tensor("t_en", F16, [1, 512, None])],
           {"inputs": [flexible("bert_dur", "float16", [1, 3, 768]), flexible("input_ids", "int32", [1, 3]),
                       fixed("style_s", "float16", [1, 128]), fixed("speed", "float16", [1]),
                       flexible("attention_mask", "int32", [1, 3])],
            "outputs": [flexible("duration", "float32", [1, 3]), flexible("d", "float16", [1, 3, 640]),
                        flexible("t_en", "float16", [1, 512, 3])]})


def alignment(folder):
    g = Graph()
    dur = g.op("Reshape", [g.cast("pred_dur", TensorProto.INT64), g.const([-1], np.int64)])
    ends = g.op("CumSum", [dur, g.const([0], np.int64)])
    starts = g.op("Sub", [ends, dur])
    frames = g.op("Unsqueeze", [g.op("Range", [g.const(0, np.int64), g.op("ReduceSum", [dur], keepdims=0),
                                               g.const(1, np.int64)]), g.const([0], np.int64)])
    inside = g.op("And", [g.op("GreaterOrEqual", [frames, g.op("Unsqueeze", [starts, g.const([1], np.int64)])]),
                          g.op("Less", [frames, g.op("Unsqueeze", [ends, g.const([1], np.int64)])])])
    matrix = g.cast(inside)
    g.output(g.op("MatMul", [g.cast("t_en"), matrix]), "en")
    g.output(g.op("MatMul", [g.op("Transpose", [g.cast("d")], perm=[0, 2, 1]), matrix]), "asr")
    g.save(folder, "KokoroAlignment",
           [tensor("pred_dur", I32, [1, None]), tensor("d", F16, [1, None, 640]), tensor("t_en", F16, [1, 512, None])],
           [tensor("en", F32, [1, 512, None]), tensor("asr", F32, [1, 640, None])],
           {"inputs": [flexible("pred_dur", "int32", [1, 3]), flexible("d", "float16", [1, 3, 640]),
                       flexible("t_en", "float16", [1, 512, 3])],
            "outputs": [flexible("en", "float32", [1, 512, 3]), flexible("asr", "float32", [1, 640, 3])]})


def prosody(folder):
    g = Graph()
    style = g.dense(g.cast("style_s"), 128, 2048, None)
    x = g.dense(g.op("Transpose", [g.cast("en")], perm=[0, 2, 1]), 512, 2048, "Tanh", style)
    x = g.dense(x, 2048, 2048, "Tanh")
    row = g.const([1, -1], np.int64)
    f0 = g.op("Add", [g.op("Mul", [g.op("Tanh", [g.dense(x, 2048, 1, None)]), g.const(50.0)]), g.const(150.0)])
    g.output(g.op("Reshape", [f0, row]), "F0")
    g.output(g.op("Reshape", [g.op("Sigmoid", [g.dense(x, 2048, 1, None)]), row]), "N")
    g.save(folder, "KokoroProsody", [tensor("en", F16, [1, 512, None]), tensor("style_s", F16, [1, 128])],
           [tensor("F0", F32, [1, None]), tensor("N", F32, [1, None])],
           {"inputs": [flexible("en", "float16", [1, 512, 3]), fixed("style_s", "float16", [1, 128])],
            "outputs": [flexible("F0", "float32", [1, 3]), flexible("N", "float32", [1, 3])]})


def noise(folder):
    g = Graph()
    column = g.op("Reshape", ["F0_curve", g.const([-1, 1], np.int64)])
    phase = g.op("MatMul", [column, g.const((2 * np.pi * np.arange(FRAME) / 24000).reshape(1, FRAME))])
    g.output(g.op("Reshape", [g.op("Sin", [phase]), g.const([1, -1], np.int64)]), "x_source_0")
    timbre = g.dense("style_timbre", 128, 1024, None)
    h = g.dense(g.op("Div", [column, g.const(200.0)]), 1, 1024, "Relu", timbre)
    h = g.dense(h, 1024, 1024, "Relu")
    g.output(g.op("Reshape", [g.dense(h, 1024, FRAME, "Tanh"), g.const([1, -1], np.int64)]), "x_source_1")
    g.save(folder, "KokoroNoise_v2", [tensor("F0_curve", F32, [1, None]), tensor("style_timbre", F32, [1, 128])],
           [tensor("x_source_0", F32, [1, None]), tensor("x_source_1", F32, [1, None])],
           {"inputs": [flexible("F0_curve", "float32", [1, 3]), fixed("style_timbre", "float32", [1, 128])],
            "outputs": [flexible("x_source_0", "float32", [1, 3]), flexible("x_source_1", "float32", [1, 3])]})


def vocoder(folder):
    g = Graph()
    column = g.const([-1, 1], np.int64)
    frames = g.const([-1, FRAME], np.int64)
    features = g.op("Concat", [
        g.op("Squeeze", [g.op("Transpose", [g.cast("asr")], perm=[0, 2, 1]), g.const([0], np.int64)]),
        g.op("Div", [g.op("Reshape", [g.cast("F0_curve"), column]), g.const(200.0)]),
        g.op("Reshape", [g.cast("N_pred"), column]),
        g.op("Reshape", [g.cast("x_source_0"), frames]),
        g.op("Reshape", [g.cast("x_source_1"), frames])], axis=1)
    timbre = g.dense(g.cast("style_timbre"), 128, 4096, None)
    x = g.dense(features, 640 + 2 + 2 * FRAME, 4096, "Tanh", timbre)
    x = g.dense(x, 4096, 4096, "Tanh")
    x = g.dense(x, 4096, 4096, "Tanh")
    x = g.dense(x, 4096, 2048, "Tanh")
    samples = g.dense(x, 2048, FRAME, "Tanh")
    g.output(g.cast(g.op("Reshape", [samples, g.const([1, -1], np.int64)]), F16), "x_pre")
    g.save(folder, "KokoroVocoder",
           [tensor("asr", F16, [1, 640, None]), tensor("F0_curve", F16, [1, None]), tensor("N_pred", F16, [1, None]),
            tensor("x_source_0", F16, [1, None]), tensor("x_source_1", F16, [1, None]),
            tensor("style_timbre", F16, [1, 128])],
           [tensor("x_pre", F16, [1, None])],
           {"inputs": [flexible("asr", "float16", [1, 640, 3]), flexible("F0_curve", "float16", [1, 3]),
                       flexible("N_pred", "float16", [1, 3]), flexible("x_source_0", "float16", [1, 3]),
                       flexible("x_source_1", "float16", [1, 3]), fixed("style_timbre", "float16", [1, 128])],
            "outputs": [flexible("x_pre", "float16", [1, 3])]})


def tail(folder):
    g = Graph()
    x = g.dense(g.op("Reshape", ["x_pre", g.const([-1, FRAME], np.int64)]), FRAME, FRAME, "Tanh")
    g.output(g.op("Reshape", [x, g.const([1, -1], np.int64)]), "audio")
    g.save(folder, "KokoroTail", [tensor("x_pre", F32, [1, None])], [tensor("audio", F32, [1, None])],
           {"inputs": [flexible("x_pre", "float32", [1, 3])], "outputs": [flexible("audio", "float32", [1, 3])]})


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for stage in (albert, post_albert, alignment, prosody, noise, vocoder, tail):
        stage(folder)
    with open(os.path.join(folder, "vocab.json"), "w") as out:
        out.write("{" + ", ".join(f'"{chr(0x100 + i)}": {i}' for i in range(1, VOCAB)) + "}")


if __name__ == "__main__":
    main(sys.argv[1])
