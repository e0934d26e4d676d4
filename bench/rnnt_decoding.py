"""Writes random-weight prediction and joint models of real size for the RNN-T decoding benchmark.

Usage: rnnt_decoding.py OUTPUT_FOLDER
UnifiedDecoder / EouDecoder: an embedding and an LSTM of 640 (2 layers or 1), "decoder" [1, 640, 1].
UnifiedJoint: encoder frame (1024) and decoder output (640) to 640, ReLU, 1,025 ids; "token_id" and "token_prob".
EouJoint: the same over 512-value frames and 1,027 ids; "token_id" only, the end-of-utterance id never chosen.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

rng = np.random.default_rng(20261220)
HIDDEN = 640


def weights(*shape, scale=0.05):
    return (rng.standard_normal(shape) * scale).astype(np.float32)


def feature(name, kind, shape):
    return {"name": name, "dataType": kind, "shape": shape}


def decoder(folder, name, vocabulary, layers):
    state = [layers, 1, HIDDEN]
    init = [numpy_helper.from_array(weights(vocabulary, HIDDEN, scale=0.5), "embedding"),
            numpy_helper.from_array(np.array([1, 1, HIDDEN], dtype=np.int64), "x_shape"),
            numpy_helper.from_array(np.array([1, HIDDEN, 1], dtype=np.int64), "column"),
            numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero"),
            numpy_helper.from_array(np.ones(layers, dtype=np.int64), "layers")]
    nodes = [helper.make_node("Gather", ["embedding", "targets"], ["embedded"], axis=0),
             helper.make_node("Reshape", ["embedded", "x_shape"], ["x0"])]
    if layers > 1:
        nodes += [helper.make_node("Split", ["h_in", "layers"], [f"h{k}" for k in range(layers)], axis=0),
                  helper.make_node("Split", ["c_in", "layers"], [f"c{k}" for k in range(layers)], axis=0)]
    else:
        nodes += [helper.make_node("Identity", ["h_in"], ["h0"]), helper.make_node("Identity", ["c_in"], ["c0"])]
    for layer in range(layers):
        init += [numpy_helper.from_array(weights(1, 4 * HIDDEN, HIDDEN), f"w{layer}"),
                 numpy_helper.from_array(weights(1, 4 * HIDDEN, HIDDEN), f"r{layer}"),
                 numpy_helper.from_array(weights(1, 8 * HIDDEN), f"b{layer}")]
        nodes += [helper.make_node("LSTM", [f"x{layer}", f"w{layer}", f"r{layer}", f"b{layer}", "", f"h{layer}",
                                            f"c{layer}"], [f"y{layer}", f"yh{layer}", f"yc{layer}"],
                                   hidden_size=HIDDEN),
                  helper.make_node("Reshape", [f"y{layer}", "x_shape"], [f"x{layer + 1}"])]
    nodes += [helper.make_node("Cast", ["target_length"], ["length"], to=TensorProto.FLOAT),
              helper.make_node("Mul", ["length", "zero"], ["nothing"]),
              helper.make_node("Add", [f"x{layers}", "nothing"], ["last"]),
              helper.make_node("Reshape", ["last", "column"], ["decoder"]),
              helper.make_node("Concat", [f"yh{k}" for k in range(layers)], ["h_out"], axis=0),
              helper.make_node("Concat", [f"yc{k}" for k in range(layers)], ["c_out"], axis=0)]
    graph = helper.make_graph(nodes, name,
                              [helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
                               helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
                               helper.make_tensor_value_info("h_in", TensorProto.FLOAT, state),
                               helper.make_tensor_value_info("c_in", TensorProto.FLOAT, state)],
                              [helper.make_tensor_value_info("decoder", TensorProto.FLOAT, [1, HIDDEN, 1]),
                               helper.make_tensor_value_info("h_out", TensorProto.FLOAT, state),
                               helper.make_tensor_value_info("c_out", TensorProto.FLOAT, state)], init)
    save(folder, name, graph, {
        "inputs": [feature("targets", "int32", [1, 1]), feature("target_length", "int32", [1]),
                   feature("h_in", "float32", state), feature("c_in", "float32", state)],
        "outputs": [feature("decoder", "float32", [1, HIDDEN, 1]), feature("h_out", "float32", state),
                    feature("c_out", "float32", state)]})


def blank_bias(we, wd, wo, blank, never):
    """The blank bias that leaves blank the answer to about 7 queries in 10 over random frames, as in speech."""
    e = rng.standard_normal((2000, we.shape[0])).astype(np.float32)
    d = rng.uniform(-0.3, 0.3, (2000, HIDDEN)).astype(np.float32)
    logits = np.maximum(e @ we + d @ wd, 0) @ wo
    others = np.delete(logits, [blank] + ([never] if never is not None else []), axis=1)
    return float(np.percentile(others.max(axis=1) - logits[:, blank], 70))


def joint(folder, name, encoder, vocabulary, blank, never=None, with_prob=True):
    we, wd, wo = weights(encoder, HIDDEN), weights(HIDDEN, HIDDEN), weights(HIDDEN, vocabulary, scale=0.2)
    bias = np.zeros(vocabulary, dtype=np.float32)
    bias[blank] = blank_bias(we, wd, wo, blank, never)
    if never is not None:
        bias[never] = -1e4
    init = [numpy_helper.from_array(we, "we"), numpy_helper.from_array(wd, "wd"), numpy_helper.from_array(wo, "wo"),
            numpy_helper.from_array(bias, "bo"),
            numpy_helper.from_array(np.array([1, encoder], dtype=np.int64), "e_shape"),
            numpy_helper.from_array(np.array([1, HIDDEN], dtype=np.int64), "d_shape"),
            numpy_helper.from_array(np.array([1, 1, 1], dtype=np.int64), "scalar")]
    nodes = [helper.make_node("Reshape", ["encoder_step", "e_shape"], ["e"]),
             helper.make_node("Reshape", ["decoder_step", "d_shape"], ["d"]),
             helper.make_node("MatMul", ["e", "we"], ["ep"]), helper.make_node("MatMul", ["d", "wd"], ["dp"]),
             helper.make_node("Add", ["ep", "dp"], ["s"]), helper.make_node("Relu", ["s"], ["r"]),
             helper.make_node("MatMul", ["r", "wo"], ["o"]), helper.make_node("Add", ["o", "bo"], ["logits"]),
             helper.make_node("ArgMax", ["logits"], ["t64"], axis=1, keepdims=1),
             helper.make_node("Cast", ["t64"], ["t32"], to=TensorProto.INT32),
             helper.make_node("Reshape", ["t32", "scalar"], ["token_id"])]
    scalar = [1, 1, 1]
    outputs = [helper.make_tensor_value_info("token_id", TensorProto.INT32, scalar)]
    described = [feature("token_id", "int32", scalar)]
    if with_prob:
        nodes += [helper.make_node("Softmax", ["logits"], ["p"], axis=1),
                  helper.make_node("ReduceMax", ["p"], ["pm"], keepdims=1),
                  helper.make_node("Reshape", ["pm", "scalar"], ["token_prob"])]
        outputs.append(helper.make_tensor_value_info("token_prob", TensorProto.FLOAT, scalar))
        described.append(feature("token_prob", "float32", scalar))
    graph = helper.make_graph(nodes, name,
                              [helper.make_tensor_value_info("encoder_step", TensorProto.FLOAT, [1, encoder, 1]),
                               helper.make_tensor_value_info("decoder_step", TensorProto.FLOAT, [1, HIDDEN, 1])],
                              outputs, init)
    save(folder, name, graph, {
        "inputs": [feature("encoder_step", "float32", [1, encoder, 1]),
                   feature("decoder_step", "float32", [1, HIDDEN, 1])],
        "outputs": described})


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    decoder(folder, "UnifiedDecoder", 1025, 2)
    joint(folder, "UnifiedJoint", 1024, 1025, blank=1024)
    decoder(folder, "EouDecoder", 1027, 1)
    joint(folder, "EouJoint", 512, 1027, blank=1026, never=1024, with_prob=False)
