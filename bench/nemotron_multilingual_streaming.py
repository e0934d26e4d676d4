"""Writes random-weight multilingual Nemotron 1120 ms variants of the real tensor sizes for the streaming benchmark.

Usage: nemotron_multilingual_streaming.py OUTPUT_FOLDER
OUTPUT_FOLDER/sparse/ and OUTPUT_FOLDER/dense/ are variant folders: "encoder.mlmodelc" (light: "mel" [1, 128, 121]
pooled by 8 into 14 frames of 1,024 through a random projection; a channel cache [1, 24, 56, 1024] and a time cache
[1, 24, 1024, 8], each decayed towards the chunk's level, and their length), "decoder_joint.mlmodelc" (an embedding
of 13,088 ids and a 2-layer LSTM of 640, then the joint: frame and decoder output to 640, tanh, 13,088 logits with the
blank at 13,087), "tokenizer.json" and "metadata.json". Two channels of each encoder frame steer the joint: on a
flagged frame its token wins once and then the blank, elsewhere the blank wins. The sparse encoder flags every fourth
frame, the dense one every frame; the token ids move on with every frame.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

rng = np.random.default_rng(19)
HIDDEN = 640
ENCODER = 1024
CLASSES = 13088
BLANK = CLASSES - 1
LAYERS = 2
CHUNK = 112
PRE = 9
TOTAL = PRE + CHUNK
FRAMES = CHUNK // 8
CHANNEL = [1, 24, 56, 1024]
TIME = [1, 24, 1024, 8]
STATE = [LAYERS, 1, HIDDEN]


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def described(folder, name, nodes, initializers, inputs, outputs):
    graph = helper.make_graph(nodes, name, [helper.make_tensor_value_info(n, t, s) for n, t, _, s in inputs],
                              [helper.make_tensor_value_info(n, t, s) for n, t, _, s in outputs], initializers)
    save(folder, name, graph, {"inputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in inputs],
                               "outputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in outputs]})


def encoder(folder, every):
    project = (rng.standard_normal((ENCODER, 128)) * 0.01).astype(np.float32)
    project[0:2, :] = 0.0  # the two steering channels
    flags = np.zeros((1, ENCODER, FRAMES), dtype=np.float32)
    flags[0, 0, ::every] = 1.0
    picks = np.zeros((1, ENCODER, 1), dtype=np.float32)
    picks[0, 1, 0] = 1.0
    initializers = [const("project", project), const("flags", flags), const("picks", picks),
                    const("start", np.array([PRE], dtype=np.int64)), const("end", np.array([TOTAL], dtype=np.int64)),
                    const("axis", np.array([2], dtype=np.int64)), const("batch", np.array([0], dtype=np.int64)),
                    const("frame_index", np.arange(FRAMES, dtype=np.int64).reshape(1, 1, FRAMES)),
                    const("frames", np.array([FRAMES], dtype=np.int64)),
                    const("stride", np.array([7919], dtype=np.int64)),
                    const("classes", np.array([BLANK - 1], dtype=np.int64)),
                    const("one_l", np.array([1], dtype=np.int64)), const("one_i", np.array([1], dtype=np.int32)),
                    const("decay", np.array([0.5], dtype=np.float32)),
                    const("level_gain", np.array([0.01], dtype=np.float32))]
    nodes = [
        helper.make_node("Slice", ["mel", "start", "end", "axis"], ["region"]),
        helper.make_node("AveragePool", ["region"], ["pooled"], kernel_shape=[8], strides=[8]),
        helper.make_node("Squeeze", ["pooled", "batch"], ["pooled_2d"]),
        helper.make_node("MatMul", ["project", "pooled_2d"], ["projected"]),
        helper.make_node("Unsqueeze", ["projected", "batch"], ["voice"]),
        # Token id of frame f in chunk c: 1 + ((14 c + f) 7919 mod 13086), never the same twice running.
        helper.make_node("Cast", ["cache_len"], ["chunk_l"], to=TensorProto.INT64),
        helper.make_node("Mul", ["chunk_l", "frames"], ["chunk_base"]),
        helper.make_node("Add", ["frame_index", "chunk_base"], ["stream_frame"]),
        helper.make_node("Mul", ["stream_frame", "stride"], ["scattered"]),
        helper.make_node("Mod", ["scattered", "classes"], ["wrapped"]),
        helper.make_node("Add", ["wrapped", "one_l"], ["token_l"]),
        helper.make_node("Cast", ["token_l"], ["token_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["picks", "token_f"], ["token_channel"]),
        helper.make_node("Add", ["voice", "flags"], ["flagged"]),
        helper.make_node("Add", ["flagged", "token_channel"], ["encoded"]),
        helper.make_node("ReduceMean", ["mel"], ["level"], keepdims=0),
        helper.make_node("Mul", ["level", "level_gain"], ["nudge"]),
        helper.make_node("Mul", ["cache_channel", "decay"], ["channel_kept"]),
        helper.make_node("Add", ["channel_kept", "nudge"], ["cache_channel_out"]),
        helper.make_node("Mul", ["cache_time", "decay"], ["time_kept"]),
        helper.make_node("Add", ["time_kept", "nudge"], ["cache_time_out"]),
        helper.make_node("Add", ["cache_len", "one_i"], ["cache_len_out"]),
        helper.make_node("Identity", ["mel_length"], ["mel_length_seen"]),
        helper.make_node("Identity", ["prompt_id"], ["prompt_seen"]),
    ]
    described(folder, "encoder", nodes, initializers,
              [("mel", TensorProto.FLOAT, "float32", [1, 128, TOTAL]),
               ("mel_length", TensorProto.INT32, "int32", [1]),
               ("cache_channel", TensorProto.FLOAT, "float32", CHANNEL),
               ("cache_time", TensorProto.FLOAT, "float32", TIME),
               ("cache_len", TensorProto.INT32, "int32", [1]),
               ("prompt_id", TensorProto.INT32, "int32", [1])],
              [("encoded", TensorProto.FLOAT, "float32", [1, ENCODER, FRAMES]),
               ("cache_channel_out", TensorProto.FLOAT, "float32", CHANNEL),
               ("cache_time_out", TensorProto.FLOAT, "float32", TIME),
               ("cache_len_out", TensorProto.INT32, "int32", [1]),
               ("mel_length_seen", TensorProto.INT32, "int32", [1]),
               ("prompt_seen", TensorProto.INT32, "int32", [1])])


def lstm_layer(index, x, initializers, nodes):
    scale = 1.0 / np.sqrt(HIDDEN)
    w = (rng.standard_normal((1, 4 * HIDDEN, HIDDEN)) * scale).astype(np.float32)
    r = (rng.standard_normal((1, 4 * HIDDEN, HIDDEN)) * scale).astype(np.float32)
    b = np.zeros((1, 8 * HIDDEN), dtype=np.float32)
    initializers += [const("w%d" % index, w), const("r%d" % index, r), const("b%d" % index, b),
                     const("layer%d" % index, np.array([index], dtype=np.int64)),
                     const("layer%d_end" % index, np.array([index + 1], dtype=np.int64))]
    nodes += [
        helper.make_node("Slice", ["h_in", "layer%d" % index, "layer%d_end" % index, "zero_axis"], ["h%d" % index]),
        helper.make_node("Slice", ["c_in", "layer%d" % index, "layer%d_end" % index, "zero_axis"], ["c%d" % index]),
        helper.make_node("LSTM", [x, "w%d" % index, "r%d" % index, "b%d" % index, "", "h%d" % index, "c%d" % index],
                         ["y%d" % index, "h%d_out" % index, "c%d_out" % index], hidden_size=HIDDEN),
        helper.make_node("Squeeze", ["y%d" % index, "one_axis"], ["x%d" % (index + 1)]),
    ]
    return "x%d" % (index + 1)


def decoder_joint(folder):
    initializers = [const("embedding", (rng.standard_normal((CLASSES, HIDDEN)) * 0.1).astype(np.float32)),
                    const("zero_axis", np.array([0], dtype=np.int64)), const("one_axis", np.array([1], dtype=np.int64)),
                    const("row", np.array([1, 1, HIDDEN], dtype=np.int64)),
                    const("enc_w", (rng.standard_normal((HIDDEN, ENCODER)) * 0.03).astype(np.float32)),
                    const("dec_w", (rng.standard_normal((HIDDEN, HIDDEN)) * 0.04).astype(np.float32)),
                    const("out_w", (rng.standard_normal((CLASSES, HIDDEN)) * 0.01).astype(np.float32)),
                    const("enc_flat", np.array([ENCODER, 1], dtype=np.int64)),
                    const("dec_flat", np.array([HIDDEN, 1], dtype=np.int64)),
                    const("ids", np.arange(CLASSES, dtype=np.int64)),
                    const("flag_at", np.array([0], dtype=np.int64)), const("token_at", np.array([1], dtype=np.int64)),
                    const("blank_bonus", (np.arange(CLASSES) == BLANK).astype(np.float32) * 10.0),
                    const("win", np.array([50.0], dtype=np.float32)), const("again", np.array([-100.0], dtype=np.float32)),
                    const("logits_shape", np.array([1, 1, 1, CLASSES], dtype=np.int64))]
    nodes = [
        helper.make_node("Gather", ["embedding", "token"], ["embedded"], axis=0),
        helper.make_node("Reshape", ["embedded", "row"], ["x0"]),
    ]
    x = "x0"
    for layer in range(LAYERS):
        x = lstm_layer(layer, x, initializers, nodes)
    nodes += [
        helper.make_node("Concat", ["h0_out", "h1_out"], ["h_out"], axis=0),
        helper.make_node("Concat", ["c0_out", "c1_out"], ["c_out"], axis=0),
        helper.make_node("Reshape", [x, "dec_flat"], ["dec_col"]),
        helper.make_node("Reshape", ["encoder", "enc_flat"], ["enc_col"]),
        helper.make_node("MatMul", ["enc_w", "enc_col"], ["enc_proj"]),
        helper.make_node("MatMul", ["dec_w", "dec_col"], ["dec_proj"]),
        helper.make_node("Add", ["enc_proj", "dec_proj"], ["joined"]),
        helper.make_node("Tanh", ["joined"], ["hidden"]),
        helper.make_node("MatMul", ["out_w", "hidden"], ["random_col"]),
        helper.make_node("Squeeze", ["random_col", "one_axis"], ["random_logits"]),
        # The steering: the frame's token on a flagged frame, unless it was just fed; the blank otherwise.
        helper.make_node("Gather", ["enc_col", "flag_at"], ["flag_2d"], axis=0),
        helper.make_node("Squeeze", ["flag_2d", "one_axis"], ["flag"]),
        helper.make_node("Gather", ["enc_col", "token_at"], ["token_2d"], axis=0),
        helper.make_node("Squeeze", ["token_2d", "one_axis"], ["frame_token_f"]),
        helper.make_node("Round", ["frame_token_f"], ["frame_token_r"]),
        helper.make_node("Cast", ["frame_token_r"], ["frame_token"], to=TensorProto.INT64),
        helper.make_node("Equal", ["ids", "frame_token"], ["is_token"]),
        helper.make_node("Cast", ["is_token"], ["token_hot"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["token"], ["fed_l"], to=TensorProto.INT64),
        helper.make_node("Reshape", ["fed_l", "zero_axis_shape"], ["fed"]),
        helper.make_node("Equal", ["fed", "frame_token"], ["was_fed"]),
        helper.make_node("Cast", ["was_fed"], ["was_fed_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["was_fed_f", "again"], ["penalty"]),
        helper.make_node("Add", ["penalty", "win"], ["token_score"]),
        helper.make_node("Mul", ["token_score", "flag"], ["flagged_score"]),
        helper.make_node("Mul", ["token_hot", "flagged_score"], ["steer"]),
        helper.make_node("Add", ["random_logits", "steer"], ["steered"]),
        helper.make_node("Add", ["steered", "blank_bonus"], ["flat_logits"]),
        helper.make_node("Reshape", ["flat_logits", "logits_shape"], ["logits"]),
        helper.make_node("Identity", ["token_length"], ["token_length_seen"]),
    ]
    initializers.append(const("zero_axis_shape", np.array([1], dtype=np.int64)))
    described(folder, "decoder_joint", nodes, initializers,
              [("token", TensorProto.INT32, "int32", [1, 1]), ("token_length", TensorProto.INT32, "int32", [1]),
               ("h_in", TensorProto.FLOAT, "float32", STATE), ("c_in", TensorProto.FLOAT, "float32", STATE),
               ("encoder", TensorProto.FLOAT, "float32", [1, ENCODER, 1])],
              [("logits", TensorProto.FLOAT, "float32", [1, 1, 1, CLASSES]),
               ("h_out", TensorProto.FLOAT, "float32", STATE), ("c_out", TensorProto.FLOAT, "float32", STATE),
               ("token_length_seen", TensorProto.INT32, "int32", [1])])


def main():
    root = sys.argv[1]
    shared = os.path.join(root, "shared")
    os.makedirs(shared, exist_ok=True)
    decoder_joint(shared)
    for name, every in (("sparse", 4), ("dense", 1)):
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        encoder(folder, every)
        link = os.path.join(folder, "decoder_joint.mlmodelc")
        if not os.path.exists(link):
            os.symlink(os.path.join(shared, "decoder_joint.mlmodelc"), link)
        with open(os.path.join(folder, "tokenizer.json"), "w") as out:
            json.dump({str(i): "▁w%d" % i for i in range(BLANK)} | {str(BLANK): "<blank>"}, out)
        with open(os.path.join(folder, "metadata.json"), "w") as out:
            json.dump({"sample_rate": 16000, "mel_features": 128, "chunk_mel_frames": CHUNK, "chunk_ms": 1120,
                       "pre_encode_cache": PRE, "total_mel_frames": TOTAL, "vocab_size": BLANK, "blank_idx": BLANK,
                       "encoder_dim": ENCODER, "decoder_hidden": HIDDEN, "decoder_layers": LAYERS,
                       "cache_channel_shape": CHANNEL, "cache_time_shape": TIME}, out)


if __name__ == "__main__":
    main()
