"""Writes random-weight Cohere encoder and decoder models with the real interface for the decoding benchmark.

Usage: cohere_decoding.py OUTPUT_FOLDER
cohere_encoder.mlmodelc: "input_features" [1, 128, 3500] pooled by 8 frames and projected to 1280, so
"hidden_states" is [1, 438, 1280].
cohere_decoder_cache_external_v2.mlmodelc: a small body (an embedding of 16,384 ids and the mean encoder state, both
to 128) whose output adds the position's row to each of the 16 float16 caches [1, 8, 108, 128] and scores 16,384
logits (float16); the end token is never the best, so a window always runs its 108 positions.
vocab.json: a piece per id.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

rng = np.random.default_rng(20261220)
VOCAB = 16384
WIDTH = 128
STATES = 1280
FRAMES = 3500
ENCODER_FRAMES = 438
LAYERS = 8
CACHE = [1, 8, 108, 128]


def weights(*shape, scale=0.05):
    return (rng.standard_normal(shape) * scale).astype(np.float32)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def encoder(folder):
    nodes = [
        helper.make_node("Pad", ["input_features", "pads"], ["padded"]),
        helper.make_node("Reshape", ["padded", "grouped_shape"], ["grouped"]),
        helper.make_node("ReduceMean", ["grouped"], ["pooled"], axes=[3], keepdims=0),
        helper.make_node("Transpose", ["pooled"], ["frames"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["frames", "projection"], ["hidden_states"]),
        helper.make_node("Identity", ["feature_length"], ["length_seen"]),
    ]
    constants = [const("pads", np.array([0, 0, 0, 0, 0, ENCODER_FRAMES * 8 - FRAMES], dtype=np.int64)),
                 const("grouped_shape", np.array([1, 128, ENCODER_FRAMES, 8], dtype=np.int64)),
                 const("projection", weights(128, STATES))]
    graph = helper.make_graph(
        nodes, "cohere_encoder",
        [helper.make_tensor_value_info("input_features", TensorProto.FLOAT, [1, 128, FRAMES]),
         helper.make_tensor_value_info("feature_length", TensorProto.INT32, [1])],
        [helper.make_tensor_value_info("hidden_states", TensorProto.FLOAT, [1, ENCODER_FRAMES, STATES]),
         helper.make_tensor_value_info("length_seen", TensorProto.INT32, [1])], constants)
    save(folder, "cohere_encoder", graph, {
        "inputs": [{"name": "input_features", "dataType": "float32", "shape": [1, 128, FRAMES]},
                   {"name": "feature_length", "dataType": "int32", "shape": [1]}],
        "outputs": [{"name": "hidden_states", "dataType": "float32", "shape": [1, ENCODER_FRAMES, STATES]},
                    {"name": "length_seen", "dataType": "int32", "shape": [1]}]})


def decoder(folder):
    caches = ["k_cache_%d" % i for i in range(LAYERS)] + ["v_cache_%d" % i for i in range(LAYERS)]
    nodes = [
        helper.make_node("Cast", ["input_id"], ["id64"], to=TensorProto.INT64),
        helper.make_node("Reshape", ["id64", "one"], ["id"]),
        helper.make_node("Gather", ["embedding", "id"], ["embedded"]),
        helper.make_node("ReduceMean", ["encoder_hidden_states"], ["context"], axes=[1], keepdims=0),
        helper.make_node("MatMul", ["context", "context_projection"], ["projected"]),
        helper.make_node("Add", ["embedded", "projected"], ["sum"]),
        helper.make_node("Tanh", ["sum"], ["hidden"]),
        helper.make_node("MatMul", ["hidden", "output_projection"], ["scores"]),
        helper.make_node("Add", ["scores", "end_bias"], ["biased"]),
        helper.make_node("Cast", ["biased"], ["logits"], to=TensorProto.FLOAT16),
        # The position's row: hidden at position p of every head, nothing elsewhere.
        helper.make_node("Cast", ["position_id"], ["p64"], to=TensorProto.INT64),
        helper.make_node("Reshape", ["p64", "one"], ["p"]),
        helper.make_node("Equal", ["positions", "p"], ["at"]),
        helper.make_node("Cast", ["at"], ["at_float"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["at_float", "plane_shape"], ["plane"]),
        helper.make_node("Reshape", ["hidden", "row_shape"], ["row"]),
        helper.make_node("Mul", ["plane", "row"], ["update"]),
        helper.make_node("Cast", ["update"], ["update16"], to=TensorProto.FLOAT16),
        helper.make_node("Identity", ["cross_attention_mask"], ["cross_seen"]),
        helper.make_node("Identity", ["attention_mask"], ["self_seen"]),
    ]
    for name in caches:
        nodes.append(helper.make_node("Add", [name, "update16"], [name + "_out"]))
    bias = np.zeros((1, VOCAB), dtype=np.float32)
    bias[0, 3] = -1e4
    constants = [const("one", np.array([1], dtype=np.int64)), const("embedding", weights(VOCAB, WIDTH)),
                 const("context_projection", weights(STATES, WIDTH)),
                 const("output_projection", weights(WIDTH, VOCAB, scale=0.5)), const("end_bias", bias),
                 const("positions", np.arange(108, dtype=np.int64)),
                 const("plane_shape", np.array([1, 1, 108, 1], dtype=np.int64)),
                 const("row_shape", np.array([1, 1, 1, WIDTH], dtype=np.int64))]
    f16 = TensorProto.FLOAT16
    inputs = [("input_id", TensorProto.INT32, "int32", [1, 1]), ("position_id", TensorProto.INT32, "int32", [1, 1]),
              ("encoder_hidden_states", TensorProto.FLOAT, "float32", [1, ENCODER_FRAMES, STATES]),
              ("cross_attention_mask", f16, "float16", [1, 1, 1, ENCODER_FRAMES]),
              ("attention_mask", f16, "float16", [1, 1, 1, 108])]
    inputs += [(name, f16, "float16", CACHE) for name in caches]
    outputs = [("logits", f16, "float16", [1, VOCAB])] + [(name + "_out", f16, "float16", CACHE) for name in caches]
    outputs += [("cross_seen", f16, "float16", [1, 1, 1, ENCODER_FRAMES]), ("self_seen", f16, "float16", [1, 1, 1, 108])]
    graph = helper.make_graph(nodes, "cohere_decoder",
                              [helper.make_tensor_value_info(n, t, s) for n, t, _, s in inputs],
                              [helper.make_tensor_value_info(n, t, s) for n, t, _, s in outputs], constants)
    save(folder, "cohere_decoder_cache_external_v2", graph, {
        "inputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in inputs],
        "outputs": [{"name": n, "dataType": d, "shape": s} for n, _, d, s in outputs]})


def main():
    folder = sys.argv[1]
    encoder(folder)
    decoder(folder)
    with open(os.path.join(folder, "vocab.json"), "w") as out:
        json.dump({str(i): "\u2581w%d" % i for i in range(5, VOCAB)}, out)


if __name__ == "__main__":
    main()
