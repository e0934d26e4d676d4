"""Writes a CTC bundle of the 110M size with random weights for the log-probability benchmark.

Usage: ctc_models.py OUTPUT_FOLDER
The mel model is the tests' designed tone front end; the encoder pools 8 hops into one frame and runs 13 blocks of a
1024 -> 4096 -> 1024 feed-forward layer with a residual, then a CTC head of 1025 logits ("ctc_head_raw_output"
[1, 188, 1025]): about 110 M weights, the work of the real model per frame.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, os.pardir, "tests", "engine"))
sys.path.insert(0, os.path.join(here, os.pardir, "tests", "support"))
from compiled_models import save  # noqa: E402
from make_ctc_models import BANDS, FRAMES, MEL_FRAMES, VOCABULARY, mel_model, vocabularies  # noqa: E402
from make_tdt_models import POOL, const, feature  # noqa: E402

HIDDEN = 1024
INNER = 4096
BLOCKS = 13


def encoder(folder, name):
    random = np.random.default_rng(1)
    weight = lambda rows, cols: (random.standard_normal((rows, cols)) / np.sqrt(rows)).astype(np.float32)
    initializers = [const("axis0", np.array([0], dtype=np.int64)), const("input_map", weight(BANDS, HIDDEN)),
                    const("head", weight(HIDDEN, VOCABULARY))]
    nodes = [helper.make_node("AveragePool", ["melspectrogram_features"], ["pooled"], kernel_shape=[POOL],
                              strides=[POOL], ceil_mode=1),
             helper.make_node("Squeeze", ["pooled", "axis0"], ["pooled_2d"]),
             helper.make_node("Transpose", ["pooled_2d"], ["frames"], perm=[1, 0]),
             helper.make_node("MatMul", ["frames", "input_map"], ["x0"])]
    for block in range(BLOCKS):
        up, down = f"up{block}", f"down{block}"
        initializers += [const(up, weight(HIDDEN, INNER)), const(down, weight(INNER, HIDDEN))]
        nodes += [helper.make_node("MatMul", [f"x{block}", up], [f"h{block}"]),
                  helper.make_node("Relu", [f"h{block}"], [f"r{block}"]),
                  helper.make_node("MatMul", [f"r{block}", down], [f"d{block}"]),
                  helper.make_node("Add", [f"x{block}", f"d{block}"], [f"x{block + 1}"])]
    nodes += [helper.make_node("MatMul", [f"x{BLOCKS}", "head"], ["logits"]),
              helper.make_node("Unsqueeze", ["logits", "axis0"], ["ctc_head_raw_output"])]
    shape = [1, FRAMES, VOCABULARY]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("melspectrogram_features", TensorProto.FLOAT, [1, BANDS, MEL_FRAMES]),
         helper.make_tensor_value_info("mel_length", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("input_1", TensorProto.FLOAT16, [1, 1, 1, 1])],
        [helper.make_tensor_value_info("ctc_head_raw_output", TensorProto.FLOAT, shape)], initializers)
    save(folder, name, graph, {
        "inputs": [feature("melspectrogram_features", "float32", [1, BANDS, MEL_FRAMES]),
                   feature("mel_length", "int32", [1]), feature("input_1", "float16", [1, 1, 1, 1])],
        "outputs": [feature("ctc_head_raw_output", "float32", shape)]})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    mel_model(folder, "MelSpectrogram")
    encoder(folder, "AudioEncoder")
    vocabularies(folder)


if __name__ == "__main__":
    main()
