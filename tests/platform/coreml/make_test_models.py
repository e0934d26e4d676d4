"""Writes tiny random-weight models in the compiled-model folder form, with numpy reference outputs.

Usage: make_test_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with "coremldata.bin" (the JSON description) and "model.onnx";
"Counter" is a multifunction model with one ONNX file per function. OUTPUT_FOLDER/references.json holds, per model, cases of flat inputs and the expected flat outputs.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

rng = np.random.default_rng(20261214)


def weights(*shape):
    return rng.standard_normal(shape).astype(np.float32) * 0.5


def flat(array):
    return [float(v) for v in np.asarray(array, dtype=np.float64).reshape(-1)]


def dynamic(folder):
    """y = tanh(x W + b) over a sequence of any length from 1 to 64."""
    w, b = weights(8, 4), weights(4)
    graph = helper.make_graph(
        [helper.make_node("MatMul", ["x", "w"], ["xw"]), helper.make_node("Add", ["xw", "b"], ["z"]),
         helper.make_node("Tanh", ["z"], ["y"])],
        "dynamic",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "T", 8])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, "T", 4])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    save(folder, "Dynamic", graph, {
        "inputs": [{"name": "x", "dataType": "float32", "shape": [1, 16, 8],
                    "shapeRange": [[1, 1], [1, 64], [8, 8]]}],
        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, -1, 4]}]})
    cases = []
    for length in (1, 7, 64):
        x = rng.standard_normal((1, length, 8)).astype(np.float32)
        y = np.tanh(x.astype(np.float64) @ w + b)
        cases.append({"shape": [1, length, 8], "x": flat(x), "y": flat(y), "yShape": [1, length, 4]})
    return cases


def embedding(folder):
    """embedded = table[tokens] for int32 token ids."""
    table = weights(50, 6)
    graph = helper.make_graph(
        [helper.make_node("Gather", ["table", "tokens"], ["embedded"], axis=0)],
        "embedding",
        [helper.make_tensor_value_info("tokens", TensorProto.INT32, [1, "T"])],
        [helper.make_tensor_value_info("embedded", TensorProto.FLOAT, [1, "T", 6])],
        [numpy_helper.from_array(table, "table")])
    save(folder, "Embedding", graph, {
        "inputs": [{"name": "tokens", "dataType": "int32", "shape": [1, 4], "shapeRange": [[1, 1], [1, 32]]}],
        "outputs": [{"name": "embedded", "dataType": "float32", "shape": [1, -1, 6]}]})
    cases = []
    for length in (1, 5, 32):
        tokens = rng.integers(0, 50, size=(1, length)).astype(np.int32)
        cases.append({"shape": [1, length], "tokens": flat(tokens), "embedded": flat(table[tokens]),
                      "embeddedShape": [1, length, 6]})
    return cases


def stateful(folder):
    """h' = tanh(x Wx + h Wh), y = 2 h'; the state h is fed as "h" and comes back as "h_out"."""
    wx, wh = weights(4, 4), weights(4, 4)
    two = np.array([2.0], dtype=np.float32)
    graph = helper.make_graph(
        [helper.make_node("MatMul", ["x", "wx"], ["a"]), helper.make_node("MatMul", ["h", "wh"], ["c"]),
         helper.make_node("Add", ["a", "c"], ["z"]), helper.make_node("Tanh", ["z"], ["h_out"]),
         helper.make_node("Mul", ["h_out", "two"], ["y"])],
        "stateful",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 4]),
         helper.make_tensor_value_info("h", TensorProto.FLOAT, [1, 4])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 4]),
         helper.make_tensor_value_info("h_out", TensorProto.FLOAT, [1, 4])],
        [numpy_helper.from_array(wx, "wx"), numpy_helper.from_array(wh, "wh"), numpy_helper.from_array(two, "two")])
    save(folder, "Stateful", graph, {
        "inputs": [{"name": "x", "dataType": "float32", "shape": [1, 4]}],
        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 4]}],
        "states": [{"name": "h", "output": "h_out", "dataType": "float32", "shape": [1, 4]}]})
    h = np.zeros((1, 4))
    steps = []
    for _ in range(3):
        x = rng.standard_normal((1, 4)).astype(np.float32)
        h = np.tanh(x.astype(np.float64) @ wx + h @ wh)
        steps.append({"x": flat(x), "y": flat(2 * h), "h": flat(h)})
    return steps


def half(folder):
    """float16 in and out: y = x W + b, computed in float32 inside."""
    w, b = weights(8, 3), weights(3)
    graph = helper.make_graph(
        [helper.make_node("Cast", ["x"], ["x32"], to=TensorProto.FLOAT), helper.make_node("MatMul", ["x32", "w"], ["xw"]),
         helper.make_node("Add", ["xw", "b"], ["z"]), helper.make_node("Cast", ["z"], ["y"], to=TensorProto.FLOAT16)],
        "half",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT16, [2, 8])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT16, [2, 3])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    save(folder, "Half", graph, {
        "inputs": [{"name": "x", "dataType": "float16", "shape": [2, 8]}],
        "outputs": [{"name": "y", "dataType": "float16", "shape": [2, 3]}]})
    x = rng.standard_normal((2, 8)).astype(np.float16)
    return [{"x": flat(x), "y": flat(x.astype(np.float64) @ w + b)}]


def int8(folder):
    """y = x dequantize(Wq); the description asks the runtime to fold the int8 weights."""
    w = weights(16, 8)
    scale = np.float32(np.abs(w).max() / 127)
    quantized = np.clip(np.round(w / scale), -127, 127).astype(np.int8)
    graph = helper.make_graph(
        [helper.make_node("DequantizeLinear", ["wq", "scale", "zero"], ["w"]),
         helper.make_node("MatMul", ["x", "w"], ["y"])],
        "int8",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 16])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 8])],
        [numpy_helper.from_array(quantized, "wq"), numpy_helper.from_array(np.array(scale, dtype=np.float32), "scale"),
         numpy_helper.from_array(np.array(0, dtype=np.int8), "zero")])
    save(folder, "Int8", graph, {
        "inputs": [{"name": "x", "dataType": "float32", "shape": [1, 16]}],
        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 8]}],
        "foldInt8Weights": True})
    x = rng.standard_normal((1, 16)).astype(np.float32)
    return [{"x": flat(x), "y": flat(x.astype(np.float64) @ (quantized.astype(np.float64) * float(scale)))}]


def counter(folder):
    """A multifunction model over one shared state "acc": "add" gives acc + x, "scale" gives acc * k; both return it."""
    path = os.path.join(folder, "Counter.mlmodelc")
    os.makedirs(path, exist_ok=True)
    acc = [helper.make_tensor_value_info("acc", TensorProto.FLOAT, [1, 4])]
    outputs = [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 4]),
               helper.make_tensor_value_info("acc_out", TensorProto.FLOAT, [1, 4])]
    for name, op, operand, shape in (("add", "Add", "x", [1, 4]), ("scale", "Mul", "k", [1])):
        graph = helper.make_graph(
            [helper.make_node(op, ["acc", operand], ["acc_out"]), helper.make_node("Identity", ["acc_out"], ["y"])],
            name, [helper.make_tensor_value_info(operand, TensorProto.FLOAT, shape)] + acc, outputs)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="lumora-tests")
        onnx.checker.check_model(model)
        onnx.save(model, os.path.join(path, name + ".onnx"))
    feature = lambda name, shape: {"name": name, "dataType": "float32", "shape": shape}  # noqa: E731
    with open(os.path.join(path, "coremldata.bin"), "w") as out:
        json.dump({"functions": {
            "add": {"inputs": [feature("x", [1, 4])], "outputs": [feature("y", [1, 4])], "model": "add.onnx"},
            "scale": {"inputs": [feature("k", [1])], "outputs": [feature("y", [1, 4])], "model": "scale.onnx",
                      "metadata": {"role": "scale"}}},
            "states": [{"name": "acc", "output": "acc_out", "dataType": "float32", "shape": [1, 4]}]}, out, indent=1)


def dense(folder):
    """Four 256-wide layers over a sequence: big enough that a prediction's time is the runtime's work."""
    nodes, initializers, previous = [], [], "x"
    for layer in range(4):
        initializers.append(numpy_helper.from_array(weights(256, 256) / 8, f"w{layer}"))
        nodes.append(helper.make_node("MatMul", [previous, f"w{layer}"], [f"m{layer}"]))
        previous = "y" if layer == 3 else f"r{layer}"
        nodes.append(helper.make_node("Relu", [f"m{layer}"], [previous]))
    graph = helper.make_graph(nodes, "dense", [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "T", 256])],
                              [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, "T", 256])], initializers)
    save(folder, "Dense", graph, {
        "inputs": [{"name": "x", "dataType": "float32", "shape": [1, 128, 256],
                    "shapeRange": [[1, 1], [1, 1024], [256, 256]]}],
        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, -1, 256]}]})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    references = {"Dynamic": dynamic(folder), "Embedding": embedding(folder), "Stateful": stateful(folder),
                  "Half": half(folder), "Int8": int8(folder)}
    dense(folder)
    counter(folder)
    with open(os.path.join(folder, "references.json"), "w") as out:
        json.dump(references, out)


if __name__ == "__main__":
    main()
