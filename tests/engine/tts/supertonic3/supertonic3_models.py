"""Writes a Supertonic-3 repository of designed models in the names and shapes the synthesiser reads.

supertonic3_models.py OUT        writes OUT/supertonic-3/ with the four models, every vector-estimator variant,
                                 "tts.json", "unicode_indexer.json" and the ten voice styles.
supertonic3_models.py OUT bench  the same repository with random-weight models at the real widths instead (a 144-channel
                                 latent through 512 hidden channels, a 256-wide text embedding, 3072 samples per frame),
                                 whose duration predictor answers four frames per character, for the benchmarks.

The duration predictor answers (text length + 0.25) latent frames at speed 1.05; the text encoder gives each id's
one-hot code; the vector estimator replaces the latent by frames whose channel 0 holds the code of the text position of
the same index (0 past the text); the vocoder renders each frame as 3072 samples of a tone of 200 + 20 x code Hz at
44.1 kHz, silence for code 0. A chunk's samples therefore spell its tagged text, one frame per character.
"""

import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))

import compiled_models  # noqa: E402

FLOAT, INT32, FLOAT16 = TensorProto.FLOAT, TensorProto.INT32, TensorProto.FLOAT16
TEXT = 128
CHANNELS = 144
EMBEDDING = 256
FRAME = 3072
RATE = 44100
SPEED = 1.05
HIDDEN = 1024  # the benchmark estimator's hidden channels


def indexer():
    ids = [0] * 0x1200
    ranges = [(0x20, 0x7E), (0x1100, 0x1112), (0x1161, 0x1175), (0x11A8, 0x11C2), (0x0300, 0x030F)]
    next_id = 1
    for first, last in ranges:
        for scalar in range(first, last + 1):
            ids[scalar] = next_id
            next_id += 1
    return ids


class Model:
    def __init__(self):
        self.graph = compiled_models.Graph()
        self.inputs, self.outputs = [], []
        self.description = {"inputs": [], "outputs": []}

    def input(self, name, onnx_type, shape, data_type="float32", shape_range=None):
        onnx_shape = [d if r is None or r[0] == r[1] else None for d, r in zip(shape, shape_range or [None] * len(shape))]
        self.inputs.append(compiled_models.tensor(name, onnx_type, onnx_shape))
        self.description["inputs"].append(compiled_models.feature(name, data_type, shape, shape_range))
        return name

    def output(self, value, name, onnx_type, shape, data_type="float32"):
        self.graph.output(value, name)
        self.outputs.append(compiled_models.tensor(name, onnx_type, [d if d >= 0 else None for d in shape]))
        self.description["outputs"].append(compiled_models.feature(name, data_type, shape))

    def save(self, folder, name):
        graph = helper.make_graph(self.graph.nodes, name, self.inputs, self.outputs, self.graph.constants)
        compiled_models.save(folder, name, graph, self.description)


def duration_predictor(folder):
    m = Model()
    m.input("text_ids", INT32, [1, TEXT], "int32")
    mask = m.input("text_mask", FLOAT, [1, 1, TEXT])
    m.input("style_dp", FLOAT, [1, 8, 16])
    g = m.graph
    length = g.node("ReduceSum", [mask, g.const(np.array([1, 2], dtype=np.int64))], keepdims=0)
    frames = g.node("Add", [length, g.const(np.array([0.25], dtype=np.float32))])
    seconds = g.node("Mul", [frames, g.const(np.array([FRAME / RATE * SPEED], dtype=np.float32))])
    m.output(seconds, "duration", FLOAT, [1])
    m.save(folder, "DurationPredictor")


def text_encoder(folder):
    m = Model()
    ids = m.input("text_ids", INT32, [1, TEXT], "int32")
    mask = m.input("text_mask", FLOAT, [1, 1, TEXT])
    m.input("style_ttl", FLOAT, [1, 50, 256])
    g = m.graph
    wide = g.node("Cast", [ids], to=TensorProto.INT64)
    hot = g.node("OneHot", [wide, g.const(np.array(EMBEDDING, dtype=np.int64)), g.const(np.array([0, 1], dtype=np.float32))])
    codes = g.node("Transpose", [hot], perm=[0, 2, 1])
    m.output(g.node("Mul", [codes, mask]), "text_emb", FLOAT, [1, EMBEDDING, TEXT])
    m.save(folder, "TextEncoder")


def vector_estimator(folder, name, length=None, half=False):
    m = Model()
    latent_range = None if length else [[1, 1], [CHANNELS, CHANNELS], [1, -1]]
    mask_range = None if length else [[1, 1], [1, 1], [1, -1]]
    frames = length or 1
    latent = m.input("noisy_latent", FLOAT, [1, CHANNELS, frames], shape_range=latent_range)
    emb = m.input("text_emb", FLOAT, [1, EMBEDDING, TEXT])
    m.input("style_ttl", FLOAT, [1, 50, 256])
    latent_mask = m.input("latent_mask", FLOAT, [1, 1, frames], shape_range=mask_range)
    m.input("text_mask", FLOAT, [1, 1, TEXT])
    m.input("current_step", FLOAT, [1])
    m.input("total_step", FLOAT, [1])
    g = m.graph
    code_of = g.const(np.arange(EMBEDDING, dtype=np.float32).reshape(1, 1, EMBEDDING))
    codes = g.node("MatMul", [code_of, emb])  # [1, 1, 128]
    zeros = g.node("Mul", [latent_mask, g.const(np.array(0, dtype=np.float32))])
    extended = g.node("Concat", [codes, zeros], axis=2)
    span = g.node("Shape", [latent], start=2, end=3)
    first = g.const(np.array([0], dtype=np.int64))
    axis = g.const(np.array([2], dtype=np.int64))
    channel0 = g.node("Mul", [g.node("Slice", [extended, first, span, axis]), latent_mask])
    rest = g.node("Mul", [g.node("Slice", [latent, g.const(np.array([1], dtype=np.int64)),
                                           g.const(np.array([CHANNELS], dtype=np.int64)),
                                           g.const(np.array([1], dtype=np.int64))]),
                          g.const(np.array(0, dtype=np.float32))])
    denoised = g.node("Concat", [channel0, rest], axis=1)
    shape = [1, CHANNELS, length or -1]
    if half:
        m.output(g.node("Cast", [denoised], to=FLOAT16), "denoised_latent", FLOAT16, shape, "float16")
    else:
        m.output(denoised, "denoised_latent", FLOAT, shape)
    m.save(folder, name)


def vocoder(folder):
    m = Model()
    latent = m.input("latent", FLOAT, [1, CHANNELS, 1], shape_range=[[1, 1], [CHANNELS, CHANNELS], [1, -1]])
    g = m.graph
    code = g.node("Slice", [latent, g.const(np.array([0], dtype=np.int64)), g.const(np.array([1], dtype=np.int64)),
                            g.const(np.array([1], dtype=np.int64))])
    code = g.node("Transpose", [code], perm=[0, 2, 1])  # [1, T, 1]
    frequency = g.node("Add", [g.node("Mul", [code, g.const(np.array(20, dtype=np.float32))]),
                               g.const(np.array(200, dtype=np.float32))])
    times = g.const((2 * np.pi * np.arange(FRAME) / RATE).astype(np.float32).reshape(1, 1, FRAME))
    tone = g.node("Sin", [g.node("Mul", [frequency, times])])
    voiced = g.node("Cast", [g.node("Not", [g.node("Equal", [code, g.const(np.array(0, dtype=np.float32))])])], to=FLOAT)
    wav = g.node("Mul", [g.node("Mul", [tone, voiced]), g.const(np.array(0.5, dtype=np.float32))])
    flat = g.node("Reshape", [wav, g.const(np.array([1, -1], dtype=np.int64))])
    m.output(flat, "wav", FLOAT, [1, -1])
    m.save(folder, "Vocoder")


def random_weights(shape, seed):
    return (np.random.default_rng(seed).standard_normal(shape) / np.sqrt(shape[-1])).astype(np.float32)


def bench_duration_predictor(folder):
    m = Model()
    m.input("text_ids", INT32, [1, TEXT], "int32")
    mask = m.input("text_mask", FLOAT, [1, 1, TEXT])
    style = m.input("style_dp", FLOAT, [1, 8, 16])
    g = m.graph
    # A small network on the style, so the predictor does some work; its answer stays four frames per character.
    hidden = g.node("Tanh", [g.node("MatMul", [style, g.const(random_weights([16, 64], 1))])])
    weight = g.node("Mul", [g.node("ReduceMean", [hidden], axes=[0, 1, 2], keepdims=0),
                            g.const(np.array(0, dtype=np.float32))])
    length = g.node("ReduceSum", [mask, g.const(np.array([1, 2], dtype=np.int64))], keepdims=0)
    frames = g.node("Add", [g.node("Mul", [length, g.const(np.array([4], dtype=np.float32))]),
                            g.node("Add", [weight, g.const(np.array([0.25], dtype=np.float32))])])
    m.output(g.node("Mul", [frames, g.const(np.array([FRAME / RATE * SPEED], dtype=np.float32))]), "duration", FLOAT,
             [1])
    m.save(folder, "DurationPredictor")


def bench_text_encoder(folder):
    m = Model()
    ids = m.input("text_ids", INT32, [1, TEXT], "int32")
    mask = m.input("text_mask", FLOAT, [1, 1, TEXT])
    m.input("style_ttl", FLOAT, [1, 50, 256])
    g = m.graph
    wide = g.node("Cast", [ids], to=TensorProto.INT64)
    hot = g.node("OneHot", [wide, g.const(np.array(EMBEDDING, dtype=np.int64)), g.const(np.array([0, 1], dtype=np.float32))])
    embedded = g.node("Tanh", [g.node("MatMul", [hot, g.const(random_weights([EMBEDDING, EMBEDDING], 2))])])
    codes = g.node("Transpose", [embedded], perm=[0, 2, 1])
    m.output(g.node("Mul", [codes, mask]), "text_emb", FLOAT, [1, EMBEDDING, TEXT])
    m.save(folder, "TextEncoder")


def bench_vector_estimator(folder, name, length=None):
    m = Model()
    latent_range = None if length else [[1, 1], [CHANNELS, CHANNELS], [1, -1]]
    mask_range = None if length else [[1, 1], [1, 1], [1, -1]]
    frames = length or 1
    latent = m.input("noisy_latent", FLOAT, [1, CHANNELS, frames], shape_range=latent_range)
    emb = m.input("text_emb", FLOAT, [1, EMBEDDING, TEXT])
    m.input("style_ttl", FLOAT, [1, 50, 256])
    latent_mask = m.input("latent_mask", FLOAT, [1, 1, frames], shape_range=mask_range)
    m.input("text_mask", FLOAT, [1, 1, TEXT])
    m.input("current_step", FLOAT, [1])
    m.input("total_step", FLOAT, [1])
    g = m.graph
    context = g.node("MatMul", [g.const(random_weights([HIDDEN, EMBEDDING], 3)), g.node("ReduceMean", [emb], axes=[2])])
    hidden = g.node("Tanh", [g.node("Add", [g.node("MatMul", [g.const(random_weights([HIDDEN, CHANNELS], 4)), latent]),
                                            context])])
    hidden = g.node("Tanh", [g.node("MatMul", [g.const(random_weights([HIDDEN, HIDDEN], 7)), hidden])])
    step = g.node("MatMul", [g.const(random_weights([CHANNELS, HIDDEN], 5)), hidden])
    denoised = g.node("Mul", [g.node("Add", [latent, step]), latent_mask])
    m.output(denoised, "denoised_latent", FLOAT, [1, CHANNELS, length or -1])
    m.save(folder, name)


def bench_vocoder(folder):
    m = Model()
    latent = m.input("latent", FLOAT, [1, CHANNELS, 1], shape_range=[[1, 1], [CHANNELS, CHANNELS], [1, -1]])
    g = m.graph
    frames = g.node("Transpose", [latent], perm=[0, 2, 1])
    wav = g.node("Tanh", [g.node("MatMul", [frames, g.const(random_weights([CHANNELS, FRAME], 6))])])
    m.output(g.node("Reshape", [wav, g.const(np.array([1, -1], dtype=np.int64))]), "wav", FLOAT, [1, -1])
    m.save(folder, "Vocoder")


def voice(seed):
    rng = np.random.default_rng(seed)
    component = lambda dims: {"data": rng.standard_normal(dims).astype(np.float32).round(4).tolist(), "dims": dims,
                              "type": "float32"}
    return {"style_ttl": component([1, 50, 256]), "style_dp": component([1, 8, 16])}


def main(out, bench):
    repo = os.path.join(out, "supertonic-3")
    variants = os.path.join(repo, "VectorEstimatorVariants")
    os.makedirs(variants, exist_ok=True)
    if bench:
        bench_duration_predictor(repo)
        bench_text_encoder(repo)
        bench_vocoder(repo)
        bench_vector_estimator(variants, "VectorEstimator_int8")
        for bucket in (128, 256, 512):
            bench_vector_estimator(variants, "VectorEstimator_L%d_int8" % bucket, length=bucket)
    else:
        duration_predictor(repo)
        text_encoder(repo)
        vocoder(repo)
        vector_estimator(repo, "VectorEstimator", half=True)
        for q in ("int8", "int6", "int4"):
            vector_estimator(variants, "VectorEstimator_" + q)
            for bucket in (128, 256, 512):
                vector_estimator(variants, "VectorEstimator_L%d_%s" % (bucket, q), length=bucket)
    with open(os.path.join(repo, "tts.json"), "w") as f:
        json.dump({"ae": {"sample_rate": RATE, "base_chunk_size": 512},
                   "ttl": {"chunk_compress_factor": 6, "latent_dim": 24}, "version": "designed"}, f)
    with open(os.path.join(repo, "unicode_indexer.json"), "w") as f:
        json.dump(indexer(), f)
    os.makedirs(os.path.join(repo, "voice_styles"), exist_ok=True)
    for seed, name in enumerate(["F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"]):
        with open(os.path.join(repo, "voice_styles", name + ".json"), "w") as f:
            json.dump(voice(seed), f)


if __name__ == "__main__":
    main(sys.argv[1], len(sys.argv) > 2 and sys.argv[2] == "bench")
