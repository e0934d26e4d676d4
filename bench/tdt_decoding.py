"""Writes random-weight decoder and joint models of real size for the decoding benchmark.

Usage: tdt_decoding.py OUTPUT_FOLDER
Decoder.mlmodelc: an embedding of 1,025 ids and a 2-layer LSTM of 640 (states h_in/c_in [2, 1, 640]).
JointDecision.mlmodelc: encoder frame (1024) and projection (640) to 640, ReLU, then 1,025 token logits and 5
duration logits.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

rng = np.random.default_rng(20260501)
VOCABULARY = 1025  # blank is 1024
HIDDEN = 640
ENCODER = 1024


def weights(*shape, scale=0.05):
    return (rng.standard_normal(shape) * scale).astype(np.float32)


def save(folder, name, graph, description):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="lumora-bench")
    path = os.path.join(folder, name + ".mlmodelc")
    os.makedirs(path, exist_ok=True)
    onnx.save(model, os.path.join(path, "model.onnx"))
    with open(os.path.join(path, "coremldata.bin"), "w") as out:
        json.dump(description, out)


def feature(name, kind, shape):
    return {"name": name, "dataType": kind, "shape": shape}


def decoder(folder):
    init = [numpy_helper.from_array(weights(VOCABULARY, HIDDEN, scale=0.5), "embedding"),
            numpy_helper.from_array(np.array([1, 1, HIDDEN], dtype=np.int64), "x_shape"),
            numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero")]
    nodes = [helper.make_node("Gather", ["embedding", "targets"], ["embedded"], axis=0),
             helper.make_node("Reshape", ["embedded", "x_shape"], ["x0"]),
             helper.make_node("Split", ["h_in", "halves"], ["h0", "h1"], axis=0),
             helper.make_node("Split", ["c_in", "halves"], ["c0", "c1"], axis=0)]
    init.append(numpy_helper.from_array(np.array([1, 1], dtype=np.int64), "halves"))
    previous = "x0"
    for layer in range(2):
        init += [numpy_helper.from_array(weights(1, 4 * HIDDEN, HIDDEN), f"w{layer}"),
                 numpy_helper.from_array(weights(1, 4 * HIDDEN, HIDDEN), f"r{layer}"),
                 numpy_helper.from_array(weights(1, 8 * HIDDEN), f"b{layer}")]
        nodes.append(helper.make_node("LSTM", [previous, f"w{layer}", f"r{layer}", f"b{layer}", "", f"h{layer}",
                                               f"c{layer}"], [f"y{layer}", f"yh{layer}", f"yc{layer}"],
                                      hidden_size=HIDDEN))
        init.append(numpy_helper.from_array(np.array([1, 1, HIDDEN], dtype=np.int64), f"y{layer}_shape"))
        nodes.append(helper.make_node("Reshape", [f"y{layer}", f"y{layer}_shape"], [f"x{layer + 1}"]))
        previous = f"x{layer + 1}"
    nodes += [helper.make_node("Cast", ["target_length"], ["length"], to=TensorProto.FLOAT),
              helper.make_node("Mul", ["length", "zero"], ["nothing"]),
              helper.make_node("Add", ["x2", "nothing"], ["decoder"]),
              helper.make_node("Concat", ["yh0", "yh1"], ["h_out"], axis=0),
              helper.make_node("Concat", ["yc0", "yc1"], ["c_out"], axis=0)]
    state = [2, 1, HIDDEN]
    graph = helper.make_graph(nodes, "decoder",
                              [helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
                               helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
                               helper.make_tensor_value_info("h_in", TensorProto.FLOAT, state),
                               helper.make_tensor_value_info("c_in", TensorProto.FLOAT, state)],
                              [helper.make_tensor_value_info("decoder", TensorProto.FLOAT, [1, 1, HIDDEN]),
                               helper.make_tensor_value_info("h_out", TensorProto.FLOAT, state),
                               helper.make_tensor_value_info("c_out", TensorProto.FLOAT, state)], init)
    save(folder, "Decoder", graph, {
        "inputs": [feature("targets", "int32", [1, 1]), feature("target_length", "int32", [1]),
                   feature("h_in", "float32", state), feature("c_in", "float32", state)],
        "outputs": [feature("decoder", "float32", [1, 1, HIDDEN]), feature("h_out", "float32", state),
                    feature("c_out", "float32", state)]})


def joint(folder):
    bias = np.zeros(VOCABULARY + 5, dtype=np.float32)
    bias[VOCABULARY - 1] = 2.0  # blanks are the most common answer, as in speech
    init = [numpy_helper.from_array(weights(ENCODER, HIDDEN), "we"), numpy_helper.from_array(weights(HIDDEN, HIDDEN), "wd"),
            numpy_helper.from_array(weights(HIDDEN, VOCABULARY + 5, scale=0.2), "wo"),
            numpy_helper.from_array(bias, "bo"),
            numpy_helper.from_array(np.array([1, ENCODER], dtype=np.int64), "e_shape"),
            numpy_helper.from_array(np.array([1, HIDDEN], dtype=np.int64), "d_shape"),
            numpy_helper.from_array(np.array([VOCABULARY, 5], dtype=np.int64), "split"),
            numpy_helper.from_array(np.array([1, 1, 1], dtype=np.int64), "scalar")]
    nodes = [helper.make_node("Reshape", ["encoder_step", "e_shape"], ["e"]),
             helper.make_node("Reshape", ["decoder_step", "d_shape"], ["d"]),
             helper.make_node("MatMul", ["e", "we"], ["ep"]), helper.make_node("MatMul", ["d", "wd"], ["dp"]),
             helper.make_node("Add", ["ep", "dp"], ["s"]), helper.make_node("Relu", ["s"], ["r"]),
             helper.make_node("MatMul", ["r", "wo"], ["o"]), helper.make_node("Add", ["o", "bo"], ["logits"]),
             helper.make_node("Split", ["logits", "split"], ["tokens", "durations"], axis=1),
             helper.make_node("ArgMax", ["tokens"], ["t64"], axis=1, keepdims=1),
             helper.make_node("Cast", ["t64"], ["t32"], to=TensorProto.INT32),
             helper.make_node("Reshape", ["t32", "scalar"], ["token_id"]),
             helper.make_node("Softmax", ["tokens"], ["p"], axis=1),
             helper.make_node("ReduceMax", ["p"], ["pm"], keepdims=1),
             helper.make_node("Reshape", ["pm", "scalar"], ["token_prob"]),
             helper.make_node("ArgMax", ["durations"], ["d64"], axis=1, keepdims=1),
             helper.make_node("Cast", ["d64"], ["d32"], to=TensorProto.INT32),
             helper.make_node("Reshape", ["d32", "scalar"], ["duration"])]
    scalar = [1, 1, 1]
    graph = helper.make_graph(nodes, "joint",
                              [helper.make_tensor_value_info("encoder_step", TensorProto.FLOAT, [1, ENCODER, 1]),
                               helper.make_tensor_value_info("decoder_step", TensorProto.FLOAT, [1, HIDDEN, 1])],
                              [helper.make_tensor_value_info("token_id", TensorProto.INT32, scalar),
                               helper.make_tensor_value_info("token_prob", TensorProto.FLOAT, scalar),
                               helper.make_tensor_value_info("duration", TensorProto.INT32, scalar)], init)
    save(folder, "JointDecision", graph, {
        "inputs": [feature("encoder_step", "float32", [1, ENCODER, 1]),
                   feature("decoder_step", "float32", [1, HIDDEN, 1])],
        "outputs": [feature("token_id", "int32", scalar), feature("token_prob", "float32", scalar),
                    feature("duration", "int32", scalar)]})


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    decoder(sys.argv[1])
    joint(sys.argv[1])
