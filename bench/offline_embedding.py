#!/usr/bin/python3
"""Random-weight models of real size for the offline embedding benchmark.

Usage: offline_embedding.py OUTPUT_FOLDER
- "SegmentationTypical" and "SegmentationCrowded": audio [1...32, 1, 160000] -> segments [n, 589, 7]. A SincNet-like
  front end (convolutions of 251, 5 and 5 taps with max pooling down to 589 frames, 60 channels), four bidirectional
  LSTM layers of 128 units and three linear layers: about 1.5 M weights. Its scores, scaled down, lie over a fixed
  pattern of winning classes, so that what the stage embeds is known: two speakers a window with a pause between them
  (typical), or three speakers each a third of the window (crowded).
- "FBank": audio [1, 1, 160000] -> fbank_features [1, 998, 80], the log energies of 80 filters of 400 samples at a
  hop of 160.
- "Embedding": fbank_features [1, 998, 80] and weights [1, 589] -> embedding [1, 256]: four convolutions over the
  frames (512 channels, then 1500), statistics pooling under the weights brought to the 499 frames, and three dense
  layers: about 6.6 M weights.
- "PldaRho": embeddings [1...32, 256] -> rho [n, 128], the 256 x 128 projection.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

CHUNK = 160000
FRAMES = 589
CLASSES = 7
FBANK_FRAMES = 998
POOLED_FRAMES = 499
MAX_BATCH = 32
random = np.random.default_rng(1717)


def weights(name, *shape):
    fan_in = int(np.prod(shape[1:])) if len(shape) > 1 else shape[0]
    return numpy_helper.from_array((random.standard_normal(shape) / np.sqrt(fan_in)).astype(np.float32), name)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def info(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def feature(name, shape, shape_range=None):
    described = {"name": name, "dataType": "float32", "shape": shape}
    if shape_range is not None:
        described["shapeRange"] = shape_range
    return described


def pattern(crowded):
    winners = np.zeros(FRAMES, dtype=np.int64)
    if crowded:
        winners[:196], winners[196:392], winners[392:] = 1, 2, 3
    else:
        winners[:260], winners[260:300], winners[300:] = 1, 0, 2
    scores = np.zeros((FRAMES, CLASSES), dtype=np.float32)
    scores[np.arange(FRAMES), winners] = 10.0
    return scores


def segmentation(folder, name, crowded):
    nodes = [
        helper.make_node("Conv", ["audio", "sinc"], ["c1"], strides=[10]),
        helper.make_node("Abs", ["c1"], ["a1"]),
        helper.make_node("MaxPool", ["a1"], ["p1"], kernel_shape=[3], strides=[3]),
        helper.make_node("LeakyRelu", ["p1"], ["r1"]),
        helper.make_node("Conv", ["r1", "conv2", "bias2"], ["c2"]),
        helper.make_node("MaxPool", ["c2"], ["p2"], kernel_shape=[3], strides=[3]),
        helper.make_node("LeakyRelu", ["p2"], ["r2"]),
        helper.make_node("Conv", ["r2", "conv3", "bias3"], ["c3"]),
        helper.make_node("MaxPool", ["c3"], ["p3"], kernel_shape=[3], strides=[3]),
        helper.make_node("LeakyRelu", ["p3"], ["r3"]),
        helper.make_node("Transpose", ["r3"], ["x0"], perm=[2, 0, 1]),  # [frames, n, 60]
    ]
    initializers = [weights("sinc", 80, 1, 251), weights("conv2", 60, 80, 5), const("bias2", np.zeros(60, np.float32)),
                    weights("conv3", 60, 60, 5), const("bias3", np.zeros(60, np.float32)),
                    const("merged_shape", np.array([0, 0, 256], dtype=np.int64))]
    width = 60
    for layer in range(4):
        nodes += [
            helper.make_node("LSTM", [f"x{layer}", f"w{layer}", f"rec{layer}", f"b{layer}"], [f"y{layer}"],
                             direction="bidirectional", hidden_size=128),
            helper.make_node("Transpose", [f"y{layer}"], [f"t{layer}"], perm=[0, 2, 1, 3]),
            helper.make_node("Reshape", [f"t{layer}", "merged_shape"], [f"x{layer + 1}"]),
        ]
        initializers += [weights(f"w{layer}", 2, 512, width), weights(f"rec{layer}", 2, 512, 128),
                         const(f"b{layer}", np.zeros((2, 1024), np.float32))]
        width = 256
    nodes += [
        helper.make_node("Transpose", ["x4"], ["frames"], perm=[1, 0, 2]),
        helper.make_node("MatMul", ["frames", "linear1"], ["l1"]),
        helper.make_node("Relu", ["l1"], ["h1"]),
        helper.make_node("MatMul", ["h1", "linear2"], ["l2"]),
        helper.make_node("Relu", ["l2"], ["h2"]),
        helper.make_node("MatMul", ["h2", "classifier"], ["logits"]),
        helper.make_node("Mul", ["logits", "damping"], ["damped"]),
        helper.make_node("Add", ["damped", "pattern"], ["segments"]),
    ]
    initializers += [weights("linear1", 256, 128), weights("linear2", 128, 128), weights("classifier", 128, CLASSES),
                     const("damping", np.array([0.01], np.float32)), const("pattern", pattern(crowded))]
    graph = helper.make_graph(
        nodes, name, [info("audio", ["batch", 1, CHUNK])], [info("segments", ["batch", FRAMES, CLASSES])],
        initializers)
    save(folder, name, graph, {
        "inputs": [feature("audio", [1, 1, CHUNK], [[1, MAX_BATCH], [1, 1], [CHUNK, CHUNK]])],
        "outputs": [feature("segments", [1, FRAMES, CLASSES], [[1, MAX_BATCH], [FRAMES, FRAMES], [CLASSES, CLASSES]])]})


def fbank(folder):
    nodes = [
        helper.make_node("Conv", ["audio", "filters"], ["projections"], strides=[160]),
        helper.make_node("Mul", ["projections", "projections"], ["energy"]),
        helper.make_node("Add", ["energy", "floor"], ["floored"]),
        helper.make_node("Log", ["floored"], ["log_energy"]),
        helper.make_node("Transpose", ["log_energy"], ["fbank_features"], perm=[0, 2, 1]),
    ]
    graph = helper.make_graph(
        nodes, "FBank", [info("audio", [1, 1, CHUNK])], [info("fbank_features", [1, FBANK_FRAMES, 80])],
        [weights("filters", 80, 1, 400), const("floor", np.array([1e-6], np.float32))])
    save(folder, "FBank", graph, {
        "inputs": [feature("audio", [1, 1, CHUNK])], "outputs": [feature("fbank_features", [1, FBANK_FRAMES, 80])]})


def resampling():
    """Linear interpolation of the 589 segmentation frames at the 499 pooled frames."""
    matrix = np.zeros((FRAMES, POOLED_FRAMES), dtype=np.float32)
    for i in range(POOLED_FRAMES):
        d = min(max((i + 0.5) * FRAMES / POOLED_FRAMES - 0.5, 0.0), FRAMES - 1)
        lower = int(np.floor(d))
        upper = min(lower + 1, FRAMES - 1)
        matrix[lower, i] += 1 - (d - lower)
        matrix[upper, i] += d - lower
    return matrix


def embedding(folder):
    nodes = [
        helper.make_node("Transpose", ["fbank_features"], ["channels"], perm=[0, 2, 1]),
        helper.make_node("Conv", ["channels", "conv1", "zero512"], ["c1"], pads=[2, 2]),
        helper.make_node("Relu", ["c1"], ["h1"]),
        helper.make_node("Conv", ["h1", "conv2", "zero512"], ["c2"], pads=[1, 1], strides=[2]),
        helper.make_node("Relu", ["c2"], ["h2"]),
        helper.make_node("Conv", ["h2", "conv3", "zero512"], ["c3"]),
        helper.make_node("Relu", ["c3"], ["h3"]),
        helper.make_node("Conv", ["h3", "conv4", "zero1500"], ["c4"]),
        helper.make_node("Relu", ["c4"], ["h4"]),
        helper.make_node("MatMul", ["weights", "resample"], ["pooled_weights"]),
        helper.make_node("ReduceSum", ["pooled_weights", "axis1"], ["weight_sum"], keepdims=1),
        helper.make_node("Add", ["weight_sum", "epsilon"], ["safe_sum"]),
        helper.make_node("Div", ["pooled_weights", "safe_sum"], ["normalised"]),
        helper.make_node("Unsqueeze", ["normalised", "last"], ["column"]),
        helper.make_node("MatMul", ["h4", "column"], ["mean"]),
        helper.make_node("Mul", ["h4", "h4"], ["squares"]),
        helper.make_node("MatMul", ["squares", "column"], ["second"]),
        helper.make_node("Mul", ["mean", "mean"], ["mean_squared"]),
        helper.make_node("Sub", ["second", "mean_squared"], ["variance"]),
        helper.make_node("Relu", ["variance"], ["positive"]),
        helper.make_node("Add", ["positive", "epsilon"], ["safe_variance"]),
        helper.make_node("Sqrt", ["safe_variance"], ["deviation"]),
        helper.make_node("Concat", ["mean", "deviation"], ["statistics"], axis=1),
        helper.make_node("Reshape", ["statistics", "flat"], ["pooled"]),
        helper.make_node("Gemm", ["pooled", "dense1", "zero1024"], ["d1"]),
        helper.make_node("Relu", ["d1"], ["g1"]),
        helper.make_node("Gemm", ["g1", "dense2", "zero1024"], ["d2"]),
        helper.make_node("Relu", ["d2"], ["g2"]),
        helper.make_node("Gemm", ["g2", "dense3"], ["embedding"]),
    ]
    initializers = [
        weights("conv1", 512, 80, 5), weights("conv2", 512, 512, 3), weights("conv3", 512, 512, 1),
        weights("conv4", 1500, 512, 1), weights("dense1", 3000, 1024), weights("dense2", 1024, 1024),
        weights("dense3", 1024, 256), const("zero512", np.zeros(512, np.float32)),
        const("zero1500", np.zeros(1500, np.float32)), const("zero1024", np.zeros(1024, np.float32)),
        const("resample", resampling()), const("axis1", np.array([1], np.int64)),
        const("last", np.array([-1], np.int64)), const("epsilon", np.array([1e-6], np.float32)),
        const("flat", np.array([1, 3000], np.int64))]
    graph = helper.make_graph(
        nodes, "Embedding", [info("fbank_features", [1, FBANK_FRAMES, 80]), info("weights", [1, FRAMES])],
        [info("embedding", [1, 256])], initializers)
    save(folder, "Embedding", graph, {
        "inputs": [feature("fbank_features", [1, FBANK_FRAMES, 80]), feature("weights", [1, FRAMES])],
        "outputs": [feature("embedding", [1, 256])]})


def plda(folder):
    graph = helper.make_graph(
        [helper.make_node("MatMul", ["embeddings", "projection"], ["rho"])], "PldaRho",
        [info("embeddings", ["batch", 256])], [info("rho", ["batch", 128])], [weights("projection", 256, 128)])
    save(folder, "PldaRho", graph, {
        "inputs": [feature("embeddings", [1, 256], [[1, MAX_BATCH], [256, 256]])],
        "outputs": [feature("rho", [1, 128], [[1, MAX_BATCH], [128, 128]])]})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    segmentation(folder, "SegmentationTypical", crowded=False)
    segmentation(folder, "SegmentationCrowded", crowded=True)
    fbank(folder)
    embedding(folder)
    plda(folder)


if __name__ == "__main__":
    main()
