"""Writes the designed decoder and joint models of the token-and-duration decoder tests, and their vocabularies.

Usage: make_tdt_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with "coremldata.bin" (the JSON description) and "model.onnx";
OUTPUT_FOLDER/vocab_v3.json and vocab_v2.json are vocabulary files (objects from id to piece).

The weights are designed, not learned. An encoder frame (1024 values) carries, in its first SLOTS values, the weights
of the candidate tokens it spells; then the one-hot index of a token's duration (5 values), the one-hot index of a
blank's duration (5 values), and a value added to the probability. The decoder's projection is the one-hot slot of
the token it was fed, and each step adds target_length (1) to every hidden value and 1 to every cell value, so the
state counts the steps. The joint emits the frame's best token unless the projection already holds it, else blank.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
HIDDEN = 1024
PROJECTION = 640
LAYERS = 2
TOP_K = 8

# Slot -> real token id. Slot 0 is the version-3 blank, slot 1 the version-2 blank.
CANDIDATES = [8192, 1024, 7883, 7952, 7948, 100, 101, 102, 103, 104, 105, 3000, 3001, 3100, 506, 1502, 200, 3200, 201,
              300, 301, 302, 303, 304]
SLOTS = len(CANDIDATES)

V3_PIECES = {1024: "▁it", 7883: ".", 7952: ",", 7948: "?", 100: "▁hello", 101: "▁world", 102: "▁the", 103: "▁cat",
             104: "s", 105: "▁café", 3000: "▁при", 3001: "вет", 3100: "▁Ωμέγα", 506: "▁und", 1502: "▁der",
             200: "▁bonjour", 3200: "▁", 201: "▁ok", 300: "▁sat", 301: "▁on", 302: "▁mat", 303: "▁a", 304: "▁dog"}
V2_PIECES = {k: v for k, v in V3_PIECES.items() if k < 1024}


def save(folder, name, graph, description):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="lumora-tests")
    onnx.checker.check_model(model)
    path = os.path.join(folder, name + ".mlmodelc")
    os.makedirs(path, exist_ok=True)
    onnx.save(model, os.path.join(path, "model.onnx"))
    with open(os.path.join(path, "coremldata.bin"), "w") as out:
        json.dump(description, out, indent=1)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def decoder(folder, name, projection_shape):
    nodes = [
        helper.make_node("Equal", ["targets", "candidates"], ["hit"]),
        helper.make_node("Cast", ["hit"], ["onehot"], to=TensorProto.FLOAT),
        helper.make_node("Pad", ["onehot", "pads"], ["padded"]),
        helper.make_node("Reshape", ["padded", "projection_shape"], ["decoder"]),
        helper.make_node("Cast", ["target_length"], ["length"], to=TensorProto.FLOAT),
        helper.make_node("Add", ["h_in", "length"], ["h_out"]),
        helper.make_node("Add", ["c_in", "one"], ["c_out"]),
    ]
    state = [LAYERS, 1, PROJECTION]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("h_in", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("c_in", TensorProto.FLOAT, state)],
        [helper.make_tensor_value_info("decoder", TensorProto.FLOAT, projection_shape),
         helper.make_tensor_value_info("h_out", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("c_out", TensorProto.FLOAT, state)],
        [const("candidates", np.array(CANDIDATES, dtype=np.int32)),
         const("pads", np.array([0, 0, 0, PROJECTION - SLOTS], dtype=np.int64)),
         const("projection_shape", np.array(projection_shape, dtype=np.int64)),
         const("one", np.array([1.0], dtype=np.float32))])
    feature = lambda n, t, s: {"name": n, "dataType": t, "shape": s}
    save(folder, name, graph, {
        "inputs": [feature("targets", "int32", [1, 1]), feature("target_length", "int32", [1]),
                   feature("h_in", "float32", state), feature("c_in", "float32", state)],
        "outputs": [feature("decoder", "float32", projection_shape), feature("h_out", "float32", state),
                    feature("c_out", "float32", state)]})


def joint(folder, name, blank_slot, masked_slot, top_k):
    """top_k: None, "pair", "idsOnly", "mismatch" or "halfLogits"."""
    bias = np.full(SLOTS, -10.0, dtype=np.float32)
    bias[blank_slot] = 0.0
    if masked_slot is not None:
        bias[masked_slot] = -1.0e4
    slice_node = lambda source, start, end, out: [
        helper.make_node("Slice", [source, out + "_start", out + "_end"], [out])]
    initializers = [const("bias", bias), const("twenty", np.array([20.0], dtype=np.float32)),
                    const("two", np.array([2.0], dtype=np.float32)), const("one", np.array([1.0], dtype=np.float32)),
                    const("flat_encoder", np.array([HIDDEN], dtype=np.int64)),
                    const("flat_decoder", np.array([PROJECTION], dtype=np.int64)),
                    const("candidates", np.array(CANDIDATES, dtype=np.int32)),
                    const("blank_slot", np.array(blank_slot, dtype=np.int64)),
                    const("scalar_shape", np.array([1, 1, 1], dtype=np.int64)),
                    const("k", np.array([TOP_K], dtype=np.int64))]
    nodes = [helper.make_node("Reshape", ["encoder_step", "flat_encoder"], ["e"]),
             helper.make_node("Reshape", ["decoder_step", "flat_decoder"], ["p"])]
    for out, source, start, end in (("e_tok", "e", 0, SLOTS), ("p_tok", "p", 0, SLOTS),
                                    ("e_dur_token", "e", SLOTS, SLOTS + 5), ("e_dur_blank", "e", SLOTS + 5, SLOTS + 10),
                                    ("e_prob", "e", SLOTS + 10, SLOTS + 11)):
        nodes += slice_node(source, start, end, out)
        initializers += [const(out + "_start", np.array([start], dtype=np.int64)),
                         const(out + "_end", np.array([end], dtype=np.int64))]
    nodes += [
        # logits = 20 e (1 - 2 p) + bias
        helper.make_node("Mul", ["p_tok", "two"], ["p2"]),
        helper.make_node("Sub", ["one", "p2"], ["fresh"]),
        helper.make_node("Mul", ["e_tok", "fresh"], ["ef"]),
        helper.make_node("Mul", ["ef", "twenty"], ["ef20"]),
        helper.make_node("Add", ["ef20", "bias"], ["logits"]),
        helper.make_node("ArgMax", ["logits"], ["slot"], axis=0, keepdims=0),
        helper.make_node("Gather", ["candidates", "slot"], ["token"], axis=0),
        helper.make_node("Reshape", ["token", "scalar_shape"], ["token_id"]),
        helper.make_node("Softmax", ["logits"], ["probabilities"], axis=0),
        helper.make_node("ReduceMax", ["probabilities"], ["best"], keepdims=1),
        helper.make_node("Add", ["best", "e_prob"], ["prob"]),
        helper.make_node("Reshape", ["prob", "scalar_shape"], ["token_prob"]),
        helper.make_node("Equal", ["slot", "blank_slot"], ["is_blank"]),
        helper.make_node("ArgMax", ["e_dur_token"], ["token_duration"], axis=0, keepdims=0),
        helper.make_node("ArgMax", ["e_dur_blank"], ["blank_duration"], axis=0, keepdims=0),
        helper.make_node("Where", ["is_blank", "blank_duration", "token_duration"], ["duration64"]),
        helper.make_node("Cast", ["duration64"], ["duration32"], to=TensorProto.INT32),
        helper.make_node("Reshape", ["duration32", "scalar_shape"], ["duration"]),
    ]
    scalar = [1, 1, 1]
    outputs = [helper.make_tensor_value_info("token_id", TensorProto.INT32, scalar),
               helper.make_tensor_value_info("token_prob", TensorProto.FLOAT, scalar),
               helper.make_tensor_value_info("duration", TensorProto.INT32, scalar)]
    feature = lambda n, t, s: {"name": n, "dataType": t, "shape": s}
    described = [feature("token_id", "int32", scalar), feature("token_prob", "float32", scalar),
                 feature("duration", "int32", scalar)]
    if top_k is not None:
        nodes += [helper.make_node("TopK", ["logits", "k"], ["top_values", "top_slots"], axis=0),
                  helper.make_node("Gather", ["candidates", "top_slots"], ["top_k_ids"], axis=0)]
        outputs.append(helper.make_tensor_value_info("top_k_ids", TensorProto.INT32, [TOP_K]))
        described.append(feature("top_k_ids", "int32", [TOP_K]))
        if top_k == "pair":
            nodes.append(helper.make_node("Identity", ["top_values"], ["top_k_logits"]))
            outputs.append(helper.make_tensor_value_info("top_k_logits", TensorProto.FLOAT, [TOP_K]))
            described.append(feature("top_k_logits", "float32", [TOP_K]))
        elif top_k == "mismatch":
            nodes += slice_node("top_values", 0, 4, "top_k_logits")
            initializers += [const("top_k_logits_start", np.array([0], dtype=np.int64)),
                             const("top_k_logits_end", np.array([4], dtype=np.int64))]
            outputs.append(helper.make_tensor_value_info("top_k_logits", TensorProto.FLOAT, [4]))
            described.append(feature("top_k_logits", "float32", [4]))
        elif top_k == "halfLogits":
            nodes.append(helper.make_node("Cast", ["top_values"], ["top_k_logits"], to=TensorProto.FLOAT16))
            outputs.append(helper.make_tensor_value_info("top_k_logits", TensorProto.FLOAT16, [TOP_K]))
            described.append(feature("top_k_logits", "float16", [TOP_K]))
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("encoder_step", TensorProto.FLOAT, [1, HIDDEN, 1]),
         helper.make_tensor_value_info("decoder_step", TensorProto.FLOAT, [1, PROJECTION, 1])],
        outputs, initializers)
    save(folder, name, graph, {
        "inputs": [feature("encoder_step", "float32", [1, HIDDEN, 1]),
                   feature("decoder_step", "float32", [1, PROJECTION, 1])],
        "outputs": described})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    decoder(folder, "Decoder", [1, 1, PROJECTION])
    decoder(folder, "DecoderColumn", [1, PROJECTION, 1])
    joint(folder, "JointV3", blank_slot=0, masked_slot=None, top_k="pair")
    joint(folder, "JointV2", blank_slot=1, masked_slot=0, top_k=None)
    joint(folder, "JointIdsOnly", blank_slot=0, masked_slot=None, top_k="idsOnly")
    joint(folder, "JointLengthMismatch", blank_slot=0, masked_slot=None, top_k="mismatch")
    joint(folder, "JointHalfLogits", blank_slot=0, masked_slot=None, top_k="halfLogits")
    for name, pieces in (("vocab_v3.json", V3_PIECES), ("vocab_v2.json", V2_PIECES)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            json.dump({str(k): v for k, v in pieces.items()}, out, ensure_ascii=False)
    with open(os.path.join(folder, "candidates.json"), "w") as out:
        json.dump({"candidates": CANDIDATES, "hidden": HIDDEN, "topK": TOP_K}, out)


if __name__ == "__main__":
    main()
