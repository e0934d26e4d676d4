"""Writes the designed decoder and joint models of the token-and-duration decoder tests, and their vocabularies.

Usage: make_tdt_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with "coremldata.bin" (the JSON description) and "model.onnx";
OUTPUT_FOLDER/vocab_v3.json and vocab_v2.json are vocabulary files (objects from id to piece).

The front end is designed too: every tone token has a code tone (TONE_HZ); the preprocessor measures each tone's
energy per 10 ms hop ("log-mel" bands of one frequency each, zero past "audio_length"), the encoder stand-in pools 8 hops
into one encoder frame and maps each tone's log energy onto its token's slot, so a tone that fills encoder frames spells
its token there. Tone WAVs (16 kHz, 16-bit) of designed token sequences are written beside the models, each with a
JSON list of its tokens and their first encoder frames.

The weights are designed, not learned. An encoder frame (1024 values) carries, in its first SLOTS values, the weights
of the candidate tokens it spells; then the one-hot index of a token's duration (5 values), the one-hot index of a
blank's duration (5 values), and a value added to the probability. The decoder's projection is the one-hot slot of
the token it was fed, and each step adds target_length (1) to every hidden value and 1 to every cell value, so the
state counts the steps. The joint emits the frame's best token unless the projection already holds it, else blank.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

HIDDEN = 1024
PROJECTION = 640
LAYERS = 2
TOP_K = 8

# Slot -> real token id. Slot 0 is the version-3 blank, slot 1 the version-2 blank.
CANDIDATES = [8192, 1024, 7883, 7952, 7948, 100, 101, 102, 103, 104, 105, 3000, 3001, 3100, 506, 1502, 200, 3200, 201,
              300, 301, 302, 303, 304]
SLOTS = len(CANDIDATES)

V3_PIECES = {1024: "▁it", 7883: ".", 7952: ",", 7948: "?", 100: "▁hello", 101: "▁world", 102: "▁the", 103: "▁cat",
             104: "s", 105: "▁café", 3000: "▁при", 3001: "вет", 3100: "▁Ωμέγα", 506: "▁und", 1502: "▁der",
             200: "▁bonjour", 3200: "▁", 201: "▁ok", 300: "▁sat", 301: "▁on", 302: "▁mat", 303: "▁a", 304: "▁dog"}
V2_PIECES = {k: v for k, v in V3_PIECES.items() if k < 1024}


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def decoder(folder, name, projection_shape, layers=LAYERS):
    nodes = [
        helper.make_node("Equal", ["targets", "candidates"], ["hit"]),
        helper.make_node("Cast", ["hit"], ["onehot"], to=TensorProto.FLOAT),
        helper.make_node("Pad", ["onehot", "pads"], ["padded"]),
        helper.make_node("Reshape", ["padded", "projection_shape"], ["decoder"]),
        helper.make_node("Cast", ["target_length"], ["length"], to=TensorProto.FLOAT),
        helper.make_node("Add", ["h_in", "length"], ["h_out"]),
        helper.make_node("Add", ["c_in", "one"], ["c_out"]),
    ]
    state = [layers, 1, PROJECTION]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("h_in", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("c_in", TensorProto.FLOAT, state)],
        [helper.make_tensor_value_info("decoder", TensorProto.FLOAT, projection_shape),
         helper.make_tensor_value_info("h_out", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("c_out", TensorProto.FLOAT, state)],
        [const("candidates", np.array(CANDIDATES, dtype=np.int32)),
         const("pads", np.array([0, 0, 0, PROJECTION - SLOTS], dtype=np.int64)),
         const("projection_shape", np.array(projection_shape, dtype=np.int64)),
         const("one", np.array([1.0], dtype=np.float32))])
    feature = lambda n, t, s: {"name": n, "dataType": t, "shape": s}
    save(folder, name, graph, {
        "inputs": [feature("targets", "int32", [1, 1]), feature("target_length", "int32", [1]),
                   feature("h_in", "float32", state), feature("c_in", "float32", state)],
        "outputs": [feature("decoder", "float32", projection_shape), feature("h_out", "float32", state),
                    feature("c_out", "float32", state)]})


def joint(folder, name, blank_slot, masked_slot, top_k, hidden=HIDDEN):
    """top_k: None, "pair", "idsOnly", "mismatch" or "halfLogits"."""
    bias = np.full(SLOTS, -10.0, dtype=np.float32)
    bias[blank_slot] = 0.0
    if masked_slot is not None:
        bias[masked_slot] = -1.0e4
    slice_node = lambda source, start, end, out: [
        helper.make_node("Slice", [source, out + "_start", out + "_end"], [out])]
    initializers = [const("bias", bias), const("twenty", np.array([20.0], dtype=np.float32)),
                    const("two", np.array([2.0], dtype=np.float32)), const("one", np.array([1.0], dtype=np.float32)),
                    const("flat_encoder", np.array([hidden], dtype=np.int64)),
                    const("flat_decoder", np.array([PROJECTION], dtype=np.int64)),
                    const("candidates", np.array(CANDIDATES, dtype=np.int32)),
                    const("blank_slot", np.array(blank_slot, dtype=np.int64)),
                    const("scalar_shape", np.array([1, 1, 1], dtype=np.int64)),
                    const("k", np.array([TOP_K], dtype=np.int64))]
    nodes = [helper.make_node("Reshape", ["encoder_step", "flat_encoder"], ["e"]),
             helper.make_node("Reshape", ["decoder_step", "flat_decoder"], ["p"])]
    for out, source, start, end in (("e_tok", "e", 0, SLOTS), ("p_tok", "p", 0, SLOTS),
                                    ("e_dur_token", "e", SLOTS, SLOTS + 5), ("e_dur_blank", "e", SLOTS + 5, SLOTS + 10),
                                    ("e_prob", "e", SLOTS + 10, SLOTS + 11)):
        nodes += slice_node(source, start, end, out)
        initializers += [const(out + "_start", np.array([start], dtype=np.int64)),
                         const(out + "_end", np.array([end], dtype=np.int64))]
    nodes += [
        # logits = 20 e (1 - 2 p) + bias
        helper.make_node("Mul", ["p_tok", "two"], ["p2"]),
        helper.make_node("Sub", ["one", "p2"], ["fresh"]),
        helper.make_node("Mul", ["e_tok", "fresh"], ["ef"]),
        helper.make_node("Mul", ["ef", "twenty"], ["ef20"]),
        helper.make_node("Add", ["ef20", "bias"], ["logits"]),
        helper.make_node("ArgMax", ["logits"], ["slot"], axis=0, keepdims=0),
        helper.make_node("Gather", ["candidates", "slot"], ["token"], axis=0),
        helper.make_node("Reshape", ["token", "scalar_shape"], ["token_id"]),
        helper.make_node("Softmax", ["logits"], ["probabilities"], axis=0),
        helper.make_node("ReduceMax", ["probabilities"], ["best"], keepdims=1),
        helper.make_node("Add", ["best", "e_prob"], ["prob"]),
        helper.make_node("Reshape", ["prob", "scalar_shape"], ["token_prob"]),
        helper.make_node("Equal", ["slot", "blank_slot"], ["is_blank"]),
        helper.make_node("ArgMax", ["e_dur_token"], ["token_duration"], axis=0, keepdims=0),
        helper.make_node("ArgMax", ["e_dur_blank"], ["blank_duration"], axis=0, keepdims=0),
        helper.make_node("Where", ["is_blank", "blank_duration", "token_duration"], ["duration64"]),
        helper.make_node("Cast", ["duration64"], ["duration32"], to=TensorProto.INT32),
        helper.make_node("Reshape", ["duration32", "scalar_shape"], ["duration"]),
    ]
    scalar = [1, 1, 1]
    outputs = [helper.make_tensor_value_info("token_id", TensorProto.INT32, scalar),
               helper.make_tensor_value_info("token_prob", TensorProto.FLOAT, scalar),
               helper.make_tensor_value_info("duration", TensorProto.INT32, scalar)]
    feature = lambda n, t, s: {"name": n, "dataType": t, "shape": s}
    described = [feature("token_id", "int32", scalar), feature("token_prob", "float32", scalar),
                 feature("duration", "int32", scalar)]
    if top_k is not None:
        nodes += [helper.make_node("TopK", ["logits", "k"], ["top_values", "top_slots"], axis=0),
                  helper.make_node("Gather", ["candidates", "top_slots"], ["top_k_ids"], axis=0)]
        outputs.append(helper.make_tensor_value_info("top_k_ids", TensorProto.INT32, [TOP_K]))
        described.append(feature("top_k_ids", "int32", [TOP_K]))
        if top_k == "pair":
            nodes.append(helper.make_node("Identity", ["top_values"], ["top_k_logits"]))
            outputs.append(helper.make_tensor_value_info("top_k_logits", TensorProto.FLOAT, [TOP_K]))
            described.append(feature("top_k_logits", "float32", [TOP_K]))
        elif top_k == "mismatch":
            nodes += slice_node("top_values", 0, 4, "top_k_logits")
            initializers += [const("top_k_logits_start", np.array([0], dtype=np.int64)),
                             const("top_k_logits_end", np.array([4], dtype=np.int64))]
            outputs.append(helper.make_tensor_value_info("top_k_logits", TensorProto.FLOAT, [4]))
            described.append(feature("top_k_logits", "float32", [4]))
        elif top_k == "halfLogits":
            nodes.append(helper.make_node("Cast", ["top_values"], ["top_k_logits"], to=TensorProto.FLOAT16))
            outputs.append(helper.make_tensor_value_info("top_k_logits", TensorProto.FLOAT16, [TOP_K]))
            described.append(feature("top_k_logits", "float16", [TOP_K]))
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("encoder_step", TensorProto.FLOAT, [1, hidden, 1]),
         helper.make_tensor_value_info("decoder_step", TensorProto.FLOAT, [1, PROJECTION, 1])],
        outputs, initializers)
    save(folder, name, graph, {
        "inputs": [feature("encoder_step", "float32", [1, hidden, 1]),
                   feature("decoder_step", "float32", [1, PROJECTION, 1])],
        "outputs": described})


SAMPLE_RATE = 16000
HOP = 160
POOL = 8
FRAME = HOP * POOL
TONE_TOKENS = [100, 101, 102, 103, 104, 105, 200, 201, 300, 301, 302, 303, 304, 7883, 7952]
TONE_HZ = [400 + 400 * i for i in range(len(TONE_TOKENS))]  # whole cycles per hop: the bands never leak
BANDS = len(TONE_TOKENS)
TONE_AMPLITUDE = 0.3
TONE_FRAMES = 3  # encoder frames a tone lasts
GAP_FRAMES = 2  # silent encoder frames after each tone
FIRST_FRAME = 2


def feature(name, data_type, shape, shape_range=None):
    described = {"name": name, "dataType": data_type, "shape": shape}
    if shape_range is not None:
        described["shapeRange"] = shape_range
    return described


def front_end_nodes(prefix_initializers):
    """audio_signal [1, N], audio_length [1] -> log tone energies "mel" [1, BANDS, N / HOP] and "mel_length" [1]."""
    t = np.arange(HOP) / SAMPLE_RATE
    kernels = np.concatenate([np.cos(2 * np.pi * np.outer(TONE_HZ, t)), np.sin(2 * np.pi * np.outer(TONE_HZ, t))])
    prefix_initializers += [
        const("kernels", kernels.reshape(2 * BANDS, 1, HOP).astype(np.float32)),
        const("audio_3d", np.array([1, 1, -1], dtype=np.int64)),
        const("split_shape", np.array([1, 2, BANDS, -1], dtype=np.int64)),
        const("sum_axes", np.array([1], dtype=np.int64)),
        const("hop", np.array([float(HOP)], dtype=np.float32)),
        const("eps", np.array([1e-6], dtype=np.float32)),
        const("zero64", np.array(0, dtype=np.int64)),
        const("one64", np.array(1, dtype=np.int64)),
        const("time_index", np.array([2], dtype=np.int64)),
    ]
    return [
        helper.make_node("Reshape", ["audio_signal", "audio_3d"], ["audio"]),
        helper.make_node("Conv", ["audio", "kernels"], ["projections"], strides=[HOP]),
        helper.make_node("Mul", ["projections", "projections"], ["squares"]),
        helper.make_node("Reshape", ["squares", "split_shape"], ["split"]),
        helper.make_node("ReduceSum", ["split", "sum_axes"], ["energy"], keepdims=0),
        helper.make_node("Cast", ["audio_length"], ["length_f"], to=TensorProto.FLOAT),
        helper.make_node("Div", ["length_f", "hop"], ["hops_f"]),
        helper.make_node("Ceil", ["hops_f"], ["hops_c"]),
        helper.make_node("Cast", ["hops_c"], ["mel_length64"], to=TensorProto.INT64),
        helper.make_node("Cast", ["hops_c"], ["mel_length"], to=TensorProto.INT32),
        helper.make_node("Shape", ["energy"], ["energy_shape"]),
        helper.make_node("Gather", ["energy_shape", "time_index"], ["time_count_1"], axis=0),
        helper.make_node("Squeeze", ["time_count_1"], ["time_count"]),
        helper.make_node("Range", ["zero64", "time_count", "one64"], ["positions"]),
        helper.make_node("Less", ["positions", "mel_length64"], ["valid"]),
        helper.make_node("Cast", ["valid"], ["valid_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["energy", "valid_f"], ["masked"]),
        helper.make_node("Add", ["masked", "eps"], ["floored"]),
        helper.make_node("Log", ["floored"], ["mel"]),
    ]


def encoder_nodes(initializers, hidden, hidden_first, mel="mel", mel_length="mel_length"):
    """mel [1, BANDS, T] -> "encoder" of ceil(T / 8) frames and "encoder_length" [1]."""
    weights = np.zeros((hidden, BANDS), dtype=np.float32)
    bias = np.zeros((hidden, 1), dtype=np.float32)
    for band, token in enumerate(TONE_TOKENS):
        weights[CANDIDATES.index(token), band] = 0.1
        bias[CANDIDATES.index(token), 0] = 0.25
    bias[SLOTS + 1, 0] = 1.0  # every token advances one frame
    bias[SLOTS + 5, 0] = 1.0  # every blank advances one frame
    initializers += [const("map", weights), const("map_bias", bias),
                     const("pool", np.array([float(POOL)], dtype=np.float32)),
                     const("batch_axis", np.array([0], dtype=np.int64))]
    nodes = [
        helper.make_node("AveragePool", [mel], ["pooled"], kernel_shape=[POOL], strides=[POOL], ceil_mode=1),
        helper.make_node("Squeeze", ["pooled", "batch_axis"], ["pooled_2d"]),
        helper.make_node("MatMul", ["map", "pooled_2d"], ["mapped"]),
        helper.make_node("Add", ["mapped", "map_bias"], ["biased"]),
        helper.make_node("Relu", ["biased"], ["frames"]),
        helper.make_node("Cast", [mel_length], ["mel_length_f"], to=TensorProto.FLOAT),
        helper.make_node("Div", ["mel_length_f", "pool"], ["frames_f"]),
        helper.make_node("Ceil", ["frames_f"], ["frames_c"]),
        helper.make_node("Cast", ["frames_c"], ["encoder_length"], to=TensorProto.INT32),
    ]
    if hidden_first:
        nodes.append(helper.make_node("Unsqueeze", ["frames", "batch_axis"], ["encoder"]))
    else:
        nodes += [helper.make_node("Transpose", ["frames"], ["frames_t"], perm=[1, 0]),
                  helper.make_node("Unsqueeze", ["frames_t", "batch_axis"], ["encoder"])]
    return nodes


AUDIO_INPUTS = [feature("audio_signal", "float32", [1, 240000], [[1, 1], [HOP, 480000]]),
                feature("audio_length", "int32", [1])]


def audio_value_infos():
    return [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, "N"]),
            helper.make_tensor_value_info("audio_length", TensorProto.INT32, [1])]


def preprocessor(folder, name):
    initializers = []
    nodes = front_end_nodes(initializers)
    graph = helper.make_graph(
        nodes, name, audio_value_infos(),
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, BANDS, "T"]),
         helper.make_tensor_value_info("mel_length", TensorProto.INT32, [1])], initializers)
    save(folder, name, graph, {
        "inputs": AUDIO_INPUTS,
        "outputs": [feature("mel", "float32", [1, BANDS, -1]), feature("mel_length", "int32", [1])]})


def encoder_shape(hidden, hidden_first):
    return [1, hidden, -1] if hidden_first else [1, -1, hidden]


def encoder(folder, name, hidden_first):
    initializers = []
    nodes = encoder_nodes(initializers, HIDDEN, hidden_first)
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, BANDS, "T"]),
         helper.make_tensor_value_info("mel_length", TensorProto.INT32, [1])],
        [helper.make_tensor_value_info("encoder", TensorProto.FLOAT, [1, None, None]),
         helper.make_tensor_value_info("encoder_length", TensorProto.INT32, [1])], initializers)
    save(folder, name, graph, {
        "inputs": [feature("mel", "float32", [1, BANDS, 1500], [[1, 1], [BANDS, BANDS], [1, 3000]]),
                   feature("mel_length", "int32", [1])],
        "outputs": [feature("encoder", "float32", encoder_shape(HIDDEN, hidden_first)),
                    feature("encoder_length", "int32", [1])]})


def fused_preprocessor(folder, name, hidden):
    """The 110M bundle's front end: audio straight to encoder frames of `hidden` values."""
    initializers = []
    nodes = front_end_nodes(initializers) + encoder_nodes(initializers, hidden, True)
    graph = helper.make_graph(
        nodes, name, audio_value_infos(),
        [helper.make_tensor_value_info("encoder", TensorProto.FLOAT, [1, hidden, None]),
         helper.make_tensor_value_info("encoder_length", TensorProto.INT32, [1])], initializers)
    save(folder, name, graph, {
        "inputs": AUDIO_INPUTS,
        "outputs": [feature("encoder", "float32", encoder_shape(hidden, True)),
                    feature("encoder_length", "int32", [1])]})


def tone_wav(folder, name, seconds, tokens_cycle):
    """Each token's tone fills TONE_FRAMES encoder frames, then GAP_FRAMES of silence; no token twice in a row."""
    import wave
    total = int(seconds * SAMPLE_RATE)
    samples = np.zeros(total, dtype=np.float64)
    spoken = []
    frame = FIRST_FRAME
    i = 0
    while (frame + TONE_FRAMES) * FRAME <= total:
        token = tokens_cycle[i % len(tokens_cycle)]
        start = frame * FRAME
        t = np.arange(TONE_FRAMES * FRAME) / SAMPLE_RATE
        samples[start:start + TONE_FRAMES * FRAME] = TONE_AMPLITUDE * np.sin(
            2 * np.pi * TONE_HZ[TONE_TOKENS.index(token)] * t)
        spoken.append([token, frame])
        frame += TONE_FRAMES + GAP_FRAMES
        i += 1
    pcm = np.round(samples * 32767).astype("<i2")
    with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(pcm.tobytes())
    with open(os.path.join(folder, name + ".json"), "w") as out:
        json.dump({"samples": total, "tokens": spoken}, out)


# "hello world, the cat sat on a mat. the dog sat." and so on: never the same token twice in a row.
SENTENCE = [100, 101, 7952, 102, 103, 300, 301, 303, 302, 7883, 102, 304, 300, 7883]
SENTENCE_V2 = [t for t in SENTENCE if t < 1024]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    decoder(folder, "Decoder", [1, 1, PROJECTION])
    decoder(folder, "DecoderColumn", [1, PROJECTION, 1])
    joint(folder, "JointV3", blank_slot=0, masked_slot=None, top_k="pair")
    joint(folder, "JointV2", blank_slot=1, masked_slot=0, top_k=None)
    joint(folder, "JointIdsOnly", blank_slot=0, masked_slot=None, top_k="idsOnly")
    joint(folder, "JointLengthMismatch", blank_slot=0, masked_slot=None, top_k="mismatch")
    joint(folder, "JointHalfLogits", blank_slot=0, masked_slot=None, top_k="halfLogits")
    preprocessor(folder, "Preprocessor")
    encoder(folder, "Encoder", hidden_first=True)
    encoder(folder, "EncoderTimeFirst", hidden_first=False)
    fused_preprocessor(folder, "PreprocessorFused", 512)
    decoder(folder, "DecoderOneLayer", [1, 1, PROJECTION], layers=1)
    joint(folder, "JointFused", blank_slot=1, masked_slot=0, top_k=None, hidden=512)
    tone_wav(folder, "tones_12s", 12, SENTENCE)
    tone_wav(folder, "tones_20s", 20, SENTENCE)
    tone_wav(folder, "tones_40s", 40, SENTENCE)
    tone_wav(folder, "tones_v2_12s", 12, SENTENCE_V2)
    for name, pieces in (("vocab_v3.json", V3_PIECES), ("vocab_v2.json", V2_PIECES)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            json.dump({str(k): v for k, v in pieces.items()}, out, ensure_ascii=False)
    with open(os.path.join(folder, "candidates.json"), "w") as out:
        json.dump({"candidates": CANDIDATES, "hidden": HIDDEN, "topK": TOP_K}, out)


if __name__ == "__main__":
    main()
