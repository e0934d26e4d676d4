"""Writes a Parakeet Unified model folder of the real tensor sizes for the Unified benchmarks.

Usage: unified_models.py OUTPUT_FOLDER
OUTPUT_FOLDER holds a light encoder (mel frames pooled by 8 and projected to 1,024 values, under the 2080 ms streaming
name and the offline name: 96 frames a streaming window, 187 an offline one), rnnt_decoding.py's Unified decoder (an
LSTM of 640 in 2 layers) and joint (1,025 ids, blank 1024) under their real names, and a "vocab.json" of 1,025 pieces.
"""
import json
import os
import shutil
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
import rnnt_decoding  # noqa: E402 (found through the path above)
from compiled_models import save  # noqa: E402

rng = np.random.default_rng(117)
HIDDEN = 1024


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def encoder(folder, name):
    initializers = [const("project", (rng.standard_normal((HIDDEN, 128)) * 0.3).astype(np.float32)),
                    const("batch_axis", np.array([0], dtype=np.int64)),
                    const("pool", np.array([8], dtype=np.int32))]
    nodes = [
        helper.make_node("AveragePool", ["mel"], ["pooled"], kernel_shape=[8], strides=[8]),
        helper.make_node("Squeeze", ["pooled", "batch_axis"], ["pooled_2d"]),
        helper.make_node("MatMul", ["project", "pooled_2d"], ["projected"]),
        helper.make_node("Tanh", ["projected"], ["squashed"]),
        helper.make_node("Unsqueeze", ["squashed", "batch_axis"], ["encoder"]),
        helper.make_node("Div", ["mel_length", "pool"], ["encoder_length"]),
    ]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, 128, "F"]),
         helper.make_tensor_value_info("mel_length", TensorProto.INT32, [1])],
        [helper.make_tensor_value_info("encoder", TensorProto.FLOAT, [1, HIDDEN, None]),
         helper.make_tensor_value_info("encoder_length", TensorProto.INT32, [1])], initializers)
    save(folder, name, graph, {
        "inputs": [{"name": "mel", "dataType": "float32", "shape": [1, 128, 769],
                    "shapeRange": [[1, 1], [128, 128], [8, 4000]]},
                   {"name": "mel_length", "dataType": "int32", "shape": [1]}],
        "outputs": [{"name": "encoder", "dataType": "float32", "shape": [1, HIDDEN, -1]},
                    {"name": "encoder_length", "dataType": "int32", "shape": [1]}]})


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    encoder(folder, "parakeet_unified_encoder_streaming_70_13_13_int8")
    shutil.copytree(os.path.join(folder, "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc"),
                    os.path.join(folder, "parakeet_unified_encoder_int8.mlmodelc"), dirs_exist_ok=True)
    rnnt_decoding.decoder(folder, "parakeet_unified_decoder", 1025, 2)
    rnnt_decoding.joint(folder, "parakeet_unified_joint_decision_single_step", HIDDEN, 1025, blank=1024)
    with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as out:
        json.dump({str(i): "\u2581w" + str(i) for i in range(1024)}, out, ensure_ascii=False)
