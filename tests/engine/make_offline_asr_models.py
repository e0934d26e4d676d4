"""Writes the designed Paraformer and SenseVoice bundles and tone recordings.

Usage: make_offline_asr_models.py OUTPUT_FOLDER

Audio is a run of tones, each a sine of a whole number of cycles per 960-sample frame, three frames long, with two
silent frames before each. The preprocessor turns each whole frame of 960 samples into 560 features whose first K are
the energies of the K tone frequencies. Both encoders one-hot the loudest tone of each frame (nothing in silence).
Paraformer: the weight model gives 0.35 to each tone frame, so each three-frame tone sums to 1.05 and fires once; the
decoder maps each fired one-hot to its token among 8404 logits. SenseVoice: the encoder puts four tag frames, chosen by
the language and text-normalisation ids, before one frame of logits per feature frame: the tone's token, the blank
in silence.

Written: paraformer/ and sensevoice/ (every precision's compiled models and "vocab.json": an object for Paraformer,
an array for SenseVoice), paraformer.wav ("你好 世界"), sensevoice.wav and sensevoice_44k.wav ("hello world", the
second at 44.1 kHz), ids.json (the token ids and tags).
"""
import json
import math
import os
import sys
import wave

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import Graph, feature, save, tensor  # noqa: E402 (found through the path above)

RATE = 16000
FRAME = 960
TONE_FRAMES = 3
GAP_FRAMES = 2
FEATURES = 560
WIDTH = 512
DECODER_FRAMES = 512
DECODER_TOKENS = 128
CYCLES = [24 + 12 * i for i in range(8)]  # cycles per frame of each tone
K = len(CYCLES)

PARAFORMER_V = 8404
PARAFORMER_PIECES = {0: "<blank>", 1: "<s>", 2: "</s>", 100: "\u2581\u4f60", 2000: "\u597d", 300: "\u2581\u4e16",
                     8000: "\u754c"}
PARAFORMER_TONES = [100, 2000, 300, 8000]  # token of tones 0 to 3
SENSEVOICE_V = 25055
LANGUAGE_BASE, EMOTION, EVENT, TEXTNORM_BASE = 24884, 25001, 25004, 25016
SENSEVOICE_TAGS = {24884: "<|auto|>", 24885: "<|zh|>", 24887: "<|en|>", EMOTION: "<|NEUTRAL|>", EVENT: "<|Speech|>",
                   TEXTNORM_BASE + 14: "<|withitn|>", TEXTNORM_BASE + 15: "<|woitn|>"}
SENSEVOICE_TONES = {4: 3000, 5: 3001}  # tone to token
SENSEVOICE_PIECES = {0: "<unk>", 3000: "\u2581hello", 3001: "\u2581world"}


def weights(g, matrix, precision):
    """A float weight matrix, stored as int8 with a scale for the int8 models."""
    if precision != "int8":
        return g.const(matrix.astype(np.float32))
    scale = float(np.abs(matrix).max()) / 127.0
    quantized = np.round(matrix / scale).astype(np.int8)
    return g.node("DequantizeLinear", [g.const(quantized), g.const(np.float32(scale))])


def i64(values):
    return np.array(values, dtype=np.int64)


def f32(values):
    return np.array(values, dtype=np.float32)


def unused_zero(g, names):
    """0, computed from inputs the design does not need, so the graph still reads them."""
    total = g.const(f32([0.0]))
    for name in names:
        value = g.node("Cast", [g.node("ReduceSum", [name], keepdims=0)], to=TensorProto.FLOAT)
        total = g.node("Add", [total, g.node("Mul", [value, g.const(f32([0.0]))])])
    return total


def preprocessor(folder, name):
    g = Graph()
    n = g.node("Gather", [g.node("Shape", ["waveform"]), g.const(i64(1))])
    frames = g.node("Div", [n, g.const(i64(FRAME))])
    used = g.node("Unsqueeze", [g.node("Mul", [frames, g.const(i64(FRAME))]), g.const(i64([0]))])
    samples = g.node("Slice", ["waveform", g.const(i64([0])), used, g.const(i64([1]))])
    shape = g.node("Concat", [g.node("Unsqueeze", [frames, g.const(i64([0]))]), g.const(i64([FRAME]))], axis=0)
    rows = g.node("Div", [g.node("Reshape", [samples, shape]), g.const(f32(32768.0))])
    t = np.arange(FRAME)
    cos = np.stack([np.cos(2 * math.pi * c * t / FRAME) for c in CYCLES], axis=1) * (2.0 / FRAME)
    sin = np.stack([np.sin(2 * math.pi * c * t / FRAME) for c in CYCLES], axis=1) * (2.0 / FRAME)
    c = g.node("MatMul", [rows, g.const(cos.astype(np.float32))])
    s = g.node("MatMul", [rows, g.const(sin.astype(np.float32))])
    energy = g.node("Add", [g.node("Mul", [c, c]), g.node("Mul", [s, s])])
    spread = np.zeros((K, FEATURES), dtype=np.float32)
    spread[np.arange(K), np.arange(K)] = 1.0
    features = g.node("Unsqueeze", [g.node("MatMul", [energy, g.const(spread)]), g.const(i64([0]))])
    g.output(features, "features")
    graph = helper.make_graph(g.nodes, name, [tensor("waveform", TensorProto.FLOAT, [1, "n"])],
                              [tensor("features", TensorProto.FLOAT, [1, "T", FEATURES])], g.constants)
    save(folder, name, graph, {"inputs": [feature("waveform", "float32", [1, FRAME], [[1, 1], [0, -1]])],
                               "outputs": [feature("features", "float32", [1, -1, FEATURES])]})


def loudest_tone(g):
    """[1, B, K]: 1 for the loudest tone of each frame, 0 in silence."""
    energy = g.node("Slice", ["speech", g.const(i64([0])), g.const(i64([K])), g.const(i64([2]))])
    peak = g.node("ReduceMax", [energy], axes=[2], keepdims=1)
    winner = g.node("Cast", [g.node("Equal", [energy, peak])], to=TensorProto.FLOAT)
    sounding = g.node("Cast", [g.node("Greater", [peak, g.const(f32(0.01))])], to=TensorProto.FLOAT)
    return g.node("Mul", [winner, sounding])


SPEECH_INPUTS = [feature("speech", "float32", [1, 128, FEATURES], [[1, 1], [1, 1800], [FEATURES, FEATURES]]),
                 feature("speech_lengths", "int32", [1])]
SPEECH_TENSORS = [tensor("speech", TensorProto.FLOAT, [1, "B", FEATURES]),
                  tensor("speech_lengths", TensorProto.INT32, [1])]


def paraformer_encoder(folder, name, precision):
    g = Graph()
    place = np.zeros((K, WIDTH), dtype=np.float32)
    place[np.arange(K), np.arange(K)] = 1.0
    frames = g.node("MatMul", [loudest_tone(g), weights(g, place, precision)])
    g.output(g.node("Add", [frames, unused_zero(g, ["speech_lengths"])]), "enc_out")
    graph = helper.make_graph(g.nodes, name, SPEECH_TENSORS, [tensor("enc_out", TensorProto.FLOAT, [1, "B", WIDTH])],
                              g.constants)
    save(folder, name, graph, {"inputs": SPEECH_INPUTS, "outputs": [feature("enc_out", "float32", [1, -1, WIDTH])]})


def paraformer_cif(folder, name):
    g = Graph()
    weights = g.node("Mul", [g.node("ReduceSum", ["enc_out", g.const(i64([2]))], keepdims=0),
                             g.const(f32(1.05 / TONE_FRAMES))])
    g.output(weights, "alphas")
    graph = helper.make_graph(g.nodes, name, [tensor("enc_out", TensorProto.FLOAT, [1, "B", WIDTH])],
                              [tensor("alphas", TensorProto.FLOAT, [1, "B"])], g.constants)
    save(folder, name, graph, {"inputs": [feature("enc_out", "float32", [1, 128, WIDTH],
                                                  [[1, 1], [1, 1800], [WIDTH, WIDTH]])],
                               "outputs": [feature("alphas", "float32", [1, -1])]})


def paraformer_decoder(folder, name, precision):
    g = Graph()
    tones = g.node("Slice", ["ac", g.const(i64([0])), g.const(i64([K])), g.const(i64([2]))])
    scatter = np.zeros((K, PARAFORMER_V), dtype=np.float32)
    for tone, token in enumerate(PARAFORMER_TONES):
        scatter[tone, token] = 10.0
    bias = np.zeros(PARAFORMER_V, dtype=np.float32)
    bias[0] = 1.0
    logits = g.node("Add", [g.node("MatMul", [tones, weights(g, scatter, precision)]), g.const(bias)])
    logits = g.node("Add", [logits, unused_zero(g, ["enc", "elen", "tn"])])
    out_type = TensorProto.FLOAT16 if precision == "fp16" else TensorProto.FLOAT
    if precision == "fp16":
        logits = g.node("Cast", [logits], to=TensorProto.FLOAT16)
    g.output(logits, "logits")
    inputs = [tensor("enc", TensorProto.FLOAT, [1, DECODER_FRAMES, WIDTH]), tensor("elen", TensorProto.INT32, [1]),
              tensor("ac", TensorProto.FLOAT, [1, DECODER_TOKENS, WIDTH]), tensor("tn", TensorProto.INT32, [1])]
    graph = helper.make_graph(g.nodes, name, inputs,
                              [tensor("logits", out_type, [1, DECODER_TOKENS, PARAFORMER_V])], g.constants)
    save(folder, name, graph, {
        "inputs": [feature("enc", "float32", [1, DECODER_FRAMES, WIDTH]), feature("elen", "int32", [1]),
                   feature("ac", "float32", [1, DECODER_TOKENS, WIDTH]), feature("tn", "int32", [1])],
        "outputs": [feature("logits", "float16" if precision == "fp16" else "float32",
                            [1, DECODER_TOKENS, PARAFORMER_V])]})


def sensevoice_encoder(folder, name, precision):
    g = Graph()
    language = g.node("Add", [g.node("Cast", ["language"], to=TensorProto.INT64), g.const(i64([LANGUAGE_BASE]))])
    textnorm = g.node("Add", [g.node("Cast", ["textnorm"], to=TensorProto.INT64), g.const(i64([TEXTNORM_BASE]))])
    tag_ids = g.node("Concat", [language, g.const(i64([EMOTION])), g.const(i64([EVENT])), textnorm], axis=0)
    tags = g.node("OneHot", [tag_ids, g.const(i64([SENSEVOICE_V])), g.const(f32([0.0, 10.0]))], axis=-1)
    tags = g.node("Unsqueeze", [tags, g.const(i64([0]))])
    scatter = np.zeros((K, SENSEVOICE_V), dtype=np.float32)
    for tone, token in SENSEVOICE_TONES.items():
        scatter[tone, token] = 10.0
    bias = np.zeros(SENSEVOICE_V, dtype=np.float32)
    bias[0] = 5.0
    body = g.node("Add", [g.node("MatMul", [loudest_tone(g), weights(g, scatter, precision)]), g.const(bias)])
    body = g.node("Add", [body, unused_zero(g, ["speech_lengths"])])
    logits = g.node("Concat", [tags, body], axis=1)
    out_type = TensorProto.FLOAT16 if precision == "fp16" else TensorProto.FLOAT
    if precision == "fp16":
        logits = g.node("Cast", [logits], to=TensorProto.FLOAT16)
    g.output(logits, "ctc_logits")
    inputs = SPEECH_TENSORS + [tensor("language", TensorProto.INT32, [1]), tensor("textnorm", TensorProto.INT32, [1])]
    graph = helper.make_graph(g.nodes, name, inputs, [tensor("ctc_logits", out_type, [1, "F", SENSEVOICE_V])],
                              g.constants)
    save(folder, name, graph, {
        "inputs": SPEECH_INPUTS + [feature("language", "int32", [1]), feature("textnorm", "int32", [1])],
        "outputs": [feature("ctc_logits", "float16" if precision == "fp16" else "float32", [1, -1, SENSEVOICE_V])]})


def tone_audio(tones, rate):
    frame_seconds = FRAME / RATE
    pieces = []
    for tone in tones:
        pieces.append(np.zeros(int(round(GAP_FRAMES * frame_seconds * rate))))
        t = np.arange(int(round(TONE_FRAMES * frame_seconds * rate))) / rate
        pieces.append(0.5 * np.sin(2 * math.pi * CYCLES[tone] * RATE / FRAME * t))
    pieces.append(np.zeros(int(round(GAP_FRAMES * frame_seconds * rate))))
    return np.concatenate(pieces)


def write_wav(path, audio, rate):
    data = (np.clip(audio, -1.0, 1.0) * 32767).astype("<i2")
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data.tobytes())


def main():
    out = sys.argv[1]
    paraformer = os.path.join(out, "paraformer")
    sensevoice = os.path.join(out, "sensevoice")
    os.makedirs(paraformer, exist_ok=True)
    os.makedirs(sensevoice, exist_ok=True)

    preprocessor(paraformer, "ParaformerPreprocessor")
    paraformer_encoder(paraformer, "ParaformerEncoder", "fp16")
    paraformer_encoder(paraformer, "ParaformerEncoder_int8", "int8")
    paraformer_cif(paraformer, "ParaformerCifAlphas")
    paraformer_decoder(paraformer, "ParaformerDecoder", "fp16")
    paraformer_decoder(paraformer, "ParaformerDecoder_int8", "int8")
    with open(os.path.join(paraformer, "vocab.json"), "w") as vocab:
        json.dump({str(i): piece for i, piece in PARAFORMER_PIECES.items()}, vocab, ensure_ascii=False)

    preprocessor(sensevoice, "SenseVoicePreprocessor")
    sensevoice_encoder(sensevoice, "SenseVoiceSmall", "fp16")
    sensevoice_encoder(sensevoice, "SenseVoiceSmall_int8", "int8")
    sensevoice_encoder(sensevoice, "SenseVoiceSmall_fp32", "fp32")
    pieces = ["<filler%d>" % i for i in range(SENSEVOICE_V)]
    for i, piece in list(SENSEVOICE_PIECES.items()) + list(SENSEVOICE_TAGS.items()):
        pieces[i] = piece
    with open(os.path.join(sensevoice, "vocab.json"), "w") as vocab:
        json.dump(pieces, vocab)

    write_wav(os.path.join(out, "paraformer.wav"), tone_audio([0, 1, 2, 3], RATE), RATE)
    write_wav(os.path.join(out, "sensevoice.wav"), tone_audio([4, 5], RATE), RATE)
    write_wav(os.path.join(out, "sensevoice_44k.wav"), tone_audio([4, 5], 44100), 44100)
    with open(os.path.join(out, "ids.json"), "w") as ids:
        json.dump({"paraformerTones": PARAFORMER_TONES, "senseVoiceTones": SENSEVOICE_TONES,
                   "senseVoiceTags": {str(k): v for k, v in SENSEVOICE_TAGS.items()}}, ids)


if __name__ == "__main__":
    main()
