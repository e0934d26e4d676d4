"""Writes random-weight end-of-utterance models of the real tensor sizes for the streaming benchmark.

Usage: eou_streaming.py OUTPUT_FOLDER
OUTPUT_FOLDER/160ms/ holds "streaming_encoder.mlmodelc" (the six inputs: 17 mel frames, a pre-encode cache of 16,
a channel cache [17, 1, 70, 512], a time cache [17, 1, 512, 8] and their length; 512-value encoder frames, two per
window, and every cache updated), rnnt_decoding.py's end-of-utterance decoder (an LSTM of 640) and joint (1,027 ids)
as "decoder.mlmodelc" and "joint_decision.mlmodelc", and a "vocab.json" of 1,027 pieces.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
import rnnt_decoding  # noqa: E402 (found through the path above)
from compiled_models import save  # noqa: E402

rng = np.random.default_rng(5)
CHANNEL = [17, 1, 70, 512]
TIME = [17, 1, 512, 8]


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def encoder(folder):
    """Mel frames pooled by 8 into two frames, projected to 512 and squashed; each cache decays towards the window."""
    initializers = [const("project", (rng.standard_normal((512, 128)) * 0.3).astype(np.float32)),
                    const("batch_axis", np.array([0], dtype=np.int64)),
                    const("decay", np.array([0.9], dtype=np.float32)),
                    const("one_i", np.array([1], dtype=np.int32)),
                    const("pre_start", np.array([1], dtype=np.int64)), const("pre_end", np.array([17], dtype=np.int64)),
                    const("time_axis", np.array([2], dtype=np.int64))]
    nodes = [
        helper.make_node("AveragePool", ["audio_signal"], ["pooled"], kernel_shape=[8], strides=[8]),
        helper.make_node("Squeeze", ["pooled", "batch_axis"], ["pooled_2d"]),
        helper.make_node("MatMul", ["project", "pooled_2d"], ["projected"]),
        helper.make_node("Tanh", ["projected"], ["squashed"]),
        helper.make_node("Unsqueeze", ["squashed", "batch_axis"], ["encoded_output"]),
        helper.make_node("ReduceMean", ["squashed"], ["level"], keepdims=0),
        helper.make_node("Mul", ["cache_last_channel", "decay"], ["channel_decayed"]),
        helper.make_node("Add", ["channel_decayed", "level"], ["new_cache_last_channel"]),
        helper.make_node("Mul", ["cache_last_time", "decay"], ["time_decayed"]),
        helper.make_node("Add", ["time_decayed", "level"], ["new_cache_last_time"]),
        helper.make_node("Slice", ["audio_signal", "pre_start", "pre_end", "time_axis"], ["new_pre_cache"]),
        helper.make_node("Add", ["cache_last_channel_len", "one_i"], ["channel_len"]),
        helper.make_node("Add", ["channel_len", "audio_length"], ["new_cache_last_channel_len"]),
        helper.make_node("Identity", ["pre_cache"], ["pre_cache_seen"]),
    ]
    f = "float32"
    inputs = [("audio_signal", TensorProto.FLOAT, f, [1, 128, 17]), ("audio_length", TensorProto.INT32, "int32", [1]),
              ("pre_cache", TensorProto.FLOAT, f, [1, 128, 16]), ("cache_last_channel", TensorProto.FLOAT, f, CHANNEL),
              ("cache_last_time", TensorProto.FLOAT, f, TIME),
              ("cache_last_channel_len", TensorProto.INT32, "int32", [1])]
    outputs = [("encoded_output", TensorProto.FLOAT, f, [1, 512, 2]),
               ("new_pre_cache", TensorProto.FLOAT, f, [1, 128, 16]),
               ("new_cache_last_channel", TensorProto.FLOAT, f, CHANNEL),
               ("new_cache_last_time", TensorProto.FLOAT, f, TIME),
               ("new_cache_last_channel_len", TensorProto.INT32, "int32", [1]),
               ("pre_cache_seen", TensorProto.FLOAT, f, [1, 128, 16])]
    graph = helper.make_graph(nodes, "streaming_encoder",
                              [helper.make_tensor_value_info(n, t, s) for n, t, _, s in inputs],
                              [helper.make_tensor_value_info(n, t, s) for n, t, _, s in outputs], initializers)
    save(folder, "streaming_encoder", graph, {
        "inputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in inputs],
        "outputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in outputs]})


if __name__ == "__main__":
    folder = os.path.join(sys.argv[1], "160ms")
    os.makedirs(folder, exist_ok=True)
    encoder(folder)
    rnnt_decoding.decoder(folder, "decoder", 1027, 1)
    rnnt_decoding.joint(folder, "joint_decision", 512, 1027, blank=1026, never=1024, with_prob=False)
    with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as out:
        json.dump({str(i): "\u2581w" + str(i) for i in range(1027)}, out, ensure_ascii=False)
