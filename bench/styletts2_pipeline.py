"""Writes random-weight StyleTTS2 stage models of the real interface for the pipeline's benchmark.

Usage: styletts2_pipeline.py OUTPUT_FOLDER
OUTPUT_FOLDER/styletts2/ holds the eight stages and the BERT and sampler of the 64, 128 and 256 buckets: text features 512 wide, a
BERT embedding 768 wide with features of 512 channels, 256-wide styles, prosody features of 640 channels, 50 duration
logits a token (about two frames), the F0 stage at 2 values a frame with a harmonic source of 300 samples a frame, a
decoder input of 512 channels over 2F and a waveform of 300 samples a frame.
"""
import math
import os
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from compiled_models import Graph, feature, save, tensor  # noqa: E402 (found through the path above)

V, TEXT, BERT, STYLE, HALF, PROSODY, LOGITS, DECODER = 177, 512, 768, 256, 128, 640, 50, 512
MAX_T, MAX_F = 256, 1 << 16
rng = np.random.default_rng(11)


def weights(g, rows, columns, scale=1.0):
    return g.const((rng.standard_normal((rows, columns)) * scale / np.sqrt(rows)).astype(np.float32))


def i64(values):
    return np.array(values, dtype=np.int64)


def built(g, name, inputs, outputs):
    return helper.make_graph(g.nodes, name, inputs, outputs, g.constants)


def embed(g, ids, width):
    return g.node("Gather", [weights(g, V, width, math.sqrt(V)), g.node("Cast", [ids], to=TensorProto.INT64)], axis=0)


def repeat(g, row, times):
    column = g.node("Reshape", [row, g.const(i64([-1, 1]))])
    return g.node("Reshape", [g.node("Expand", [column, g.const(i64([1, times]))]), g.const(i64([1, -1]))])


def text_encoder(folder):
    g = Graph()
    hidden = g.node("MatMul", [embed(g, "tokens", TEXT), weights(g, TEXT, TEXT)])
    g.output(g.node("Transpose", [hidden], perm=[0, 2, 1]), "t_en")
    save(folder, "text_encoder_fp16",
         built(g, "text_encoder", [tensor("tokens", TensorProto.INT32, [1, None]),
                                   tensor("input_lengths", TensorProto.INT32, [1]),
                                   tensor("text_mask", TensorProto.FLOAT, [1, None])],
               [tensor("t_en", TensorProto.FLOAT, [1, TEXT, None])]),
         {"inputs": [feature("tokens", "int32", [1, 1], [[1, 1], [1, MAX_T]]), feature("input_lengths", "int32", [1]),
                     feature("text_mask", "float32", [1, 1], [[1, 1], [1, MAX_T]])],
          "outputs": [feature("t_en", "float32", [1, TEXT, -1])]})


def bert(folder, name, bucket):
    g = Graph()
    hidden = g.node("MatMul", [embed(g, "tokens", BERT), weights(g, BERT, BERT)])
    for _ in range(3):
        hidden = g.node("Tanh", [g.node("MatMul", [hidden, weights(g, BERT, BERT)])])
    g.output(hidden, "bert_embedding")
    g.output(g.node("Transpose", [g.node("MatMul", [hidden, weights(g, BERT, TEXT)])], perm=[0, 2, 1]), "d_en")
    save(folder, name,
         built(g, "bert", [tensor("tokens", TensorProto.INT32, [1, bucket]),
                           tensor("attention_mask", TensorProto.INT32, [1, bucket])],
               [tensor("bert_embedding", TensorProto.FLOAT, [1, bucket, BERT]),
                tensor("d_en", TensorProto.FLOAT, [1, TEXT, bucket])]),
         {"inputs": [feature("tokens", "int32", [1, bucket]), feature("attention_mask", "int32", [1, bucket])],
          "outputs": [feature("bert_embedding", "float32", [1, bucket, BERT]),
                      feature("d_en", "float32", [1, TEXT, bucket])]})


def ref_encoder(folder):
    g = Graph()
    bands = g.node("Reshape", [g.node("ReduceMean", ["mel"], axes=[3], keepdims=0), g.const(i64([1, 80]))])
    g.output(g.node("MatMul", [bands, weights(g, 80, STYLE)]), "ref_s")
    save(folder, "ref_encoder_fp16",
         built(g, "ref_encoder", [tensor("mel", TensorProto.FLOAT, [1, 1, 80, None])],
               [tensor("ref_s", TensorProto.FLOAT, [1, STYLE])]),
         {"inputs": [feature("mel", "float32", [1, 1, 80, 1], [[1, 1], [1, 1], [80, 80], [1, MAX_F]])],
          "outputs": [feature("ref_s", "float32", [1, STYLE])]})


def sampler(folder, name, bucket):
    g = Graph()
    noise = g.node("Concat", [g.node("Reshape", ["noise_init", g.const(i64([1, STYLE]))]),
                              g.node("Reshape", ["noise", g.const(i64([1, 4 * STYLE]))])], axis=1)
    context = g.node("Reshape", [g.node("ReduceMean", ["embedding"], axes=[1], keepdims=0), g.const(i64([1, BERT]))])
    mixed = g.node("Add", [g.node("MatMul", [noise, weights(g, 5 * STYLE, STYLE)]),
                           g.node("MatMul", [context, weights(g, BERT, STYLE)])])
    g.output(g.node("Add", [mixed, "features"]), "s_pred")
    save(folder, name,
         built(g, "sampler", [tensor("noise_init", TensorProto.FLOAT, [1, 1, STYLE]),
                              tensor("noise", TensorProto.FLOAT, [4, 1, 1, STYLE]),
                              tensor("embedding", TensorProto.FLOAT, [1, bucket, BERT]),
                              tensor("features", TensorProto.FLOAT, [1, STYLE])],
               [tensor("s_pred", TensorProto.FLOAT, [1, STYLE])]),
         {"inputs": [feature("noise_init", "float32", [1, 1, STYLE]), feature("noise", "float32", [4, 1, 1, STYLE]),
                     feature("embedding", "float32", [1, bucket, BERT]), feature("features", "float32", [1, STYLE])],
          "outputs": [feature("s_pred", "float32", [1, STYLE])]})


def duration_predictor(folder):
    g = Graph()
    tokens = g.node("Transpose", ["d_en"], perm=[0, 2, 1])
    prosody = g.node("Tanh", [g.node("MatMul", [tokens, weights(g, TEXT, PROSODY)])])
    g.output(prosody, "d_features")
    logits = g.node("Add", [g.node("MatMul", [prosody, weights(g, PROSODY, LOGITS, 0.1)]),
                            g.const(np.full([LOGITS], -3.0, dtype=np.float32))])
    g.output(logits, "duration_logits")
    save(folder, "duration_predictor_fp16",
         built(g, "duration_predictor", [tensor("d_en", TensorProto.FLOAT, [1, TEXT, None]),
                                         tensor("s", TensorProto.FLOAT, [1, HALF]),
                                         tensor("text_mask", TensorProto.FLOAT, [1, None])],
               [tensor("d_features", TensorProto.FLOAT, [1, None, PROSODY]),
                tensor("duration_logits", TensorProto.FLOAT, [1, None, LOGITS])]),
         {"inputs": [feature("d_en", "float32", [1, TEXT, 1], [[1, 1], [TEXT, TEXT], [1, MAX_T]]),
                     feature("s", "float32", [1, HALF]), feature("text_mask", "float32", [1, 1], [[1, 1], [1, MAX_T]])],
          "outputs": [feature("d_features", "float32", [1, -1, PROSODY]),
                      feature("duration_logits", "float32", [1, -1, LOGITS])]})


def f0_stage(folder):
    g = Graph()
    per_frame = g.node("MatMul", [g.const((rng.standard_normal((1, PROSODY)) * 0.01).astype(np.float32)), "en"])
    f0 = g.node("Add", [g.node("Abs", [repeat(g, per_frame, 2)]), g.const(np.array([120.0], dtype=np.float32))])
    g.output(f0, "F0_pred")
    g.output(g.node("Tanh", [f0]), "N_pred")
    cycles = g.node("CumSum", [g.node("Div", [g.node("Reshape", [repeat(g, f0, 150), g.const(i64([-1]))]),
                                              g.const(np.array([24000.0], dtype=np.float32))]),
                               g.const(np.array(0, dtype=np.int64))])
    tone = g.node("Sin", [g.node("Mul", [cycles, g.const(np.array([2.0 * math.pi], dtype=np.float32))])])
    g.output(g.node("Reshape", [tone, g.const(i64([1, 1, -1]))]), "har_source")
    save(folder, "fused_f0n_har_source",
         built(g, "f0", [tensor("en", TensorProto.FLOAT, [1, PROSODY, None]), tensor("s", TensorProto.FLOAT, [1, HALF])],
               [tensor("F0_pred", TensorProto.FLOAT, [1, None]), tensor("N_pred", TensorProto.FLOAT, [1, None]),
                tensor("har_source", TensorProto.FLOAT, [1, 1, None])]),
         {"inputs": [feature("en", "float32", [1, PROSODY, 1], [[1, 1], [PROSODY, PROSODY], [1, MAX_F]]),
                     feature("s", "float32", [1, HALF])],
          "outputs": [feature("F0_pred", "float32", [1, -1]), feature("N_pred", "float32", [1, -1]),
                      feature("har_source", "float32", [1, 1, -1])]})


def decoder_pre(folder):
    g = Graph()
    wide = g.node("MatMul", [weights(g, 2 * DECODER, TEXT), "asr"])  # [1, 1024, F]
    g.output(g.node("Tanh", [g.node("Reshape", [wide, g.const(i64([1, DECODER, -1]))])]), "x_pre")
    save(folder, "decoder_pre_fp16",
         built(g, "decoder_pre", [tensor("asr", TensorProto.FLOAT, [1, TEXT, None]),
                                  tensor("f0_pred", TensorProto.FLOAT, [1, None]),
                                  tensor("n_pred", TensorProto.FLOAT, [1, None]), tensor("ref", TensorProto.FLOAT, [1, HALF])],
               [tensor("x_pre", TensorProto.FLOAT, [1, DECODER, None])]),
         {"inputs": [feature("asr", "float32", [1, TEXT, 1], [[1, 1], [TEXT, TEXT], [1, MAX_F]]),
                     feature("f0_pred", "float32", [1, 2], [[1, 1], [1, MAX_F]]),
                     feature("n_pred", "float32", [1, 2], [[1, 1], [1, MAX_F]]), feature("ref", "float32", [1, HALF])],
          "outputs": [feature("x_pre", "float32", [1, DECODER, -1])]})


def decoder_upsample(folder):
    g = Graph()
    frames = g.node("MatMul", [weights(g, 150, DECODER), "x_pre"])  # [1, 150, 2F]
    samples = g.node("Reshape", [g.node("Transpose", [frames], perm=[0, 2, 1]), g.const(i64([1, -1]))])
    g.output(g.node("Mul", [samples, g.node("Reshape", ["har_source", g.const(i64([1, -1]))])]), "waveform")
    save(folder, "decoder_upsample_fp16",
         built(g, "decoder_upsample", [tensor("x_pre", TensorProto.FLOAT, [1, DECODER, None]),
                                       tensor("ref", TensorProto.FLOAT, [1, HALF]),
                                       tensor("har_source", TensorProto.FLOAT, [1, 1, None])],
               [tensor("waveform", TensorProto.FLOAT, [1, None])]),
         {"inputs": [feature("x_pre", "float32", [1, DECODER, 2], [[1, 1], [DECODER, DECODER], [1, MAX_F]]),
                     feature("ref", "float32", [1, HALF]),
                     feature("har_source", "float32", [1, 1, 300], [[1, 1], [1, 1], [1, MAX_F * 300]])],
          "outputs": [feature("waveform", "float32", [1, -1])]})


def main():
    folder = os.path.join(sys.argv[1], "styletts2")
    os.makedirs(folder, exist_ok=True)
    text_encoder(folder)
    bert(folder, "bert_fp16", 57)
    ref_encoder(folder)
    sampler(folder, "fused_diffusion_sampler_fp16", 57)
    for bucket in (64, 128, 256):
        bert(folder, "bert_fp16_t%d" % bucket, bucket)
        sampler(folder, "fused_diffusion_sampler_fp16_t%d" % bucket, bucket)
    duration_predictor(folder)
    f0_stage(folder)
    decoder_pre(folder)
    decoder_upsample(folder)


if __name__ == "__main__":
    main()
