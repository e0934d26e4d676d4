"""Writes a random-weight English Nemotron 560 ms model folder of the real tensor sizes for the streaming benchmark.

Usage: nemotron_streaming.py OUTPUT_FOLDER
OUTPUT_FOLDER/nemotron_coreml_560ms/ holds "encoder/encoder_int8.mlmodelc" ("mel" [1, 128, 65]: 9 pre-encode frames
and 56 new ones pooled by 8 into 7 frames of 1,024, unsaturated so that loudness moves them; a channel cache
[1, 24, 70, 1024] and a time cache [1, 24, 1024, 8], each decayed towards the chunk's level, and their length),
"decoder.mlmodelc" (an embedding and a 2-layer LSTM of 640, "decoder_out" [1, 640, 1]), "joint.mlmodelc" (frame and
decoder output to 640, ReLU, 1,025 logits, the blank at 1024 chosen about 7 times in 10 over frames of the
benchmark's noise), "tokenizer.json" of 1,024 pieces and "metadata.json".
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "engine"))
import mel_reference  # noqa: E402 (found through the paths above)
import rnnt_decoding  # noqa: E402
from compiled_models import save  # noqa: E402

rng = np.random.default_rng(11)
HIDDEN = 640
ENCODER = 1024
VOCAB = 1024
LAYERS = 2
CHUNK = 56
PRE = 9
TOTAL = PRE + CHUNK
CHANNEL = [1, 24, 70, 1024]
TIME = [1, 24, 1024, 8]
STATE = [LAYERS, 1, HIDDEN]


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def described(name, graph, inputs, outputs, folder):
    graph = helper.make_graph(graph[0], name, [helper.make_tensor_value_info(n, t, s) for n, t, _, s in inputs],
                              [helper.make_tensor_value_info(n, t, s) for n, t, _, s in outputs], graph[1])
    save(folder, name, graph, {"inputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in inputs],
                               "outputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in outputs]})


PROJECT = (rng.standard_normal((ENCODER, 128)) * 0.01).astype(np.float32)


def noise_frames(count):
    """Encoder frames of the benchmark's noise, 50 ms at a time at a level from -50 to -10 dB, as the encoder makes
    them."""
    fb = mel_reference.slaney_filterbank(16000, 512, 128, 0.0, 8000.0)
    frames = []
    for _ in range(count):
        level = 10 ** (rng.uniform(-50, -10) / 20)
        signal = level * rng.standard_normal(1280)
        mel = mel_reference.log_mel(signal, fb, np.hanning(400), 0.97, 2.0 ** -24)[:, :8]
        frames.append(np.tanh(PROJECT @ mel.mean(axis=1)))
    return np.array(frames, dtype=np.float32)


def encoder(folder):
    initializers = [const("project", PROJECT),
                    const("batch_axis", np.array([0], dtype=np.int64)),
                    const("region_start", np.array([PRE], dtype=np.int64)),
                    const("region_end", np.array([TOTAL], dtype=np.int64)),
                    const("time_axis", np.array([2], dtype=np.int64)),
                    const("decay", np.array([0.9], dtype=np.float32)), const("one_i", np.array([1], dtype=np.int32))]
    nodes = [
        helper.make_node("Slice", ["mel", "region_start", "region_end", "time_axis"], ["region"]),
        helper.make_node("AveragePool", ["region"], ["pooled"], kernel_shape=[8], strides=[8]),
        helper.make_node("Squeeze", ["pooled", "batch_axis"], ["pooled_2d"]),
        helper.make_node("MatMul", ["project", "pooled_2d"], ["projected"]),
        helper.make_node("Tanh", ["projected"], ["squashed"]),
        helper.make_node("Unsqueeze", ["squashed", "batch_axis"], ["encoded"]),
        helper.make_node("ReduceMean", ["squashed"], ["level"], keepdims=0),
        helper.make_node("Mul", ["cache_channel", "decay"], ["channel_decayed"]),
        helper.make_node("Add", ["channel_decayed", "level"], ["cache_channel_out"]),
        helper.make_node("Mul", ["cache_time", "decay"], ["time_decayed"]),
        helper.make_node("Add", ["time_decayed", "level"], ["cache_time_out"]),
        helper.make_node("Add", ["cache_len", "one_i"], ["len_next"]),
        helper.make_node("Min", ["len_next", "mel_length"], ["cache_len_out"]),
    ]
    f = "float32"
    inputs = [("mel", TensorProto.FLOAT, f, [1, 128, TOTAL]), ("mel_length", TensorProto.INT32, "int32", [1]),
              ("cache_channel", TensorProto.FLOAT, f, CHANNEL), ("cache_time", TensorProto.FLOAT, f, TIME),
              ("cache_len", TensorProto.INT32, "int32", [1])]
    outputs = [("encoded", TensorProto.FLOAT, f, [1, ENCODER, CHUNK // 8]),
               ("cache_channel_out", TensorProto.FLOAT, f, CHANNEL), ("cache_time_out", TensorProto.FLOAT, f, TIME),
               ("cache_len_out", TensorProto.INT32, "int32", [1])]
    described("encoder_int8", (nodes, initializers), inputs, outputs, os.path.join(folder, "encoder"))


EMBEDDING = rnnt_decoding.weights(VOCAB + 1, HIDDEN, scale=0.5)
LSTM_WEIGHTS = [(rnnt_decoding.weights(1, 4 * HIDDEN, HIDDEN), rnnt_decoding.weights(1, 4 * HIDDEN, HIDDEN),
                 rnnt_decoding.weights(1, 8 * HIDDEN)) for _ in range(LAYERS)]


def blank_decoder_output():
    """The decoder's output for the blank from zero states, as the stream starts and stays through blank frames."""
    x = EMBEDDING[VOCAB].astype(np.float64)
    for w, _, b in LSTM_WEIGHTS:
        gates = w[0] @ x + b[0, :4 * HIDDEN] + b[0, 4 * HIDDEN:]
        i, o, c = (1 / (1 + np.exp(-gates[:HIDDEN])), 1 / (1 + np.exp(-gates[HIDDEN:2 * HIDDEN])),
                   np.tanh(gates[3 * HIDDEN:]))
        x = o * np.tanh(i * c)
    return x.astype(np.float32)


def decoder(folder):
    initializers = [const("embedding", EMBEDDING),
                    const("x_shape", np.array([1, 1, HIDDEN], dtype=np.int64)),
                    const("column", np.array([1, HIDDEN, 1], dtype=np.int64)),
                    const("zero", np.array([0.0], dtype=np.float32)), const("layers", np.ones(LAYERS, dtype=np.int64))]
    nodes = [helper.make_node("Gather", ["embedding", "token"], ["embedded"], axis=0),
             helper.make_node("Reshape", ["embedded", "x_shape"], ["x0"]),
             helper.make_node("Split", ["h_in", "layers"], [f"h{k}" for k in range(LAYERS)], axis=0),
             helper.make_node("Split", ["c_in", "layers"], [f"c{k}" for k in range(LAYERS)], axis=0)]
    for layer in range(LAYERS):
        w, r, b = LSTM_WEIGHTS[layer]
        initializers += [const(f"w{layer}", w), const(f"r{layer}", r), const(f"b{layer}", b)]
        nodes += [helper.make_node("LSTM", [f"x{layer}", f"w{layer}", f"r{layer}", f"b{layer}", "", f"h{layer}",
                                            f"c{layer}"], [f"y{layer}", f"yh{layer}", f"yc{layer}"],
                                   hidden_size=HIDDEN),
                  helper.make_node("Reshape", [f"y{layer}", "x_shape"], [f"x{layer + 1}"])]
    nodes += [helper.make_node("Cast", ["token_length"], ["length"], to=TensorProto.FLOAT),
              helper.make_node("Mul", ["length", "zero"], ["nothing"]),
              helper.make_node("Add", [f"x{LAYERS}", "nothing"], ["last"]),
              helper.make_node("Reshape", ["last", "column"], ["decoder_out"]),
              helper.make_node("Concat", [f"yh{k}" for k in range(LAYERS)], ["h_out"], axis=0),
              helper.make_node("Concat", [f"yc{k}" for k in range(LAYERS)], ["c_out"], axis=0)]
    f = "float32"
    inputs = [("token", TensorProto.INT32, "int32", [1, 1]), ("token_length", TensorProto.INT32, "int32", [1]),
              ("h_in", TensorProto.FLOAT, f, STATE), ("c_in", TensorProto.FLOAT, f, STATE)]
    outputs = [("decoder_out", TensorProto.FLOAT, f, [1, HIDDEN, 1]), ("h_out", TensorProto.FLOAT, f, STATE),
               ("c_out", TensorProto.FLOAT, f, STATE)]
    described("decoder", (nodes, initializers), inputs, outputs, folder)


def joint(folder):
    w = rnnt_decoding.weights
    we, wd, wo = w(ENCODER, HIDDEN), w(HIDDEN, HIDDEN), w(HIDDEN, VOCAB + 1, scale=0.2)
    bias = np.zeros(VOCAB + 1, dtype=np.float32)
    # The blank chosen for about 7 frames in 10 of the benchmark's noise, from the stream's first decoder output.
    e = noise_frames(300)
    logits = np.maximum(e @ we + blank_decoder_output() @ wd, 0) @ wo
    bias[VOCAB] = float(np.percentile(np.delete(logits, VOCAB, axis=1).max(axis=1) - logits[:, VOCAB], 70))
    initializers = [const("we", we), const("wd", wd), const("wo", wo), const("bo", bias),
                    const("e_shape", np.array([1, ENCODER], dtype=np.int64)),
                    const("d_shape", np.array([1, HIDDEN], dtype=np.int64)),
                    const("logits_shape", np.array([1, 1, 1, VOCAB + 1], dtype=np.int64))]
    # The decoder output is scaled to the length of the stream's first one, so that the state's growth over the
    # hour does not drown the frames.
    initializers.append(const("d_length", np.array([np.linalg.norm(blank_decoder_output())], dtype=np.float32)))
    nodes = [helper.make_node("Reshape", ["encoder", "e_shape"], ["e"]),
             helper.make_node("Reshape", ["decoder", "d_shape"], ["d_raw"]),
             helper.make_node("ReduceL2", ["d_raw"], ["d_norm"], axes=[1], keepdims=1),
             helper.make_node("Div", ["d_raw", "d_norm"], ["d_unit"]),
             helper.make_node("Mul", ["d_unit", "d_length"], ["d"]),
             helper.make_node("MatMul", ["e", "we"], ["ep"]), helper.make_node("MatMul", ["d", "wd"], ["dp"]),
             helper.make_node("Add", ["ep", "dp"], ["s"]), helper.make_node("Relu", ["s"], ["r"]),
             helper.make_node("MatMul", ["r", "wo"], ["o"]), helper.make_node("Add", ["o", "bo"], ["flat"]),
             helper.make_node("Reshape", ["flat", "logits_shape"], ["logits"])]
    f = "float32"
    inputs = [("encoder", TensorProto.FLOAT, f, [1, ENCODER, 1]), ("decoder", TensorProto.FLOAT, f, [1, HIDDEN, 1])]
    described("joint", (nodes, initializers), inputs, [("logits", TensorProto.FLOAT, f, [1, 1, 1, VOCAB + 1])],
              folder)


if __name__ == "__main__":
    folder = os.path.join(sys.argv[1], "nemotron_coreml_560ms")
    os.makedirs(os.path.join(folder, "encoder"), exist_ok=True)
    encoder(folder)
    decoder(folder)
    joint(folder)
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as out:
        json.dump({str(i): "\u2581w" + str(i) for i in range(VOCAB)}, out, ensure_ascii=False)
    with open(os.path.join(folder, "metadata.json"), "w") as out:
        json.dump({"sample_rate": 16000, "mel_features": 128, "chunk_mel_frames": CHUNK, "chunk_ms": 560,
                   "pre_encode_cache": PRE, "total_mel_frames": TOTAL, "vocab_size": VOCAB, "blank_idx": VOCAB,
                   "encoder_dim": ENCODER, "decoder_hidden": HIDDEN, "decoder_layers": LAYERS,
                   "cache_channel_shape": CHANNEL, "cache_time_shape": TIME}, out)
