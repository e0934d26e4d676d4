"""Writes random-weight Paraformer and SenseVoice models of the real interface for the recognisers' benchmark.

Usage: paraformer_sensevoice.py OUTPUT_FOLDER

paraformer/: a preprocessor ([1, n] to [1, n / 960, 560]), an encoder ([1, B, 560] to [1, B, 512]), a weight model
([1, B, 512] to [1, B], mean 0.2 so about one token in five frames fires) and a decoder (enc [1, 512, 512] and
ac [1, 128, 512] to [1, 128, 8404]), with "vocab.json". sensevoice/: the same preprocessor and an encoder
([1, B, 560] with the language and text-normalisation ids to [1, B + 4, 25055]), with "vocab.json".
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from compiled_models import Graph, feature, save, tensor  # noqa: E402 (found through the path above)

FRAME, FEATURES, WIDTH = 960, 560, 512
PARAFORMER_V, SENSEVOICE_V = 8404, 25055
rng = np.random.default_rng(7)


def weights(g, rows, columns):
    return g.const((rng.standard_normal((rows, columns)) / np.sqrt(rows)).astype(np.float32))


def i64(values):
    return np.array(values, dtype=np.int64)


def plus_scalars(g, value, names):
    """`value` plus 0 times each named int32 input, so the graph reads them as the real models do."""
    for name in names:
        zero = g.node("Mul", [g.node("Cast", [name], to=TensorProto.FLOAT), g.const(np.float32(0.0))])
        value = g.node("Add", [value, zero])
    return value


def preprocessor(folder, name):
    g = Graph()
    n = g.node("Gather", [g.node("Shape", ["waveform"]), g.const(i64(1))])
    frames = g.node("Div", [n, g.const(i64(FRAME))])
    used = g.node("Unsqueeze", [g.node("Mul", [frames, g.const(i64(FRAME))]), g.const(i64([0]))])
    samples = g.node("Slice", ["waveform", g.const(i64([0])), used, g.const(i64([1]))])
    shape = g.node("Concat", [g.node("Unsqueeze", [frames, g.const(i64([0]))]), g.const(i64([FRAME]))], axis=0)
    rows = g.node("Mul", [g.node("Reshape", [samples, shape]), g.const(np.float32(1.0 / 32768))])
    g.output(g.node("Unsqueeze", [g.node("MatMul", [rows, weights(g, FRAME, FEATURES)]), g.const(i64([0]))]),
             "features")
    graph = helper.make_graph(g.nodes, name, [tensor("waveform", TensorProto.FLOAT, [1, "n"])],
                              [tensor("features", TensorProto.FLOAT, [1, "T", FEATURES])], g.constants)
    save(folder, name, graph, {"inputs": [feature("waveform", "float32", [1, FRAME], [[1, 1], [0, -1]])],
                               "outputs": [feature("features", "float32", [1, -1, FEATURES])]})


SPEECH = [feature("speech", "float32", [1, 512, FEATURES], [[1, 1], [1, 1800], [FEATURES, FEATURES]]),
          feature("speech_lengths", "int32", [1])]
SPEECH_TENSORS = [tensor("speech", TensorProto.FLOAT, [1, "B", FEATURES]),
                  tensor("speech_lengths", TensorProto.INT32, [1])]


def paraformer(folder):
    preprocessor(folder, "ParaformerPreprocessor")

    g = Graph()
    hidden = g.node("Tanh", [g.node("MatMul", ["speech", weights(g, FEATURES, WIDTH)])])
    g.output(plus_scalars(g, hidden, ["speech_lengths"]), "enc_out")
    save(folder, "ParaformerEncoder", helper.make_graph(
        g.nodes, "encoder", SPEECH_TENSORS, [tensor("enc_out", TensorProto.FLOAT, [1, "B", WIDTH])], g.constants),
        {"inputs": SPEECH, "outputs": [feature("enc_out", "float32", [1, -1, WIDTH])]})

    g = Graph()
    score = g.node("Squeeze", [g.node("MatMul", ["enc_out", weights(g, WIDTH, 1)]), g.const(i64([2]))])
    g.output(g.node("Mul", [g.node("Sigmoid", [score]), g.const(np.float32(0.4))]), "alphas")
    save(folder, "ParaformerCifAlphas", helper.make_graph(
        g.nodes, "cif", [tensor("enc_out", TensorProto.FLOAT, [1, "B", WIDTH])],
        [tensor("alphas", TensorProto.FLOAT, [1, "B"])], g.constants),
        {"inputs": [feature("enc_out", "float32", [1, 512, WIDTH], [[1, 1], [1, 1800], [WIDTH, WIDTH]])],
         "outputs": [feature("alphas", "float32", [1, -1])]})

    g = Graph()
    context = g.node("ReduceMean", ["enc"], axes=[1], keepdims=1)
    hidden = g.node("Tanh", [g.node("MatMul", [g.node("Add", ["ac", context]), weights(g, WIDTH, WIDTH)])])
    logits = plus_scalars(g, g.node("MatMul", [hidden, weights(g, WIDTH, PARAFORMER_V)]), ["elen", "tn"])
    g.output(logits, "logits")
    save(folder, "ParaformerDecoder", helper.make_graph(
        g.nodes, "decoder",
        [tensor("enc", TensorProto.FLOAT, [1, 512, WIDTH]), tensor("elen", TensorProto.INT32, [1]),
         tensor("ac", TensorProto.FLOAT, [1, 128, WIDTH]), tensor("tn", TensorProto.INT32, [1])],
        [tensor("logits", TensorProto.FLOAT, [1, 128, PARAFORMER_V])], g.constants),
        {"inputs": [feature("enc", "float32", [1, 512, WIDTH]), feature("elen", "int32", [1]),
                    feature("ac", "float32", [1, 128, WIDTH]), feature("tn", "int32", [1])],
         "outputs": [feature("logits", "float32", [1, 128, PARAFORMER_V])]})
    with open(os.path.join(folder, "vocab.json"), "w") as vocab:
        json.dump(["\u2581p%d" % i for i in range(PARAFORMER_V)], vocab)


def sensevoice(folder):
    preprocessor(folder, "SenseVoicePreprocessor")
    g = Graph()
    hidden = g.node("Tanh", [g.node("MatMul", ["speech", weights(g, FEATURES, WIDTH)])])
    ids = g.node("Concat", [g.node("Cast", ["language"], to=TensorProto.FLOAT),
                            g.node("Cast", ["textnorm"], to=TensorProto.FLOAT)], axis=0)
    queries = g.node("Unsqueeze", [g.node("MatMul", [g.node("Unsqueeze", [ids, g.const(i64([1]))]),
                                                     weights(g, 1, 4 * WIDTH)]), g.const(i64([0]))])
    queries = g.node("Reshape", [g.node("ReduceSum", [queries, g.const(i64([1]))], keepdims=1),
                                 g.const(i64([1, 4, WIDTH]))])
    frames = g.node("Concat", [queries, hidden], axis=1)
    logits = plus_scalars(g, g.node("MatMul", [frames, weights(g, WIDTH, SENSEVOICE_V)]), ["speech_lengths"])
    g.output(logits, "ctc_logits")
    inputs = SPEECH_TENSORS + [tensor("language", TensorProto.INT32, [1]), tensor("textnorm", TensorProto.INT32, [1])]
    save(folder, "SenseVoiceSmall_fp32", helper.make_graph(
        g.nodes, "sensevoice", inputs, [tensor("ctc_logits", TensorProto.FLOAT, [1, "F", SENSEVOICE_V])],
        g.constants),
        {"inputs": SPEECH + [feature("language", "int32", [1]), feature("textnorm", "int32", [1])],
         "outputs": [feature("ctc_logits", "float32", [1, -1, SENSEVOICE_V])]})
    with open(os.path.join(folder, "vocab.json"), "w") as vocab:
        json.dump(["\u2581s%d" % i for i in range(SENSEVOICE_V)], vocab)


def main():
    out = sys.argv[1]
    for name, make in (("paraformer", paraformer), ("sensevoice", sensevoice)):
        os.makedirs(os.path.join(out, name), exist_ok=True)
        make(os.path.join(out, name))


if __name__ == "__main__":
    main()
