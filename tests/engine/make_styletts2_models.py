"""Writes the designed StyleTTS2 stage models, their bucket bundles, variants and a noise reference.

Usage: make_styletts2_models.py OUTPUT_FOLDER
"repo/" holds the eight stages and the six bucket bundles (BERT and sampler at 64, 128 and 256 tokens; the default
pair at 57) in the compiled-model folder form; "variants/<name>/" holds a stage that breaks one rule (text encoders
with float16 or int32 output, a 128 BERT whose features are [1, 512, 64], a duration predictor with a third output, a
decoder pre of 256 channels, decoders upsample cut to 50 or 51 samples); "reference.json" holds
the noise of a few seeds computed here with SplitMix64 and Box-Muller.

Design, over the V = 177 symbol ids (a one-hot code per id, the pad id 0 coding to zeros):
- text encoder: t_en [1, V, T], each id's code. BERT: "bert_embedding" [1, B, V] and "d_en" [1, V, B], the codes of
  the ids where "attention_mask" is 1.
- reference encoder: "ref_s" [1, 256], value i the mean over frames of mel band i mod 80.
- sampler: "s_pred" = "features" + the noise ("noise_init" then the auxiliary "noise", 1280 values) times W, with
  W[i, j] = cos(0.37 i + 1.3 j) / sqrt(1280).
- duration predictor: "d_features" [1, T, V] the transposed codes; "duration_logits" [1, T, 4] of +20 for the first
  1 + id mod 3 columns and -20 after, so an id lasts 1 + id mod 3 frames and the pad (all logits 0) 2 frames.
- F0 stage: "F0_pred" [1, 2F] the frequency 200 + 10 id Hz of each frame's id (0 for the pad), each frame twice;
  "N_pred" zeros; "har_source" [1, 1, 300 F]: sin(2 pi phase) times s[0], phase the running sum (in double) of the
  frequency over 24000, 150 samples per F0 value.
- decoder pre: "x_pre" [1, 512, 2F], every channel ref[0] times 1 on frames of a non-pad id (0 on pad frames), each
  frame twice. Decoder upsample: "waveform" [1, 300 F], har_source times channel 0 of x_pre, 150 samples per value.
"""
import json
import math
import os
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import Graph, feature, save, tensor  # noqa: E402 (found through the path above)

V = 177
STYLE = 256
HALF = 128
MELS = 80
NOISE = 1280
DECODER = 512
LOGITS = 4
MAX_T = 256
MAX_F = 1 << 20


def built(g, name, inputs, outputs):
    return helper.make_graph(g.nodes, name, inputs, outputs, g.constants)


def frequencies():
    table = np.array([200.0 + 10.0 * i for i in range(V)], dtype=np.float32)
    table[0] = 0.0
    return table


def durations(token):
    return 1 + token % 3


def pad_mask(g):
    mask = np.ones(V, dtype=np.float32)
    mask[0] = 0.0
    return g.const(mask)


def one_hot(g, ids):
    # [1, N] int32 ids -> [1, N, V] codes, the pad coding to zeros.
    indices = g.node("Cast", [ids], to=TensorProto.INT64)
    codes = g.node("OneHot", [indices, g.const(np.array([V], dtype=np.int64)),
                              g.const(np.array([0.0, 1.0], dtype=np.float32))], axis=-1)
    return g.node("Mul", [codes, pad_mask(g)])


def twice(g, row, times):
    # [1, n] (or any [n] values) -> [1, n * times], each value repeated.
    column = g.node("Reshape", [row, g.const(np.array([-1, 1], dtype=np.int64))])
    wide = g.node("Expand", [column, g.const(np.array([1, times], dtype=np.int64))])
    return g.node("Reshape", [wide, g.const(np.array([1, -1], dtype=np.int64))])


def text_encoder(folder, output_type="float32"):
    g = Graph()
    codes = g.node("Transpose", [one_hot(g, "tokens")], perm=[0, 2, 1])
    onnx_type = {"float32": TensorProto.FLOAT, "float16": TensorProto.FLOAT16, "int32": TensorProto.INT32}[output_type]
    if output_type != "float32":
        codes = g.node("Cast", [codes], to=onnx_type)
    g.output(codes, "t_en")
    graph = built(g, "text_encoder",
                    [tensor("tokens", TensorProto.INT32, [1, None]), tensor("input_lengths", TensorProto.INT32, [1]),
                     tensor("text_mask", TensorProto.FLOAT, [1, None])],
                    [tensor("t_en", onnx_type, [1, V, None])])
    save(folder, "text_encoder_fp16", graph,
         {"inputs": [feature("tokens", "int32", [1, 1], [[1, 1], [1, MAX_T]]), feature("input_lengths", "int32", [1]),
                     feature("text_mask", "float32", [1, 1], [[1, 1], [1, MAX_T]])],
          "outputs": [feature("t_en", output_type, [1, V, -1])]})


def bert(folder, name, bucket, features_shape=None):
    g = Graph()
    mask = g.node("Unsqueeze", [g.node("Cast", ["attention_mask"], to=TensorProto.FLOAT),
                                g.const(np.array([2], dtype=np.int64))])
    codes = g.node("Mul", [one_hot(g, "tokens"), mask])
    g.output(codes, "bert_embedding")
    if features_shape:
        g.output(g.const(np.zeros(features_shape, dtype=np.float32)), "d_en")
    else:
        g.output(g.node("Transpose", [codes], perm=[0, 2, 1]), "d_en")
    shape = features_shape or [1, V, bucket]
    graph = built(g, "bert", [tensor("tokens", TensorProto.INT32, [1, bucket]),
                             tensor("attention_mask", TensorProto.INT32, [1, bucket])],
                    [tensor("bert_embedding", TensorProto.FLOAT, [1, bucket, V]),
                     tensor("d_en", TensorProto.FLOAT, shape)])
    save(folder, name, graph,
         {"inputs": [feature("tokens", "int32", [1, bucket]), feature("attention_mask", "int32", [1, bucket])],
          "outputs": [feature("bert_embedding", "float32", [1, bucket, V]), feature("d_en", "float32", shape)]})


def ref_encoder(folder):
    g = Graph()
    means = g.node("ReduceMean", ["mel"], axes=[3], keepdims=0)
    bands = g.node("Reshape", [means, g.const(np.array([1, MELS], dtype=np.int64))])
    g.output(g.node("Gather", [bands, g.const(np.array([i % MELS for i in range(STYLE)], dtype=np.int64))], axis=1),
             "ref_s")
    graph = built(g, "ref_encoder", [tensor("mel", TensorProto.FLOAT, [1, 1, MELS, None])],
                    [tensor("ref_s", TensorProto.FLOAT, [1, STYLE])])
    save(folder, "ref_encoder_fp16", graph,
         {"inputs": [feature("mel", "float32", [1, 1, MELS, 1], [[1, 1], [1, 1], [MELS, MELS], [1, MAX_F]])],
          "outputs": [feature("ref_s", "float32", [1, STYLE])]})


def noise_map():
    i = np.arange(NOISE, dtype=np.float64)[:, None]
    j = np.arange(STYLE, dtype=np.float64)[None, :]
    return (np.cos(0.37 * i + 1.3 * j) / math.sqrt(NOISE)).astype(np.float32)


def sampler(folder, name, bucket):
    g = Graph()
    first = g.node("Reshape", ["noise_init", g.const(np.array([1, STYLE], dtype=np.int64))])
    rest = g.node("Reshape", ["noise", g.const(np.array([1, NOISE - STYLE], dtype=np.int64))])
    noise = g.node("Concat", [first, rest], axis=1)
    g.output(g.node("Add", ["features", g.node("MatMul", [noise, g.const(noise_map())])]), "s_pred")
    graph = built(g, "sampler", [tensor("noise_init", TensorProto.FLOAT, [1, 1, STYLE]),
                                tensor("noise", TensorProto.FLOAT, [4, 1, 1, STYLE]),
                                tensor("embedding", TensorProto.FLOAT, [1, bucket, V]),
                                tensor("features", TensorProto.FLOAT, [1, STYLE])],
                    [tensor("s_pred", TensorProto.FLOAT, [1, STYLE])])
    save(folder, name, graph,
         {"inputs": [feature("noise_init", "float32", [1, 1, STYLE]), feature("noise", "float32", [4, 1, 1, STYLE]),
                     feature("embedding", "float32", [1, bucket, V]), feature("features", "float32", [1, STYLE])],
          "outputs": [feature("s_pred", "float32", [1, STYLE])]})


def duration_predictor(folder, name="duration_predictor_fp16", extra_output=False):
    g = Graph()
    codes = g.node("Transpose", ["d_en"], perm=[0, 2, 1])
    g.output(codes, "d_features")
    table = np.full((V, LOGITS), -20.0, dtype=np.float32)
    for token in range(V):
        table[token, :durations(token)] = 20.0
    g.output(g.node("MatMul", [codes, g.const(table)]), "duration_logits")
    outputs = [tensor("d_features", TensorProto.FLOAT, [1, None, V]),
               tensor("duration_logits", TensorProto.FLOAT, [1, None, LOGITS])]
    described = [feature("d_features", "float32", [1, -1, V]), feature("duration_logits", "float32", [1, -1, LOGITS])]
    if extra_output:
        g.output(codes, "extra")
        outputs.append(tensor("extra", TensorProto.FLOAT, [1, None, V]))
        described.append(feature("extra", "float32", [1, -1, V]))
    graph = built(g, "duration_predictor",
                    [tensor("d_en", TensorProto.FLOAT, [1, V, None]), tensor("s", TensorProto.FLOAT, [1, HALF]),
                     tensor("text_mask", TensorProto.FLOAT, [1, None])], outputs)
    save(folder, name, graph,
         {"inputs": [feature("d_en", "float32", [1, V, 1], [[1, 1], [V, V], [1, MAX_T]]),
                     feature("s", "float32", [1, HALF]),
                     feature("text_mask", "float32", [1, 1], [[1, 1], [1, MAX_T]])],
          "outputs": described})


def f0_stage(folder):
    g = Graph()
    per_frame = g.node("MatMul", [g.const(frequencies().reshape(1, V)), "en"])  # [1, 1, F]
    f0 = twice(g, per_frame, 2)
    g.output(f0, "F0_pred")
    g.output(g.node("Mul", [f0, g.const(np.array([0.0], dtype=np.float32))]), "N_pred")
    per_sample = g.node("Cast", [g.node("Reshape", [twice(g, f0, 150), g.const(np.array([-1], dtype=np.int64))])],
                        to=TensorProto.DOUBLE)
    cycles = g.node("CumSum", [g.node("Div", [per_sample, g.const(np.array([24000.0]))]),
                               g.const(np.array(0, dtype=np.int64))])
    turn = g.node("Cast", [g.node("Mod", [cycles, g.const(np.array([1.0]))], fmod=1)], to=TensorProto.FLOAT)
    tone = g.node("Sin", [g.node("Mul", [turn, g.const(np.array([2.0 * math.pi], dtype=np.float32))])])
    level = g.node("Gather", [g.node("Reshape", ["s", g.const(np.array([-1], dtype=np.int64))]),
                              g.const(np.array([0], dtype=np.int64))], axis=0)
    har = g.node("Mul", [tone, level])
    g.output(g.node("Reshape", [har, g.const(np.array([1, 1, -1], dtype=np.int64))]), "har_source")
    graph = built(g, "f0", [tensor("en", TensorProto.FLOAT, [1, V, None]), tensor("s", TensorProto.FLOAT, [1, HALF])],
                    [tensor("F0_pred", TensorProto.FLOAT, [1, None]), tensor("N_pred", TensorProto.FLOAT, [1, None]),
                     tensor("har_source", TensorProto.FLOAT, [1, 1, None])])
    save(folder, "fused_f0n_har_source", graph,
         {"inputs": [feature("en", "float32", [1, V, 1], [[1, 1], [V, V], [1, MAX_F]]),
                     feature("s", "float32", [1, HALF])],
          "outputs": [feature("F0_pred", "float32", [1, -1]), feature("N_pred", "float32", [1, -1]),
                      feature("har_source", "float32", [1, 1, -1])]})


def decoder_pre(folder, channels=DECODER):
    g = Graph()
    voiced = g.node("ReduceSum", ["asr", g.const(np.array([1], dtype=np.int64))], keepdims=0)  # [1, F]
    level = g.node("Gather", [g.node("Reshape", ["ref", g.const(np.array([-1], dtype=np.int64))]),
                              g.const(np.array([0], dtype=np.int64))], axis=0)
    row = g.node("Mul", [g.node("Reshape", [twice(g, voiced, 2), g.const(np.array([1, 1, -1], dtype=np.int64))]),
                         level])
    g.output(g.node("Expand", [row, g.const(np.array([1, channels, 1], dtype=np.int64))]), "x_pre")
    graph = built(g, "decoder_pre", [tensor("asr", TensorProto.FLOAT, [1, V, None]),
                                    tensor("f0_pred", TensorProto.FLOAT, [1, None]),
                                    tensor("n_pred", TensorProto.FLOAT, [1, None]),
                                    tensor("ref", TensorProto.FLOAT, [1, HALF])],
                    [tensor("x_pre", TensorProto.FLOAT, [1, channels, None])])
    save(folder, "decoder_pre_fp16", graph,
         {"inputs": [feature("asr", "float32", [1, V, 1], [[1, 1], [V, V], [1, MAX_F]]),
                     feature("f0_pred", "float32", [1, 2], [[1, 1], [1, MAX_F]]),
                     feature("n_pred", "float32", [1, 2], [[1, 1], [1, MAX_F]]),
                     feature("ref", "float32", [1, HALF])],
          "outputs": [feature("x_pre", "float32", [1, channels, -1])]})


def decoder_upsample(folder, keep=None):
    g = Graph()
    channel = g.node("Slice", ["x_pre", g.const(np.array([0], dtype=np.int64)), g.const(np.array([1], dtype=np.int64)),
                               g.const(np.array([1], dtype=np.int64))])
    gain = twice(g, channel, 150)
    tone = g.node("Reshape", ["har_source", g.const(np.array([1, -1], dtype=np.int64))])
    waveform = g.node("Mul", [gain, tone])
    if keep is not None:
        waveform = g.node("Slice", [waveform, g.const(np.array([0], dtype=np.int64)),
                                    g.const(np.array([keep], dtype=np.int64)), g.const(np.array([1], dtype=np.int64))])
    g.output(waveform, "waveform")
    graph = built(g, "decoder_upsample", [tensor("x_pre", TensorProto.FLOAT, [1, DECODER, None]),
                                         tensor("ref", TensorProto.FLOAT, [1, HALF]),
                                         tensor("har_source", TensorProto.FLOAT, [1, 1, None])],
                    [tensor("waveform", TensorProto.FLOAT, [1, None])])
    save(folder, "decoder_upsample_fp16", graph,
         {"inputs": [feature("x_pre", "float32", [1, DECODER, 2], [[1, 1], [DECODER, DECODER], [1, MAX_F]]),
                     feature("ref", "float32", [1, HALF]),
                     feature("har_source", "float32", [1, 1, 300], [[1, 1], [1, 1], [1, MAX_F * 300]])],
          "outputs": [feature("waveform", "float32", [1, -1])]})


def gaussians(seed, count):
    state = seed if seed != 0 else 0xDEADBEEFCAFEBABE
    mask = (1 << 64) - 1

    def uniform():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        z ^= z >> 31
        return (z >> 11) * 2.0 ** -53

    values = []
    for _ in range(count):
        u1, u2 = uniform() or 2.2250738585072014e-308, uniform() or 2.2250738585072014e-308
        values.append(float(np.float32(math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2))))
    return values


def main():
    out = sys.argv[1]
    repo, variants = os.path.join(out, "repo"), os.path.join(out, "variants")
    os.makedirs(repo, exist_ok=True)
    text_encoder(repo)
    bert(repo, "bert_fp16", 57)
    ref_encoder(repo)
    sampler(repo, "fused_diffusion_sampler_fp16", 57)
    duration_predictor(repo)
    f0_stage(repo)
    decoder_pre(repo)
    decoder_upsample(repo)
    for bucket in (64, 128, 256):
        bert(repo, "bert_fp16_t%d" % bucket, bucket)
        sampler(repo, "fused_diffusion_sampler_fp16_t%d" % bucket, bucket)
    for output_type in ("float16", "int32"):
        folder = os.path.join(variants, "text_encoder_" + output_type)
        os.makedirs(folder, exist_ok=True)
        text_encoder(folder, output_type)
    narrow = os.path.join(variants, "bert_narrow")
    os.makedirs(narrow, exist_ok=True)
    bert(narrow, "bert_fp16_t128", 128, [1, DECODER, 64])
    three = os.path.join(variants, "duration_three_outputs")
    os.makedirs(three, exist_ok=True)
    duration_predictor(three, extra_output=True)
    for keep in (50, 51):
        folder = os.path.join(variants, "decoder_upsample_%d" % keep)
        os.makedirs(folder, exist_ok=True)
        decoder_upsample(folder, keep)
    narrow_decoder = os.path.join(variants, "decoder_pre_256")
    os.makedirs(narrow_decoder, exist_ok=True)
    decoder_pre(narrow_decoder, 256)
    seeds = [0, 7, 0xDEADBEEFCAFEBABE, 123456789]
    reference = {"noise": {str(seed): gaussians(seed, NOISE) for seed in seeds}}
    weights = noise_map().astype(np.float64)
    reference["noiseMap"] = {str(seed): (np.array(reference["noise"][str(seed)]) @ weights)[[0, HALF]].tolist()
                             for seed in seeds}
    with open(os.path.join(out, "reference.json"), "w") as file:
        json.dump(reference, file)


if __name__ == "__main__":
    main()
