"""Writes random-weight multilingual decode models of the real sizes for the speculative decode benchmark.

Usage: nemotron_multilingual_speculative.py OUTPUT_FOLDER
OUTPUT_FOLDER holds "decoder.mlmodelc" (an embedding of 13,088 ids and a 2-layer LSTM of 640, "decoder_out"
[1, 640, 1]), "decoder_joint_noencproj.mlmodelc" (the same decoder fused with the joint over one projected frame
[1, 1, 640]) and "joint_noencproj_batched.mlmodelc" (the joint over a window [1, 8, 640]): frame plus decoder output
times 640 x 640, ReLU, times 640 x 13,088, logits [1, K, 1, 13,088] with the blank at 13,087.

Beside their random weights the models carry a designed switch, so the benchmark chooses what the frames say:
channels 1 and 2 of a projected frame ask for token 1 or 2, and the decoder output's channels 1 and 2 tell that token
1 or 2 was fed last. A frame asking for a token gets it unless that token was just fed; any other frame is blank.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
import rnnt_decoding  # noqa: E402 (found through the paths above)
from compiled_models import save  # noqa: E402

HIDDEN = 640
CLASSES = 13088
BLANK = CLASSES - 1
LAYERS = 2
WINDOW = 8
STATE = [LAYERS, 1, HIDDEN]
SWITCH = 100.0  # far above the random logits

weights = rnnt_decoding.weights
EMBEDDING = weights(CLASSES, HIDDEN, scale=0.5)
LSTM = [(weights(1, 4 * HIDDEN, HIDDEN), weights(1, 4 * HIDDEN, HIDDEN), weights(1, 8 * HIDDEN))
        for _ in range(LAYERS)]
DECODER_W = weights(HIDDEN, HIDDEN)
OUTPUT_W = weights(HIDDEN, CLASSES, scale=0.2)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def described(folder, name, nodes, initializers, inputs, outputs):
    graph = helper.make_graph(nodes, name, [helper.make_tensor_value_info(n, t, s) for n, t, _, s in inputs],
                              [helper.make_tensor_value_info(n, t, s) for n, t, _, s in outputs], initializers)
    save(folder, name, graph, {"inputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in inputs],
                               "outputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in outputs]})


def decoder_nodes(initializers):
    """token, token_length, h_in, c_in -> "decoder_column" [1, 640, 1], h_out, c_out."""
    mask = np.ones(HIDDEN, dtype=np.float32)
    mask[1:3] = 0
    initializers += [const("embedding", EMBEDDING), const("x_shape", np.array([1, 1, HIDDEN], dtype=np.int64)),
                     const("column", np.array([1, HIDDEN, 1], dtype=np.int64)),
                     const("zero", np.array([0.0], dtype=np.float32)),
                     const("layers", np.ones(LAYERS, dtype=np.int64)), const("mask", mask),
                     const("switch_ids", np.array([[1, 2]], dtype=np.int32)),
                     const("flag_pads", np.array([1, HIDDEN - 3], dtype=np.int64)),
                     const("flat_pair", np.array([2], dtype=np.int64)),
                     const("flat_hidden", np.array([HIDDEN], dtype=np.int64))]
    nodes = [helper.make_node("Gather", ["embedding", "token"], ["embedded"], axis=0),
             helper.make_node("Reshape", ["embedded", "x_shape"], ["x0"]),
             helper.make_node("Split", ["h_in", "layers"], [f"h{k}" for k in range(LAYERS)], axis=0),
             helper.make_node("Split", ["c_in", "layers"], [f"c{k}" for k in range(LAYERS)], axis=0)]
    for layer in range(LAYERS):
        w, r, b = LSTM[layer]
        initializers += [const(f"w{layer}", w), const(f"r{layer}", r), const(f"b{layer}", b)]
        nodes += [helper.make_node("LSTM", [f"x{layer}", f"w{layer}", f"r{layer}", f"b{layer}", "", f"h{layer}",
                                            f"c{layer}"], [f"y{layer}", f"yh{layer}", f"yc{layer}"],
                                   hidden_size=HIDDEN),
                  helper.make_node("Reshape", [f"y{layer}", "x_shape"], [f"x{layer + 1}"])]
    nodes += [helper.make_node("Cast", ["token_length"], ["length"], to=TensorProto.FLOAT),
              helper.make_node("Mul", ["length", "zero"], ["nothing"]),
              helper.make_node("Reshape", [f"x{LAYERS}", "flat_hidden"], ["lstm_flat"]),
              helper.make_node("Mul", ["lstm_flat", "mask"], ["masked"]),
              # Channels 1 and 2: whether token 1 or 2 was fed.
              helper.make_node("Equal", ["token", "switch_ids"], ["fed_pair"]),
              helper.make_node("Cast", ["fed_pair"], ["fed_pair_f"], to=TensorProto.FLOAT),
              helper.make_node("Reshape", ["fed_pair_f", "flat_pair"], ["fed_flat"]),
              helper.make_node("Pad", ["fed_flat", "flag_pads"], ["flags"]),
              helper.make_node("Add", ["masked", "flags"], ["with_flags"]),
              helper.make_node("Add", ["with_flags", "nothing"], ["last"]),
              helper.make_node("Reshape", ["last", "column"], ["decoder_column"]),
              helper.make_node("Concat", [f"yh{k}" for k in range(LAYERS)], ["h_out"], axis=0),
              helper.make_node("Concat", [f"yc{k}" for k in range(LAYERS)], ["c_out"], axis=0)]
    return nodes


def joint_nodes(initializers, frames, decoder_column, window):
    """frames [1, window, 640], decoder_column [1, 640, 1] -> "logits" [1, window, 1, CLASSES]."""
    switch = np.zeros((2, CLASSES), dtype=np.float32)
    switch[0, 1] = SWITCH
    switch[1, 2] = SWITCH
    bias = np.zeros(CLASSES, dtype=np.float32)
    bias[BLANK] = SWITCH / 2
    initializers += [const("wd", DECODER_W), const("wo", OUTPUT_W), const("bo", bias), const("switch", switch),
                     const("rows", np.array([window, HIDDEN], dtype=np.int64)),
                     const("d_row", np.array([1, HIDDEN], dtype=np.int64)),
                     const("ask_start", np.array([1], dtype=np.int64)), const("ask_end", np.array([3], dtype=np.int64)),
                     const("channel_axis", np.array([1], dtype=np.int64)),
                     const("one_f", np.array([1.0], dtype=np.float32)),
                     const("logits_shape", np.array([1, window, 1, CLASSES], dtype=np.int64))]
    return [helper.make_node("Reshape", [frames, "rows"], ["e"]),
            helper.make_node("Reshape", [decoder_column, "d_row"], ["d"]),
            helper.make_node("MatMul", ["d", "wd"], ["dp"]),
            helper.make_node("Add", ["e", "dp"], ["s"]), helper.make_node("Relu", ["s"], ["r"]),
            helper.make_node("MatMul", ["r", "wo"], ["o"]), helper.make_node("Add", ["o", "bo"], ["random_logits"]),
            # The switch: a frame's asked-for token unless it was just fed.
            helper.make_node("Slice", ["e", "ask_start", "ask_end", "channel_axis"], ["asked"]),
            helper.make_node("Slice", ["d", "ask_start", "ask_end", "channel_axis"], ["fed"]),
            helper.make_node("Sub", ["one_f", "fed"], ["not_fed"]),
            helper.make_node("Mul", ["asked", "not_fed"], ["wanted"]),
            helper.make_node("MatMul", ["wanted", "switch"], ["switched"]),
            helper.make_node("Add", ["random_logits", "switched"], ["flat"]),
            helper.make_node("Reshape", ["flat", "logits_shape"], ["logits"])]


F = TensorProto.FLOAT
DECODER_INPUTS = [("token", TensorProto.INT32, "int32", [1, 1]), ("token_length", TensorProto.INT32, "int32", [1]),
                  ("h_in", F, "float32", STATE), ("c_in", F, "float32", STATE)]
STATES_OUT = [("h_out", F, "float32", STATE), ("c_out", F, "float32", STATE)]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    initializers = []
    nodes = decoder_nodes(initializers) + [helper.make_node("Identity", ["decoder_column"], ["decoder_out"])]
    described(folder, "decoder", nodes, initializers, DECODER_INPUTS,
              [("decoder_out", F, "float32", [1, HIDDEN, 1])] + STATES_OUT)
    initializers = []
    nodes = decoder_nodes(initializers) + joint_nodes(initializers, "encoder_proj", "decoder_column", 1)
    described(folder, "decoder_joint_noencproj", nodes, initializers,
              DECODER_INPUTS + [("encoder_proj", F, "float32", [1, 1, HIDDEN])],
              [("logits", F, "float32", [1, 1, 1, CLASSES])] + STATES_OUT)
    initializers = []
    described(folder, "joint_noencproj_batched", joint_nodes(initializers, "encoder_proj", "decoder", WINDOW),
              initializers, [("encoder_proj", F, "float32", [1, WINDOW, HIDDEN]), ("decoder", F, "float32",
                                                                                     [1, HIDDEN, 1])],
              [("logits", F, "float32", [1, WINDOW, 1, CLASSES])])


if __name__ == "__main__":
    main()
