"""Writes random-weight PocketTTS models of the real interface for bench/pockettts_steps.cpp.

pockettts_steps.py OUT LAYERS writes into OUT: "cond_prefill", "flowlm_step" (the GPU conversions' combined
[2, 1, 512, 16, 64] caches and their output names), "flow_decoder_fused", "mimi_decoder" (1920 samples a frame, one
state carried) and the stateful "pocket_state" with "prefill" and "generate" over float16 [1, 512, 16, 64] states.
Every layer runs a 1024-wide projection (one weight shared by the layers, scaled per layer, so the files stay small)
and writes its rows into its cache at its position, as the real transformers do.
"""

import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "engine", "tts", "pocket"))

import compiled_models  # noqa: E402
from pocket_models import CACHE, STATE_SHAPE, Designed, i64  # noqa: E402

FLOAT = TensorProto.FLOAT
rng = np.random.default_rng(37107)


def weight(*shape):
    return (rng.standard_normal(shape) / np.sqrt(shape[0])).astype(np.float32)


def project(g, rows, shared, layer):
    """tanh(rows W s) for [n, 1024] rows, W shared by every layer."""
    scaled = g.node("Mul", [g.node("MatMul", [rows, shared]), g.const(np.array(1.0 + 0.01 * layer, np.float32))])
    return g.node("Tanh", [scaled])


def end_of_speech(g, random_logit, position, end_at):
    """The random logit, or with `end_at` the end of speech once the position reaches it (10 from there, -10 before;
    the random logit is still computed, at no weight)."""
    if end_at is None:
        return random_logit
    reached = g.node("GreaterOrEqual", [position, g.const(np.array([float(end_at)], np.float32))])
    designed = g.node("Where", [reached, g.const(np.array([10.0], np.float32)), g.const(np.array([-10.0], np.float32))])
    return g.node("Add", [g.node("Mul", [random_logit, g.const(np.array(0.0, np.float32))]), designed])


def classic_transformer(folder, name, layers, flow, end_at=None):
    g = Designed()
    shared = g.const(weight(1024, 1024))
    if flow:
        g.input("sequence", [1, 1, 32])
        g.input("bos_emb", [32])
    else:
        g.input("conditioning", [1, 256, 1024])
        g.input("valid_len", [1])
    for layer in range(layers):
        g.input("cache%d" % layer, CACHE)
        g.input("position%d" % layer, [1])
    if flow:
        sequence = g.node("Reshape", ["sequence", g.const(i64([1, 32]))])
        sequence = g.node("Where", [g.node("IsNaN", [sequence]), g.node("Reshape", ["bos_emb", g.const(i64([1, 32]))]),
                                    sequence])
        rows = g.node("MatMul", [sequence, g.const(weight(32, 1024))])
    else:
        conditioning = g.node("Reshape", ["conditioning", g.const(i64([256, 1024]))])
        rows = g.node("Slice", [conditioning, g.const(i64([0])), g.node("Cast", ["valid_len"], to=TensorProto.INT64),
                                g.const(i64([0]))])
    count = g.node("Cast", [g.node("Shape", [rows], start=0, end=1)], to=FLOAT)
    for layer in range(layers):
        rows = project(g, rows, shared, layer)
        start = g.node("Cast", ["position%d" % layer], to=TensorProto.INT64)
        cache = g.scatter_rows(g.scatter_rows("cache%d" % layer, 0, start, rows), 1, start, rows)
        g.result(cache, "new_cache_%d_internal_tensor_assign_2" % (2 * layer + 1), CACHE)
        g.result(g.node("Add", ["position%d" % layer, count]), "var_%d" % (8 * (layer + 1)), [1])
    if flow:
        g.result(g.node("Reshape", [rows, g.const(i64([1, 1, 1024]))]), "input_91", [1, 1, 1024])
        eos = end_of_speech(g, g.node("MatMul", [rows, g.const(weight(1024, 1))]), "position0", end_at)
        g.result(g.node("Reshape", [eos, g.const(i64([1, 1, 1]))]), "logit_7", [1, 1, 1])
    g.save(folder, name)


def flow_decoder(folder):
    g = Designed()
    g.input("transformer_out", [1, 1024])
    g.input("latent_init", [1, 32])
    latent = g.node("Tanh", [g.node("MatMul", ["transformer_out", g.const(weight(1024, 32))])])
    g.result(g.node("Add", [latent, "latent_init"]), "latent_final", [1, 32])
    g.save(folder, "flow_decoder_fused")


def mimi_decoder(folder):
    g = Designed()
    g.input("latent", [1, 32])
    g.input("upsample_partial", [1, 512, 16])
    hidden = g.node("Tanh", [g.node("MatMul", ["latent", g.const(weight(32, 1024))])])
    carried = g.node("ReduceMean", ["upsample_partial"], axes=[1, 2], keepdims=0)  # [1]
    audio = g.node("Add", [g.node("MatMul", [hidden, g.const(weight(1024, 1920))]), carried])
    g.result(g.node("Reshape", [audio, g.const(i64([1, 1, 1920]))]), "audio_frame", [1, 1, 1920])
    partial = g.node("Reshape", [g.node("Slice", [audio, g.const(i64([0])), g.const(i64([16])), g.const(i64([1]))]),
                                 g.const(i64([1, 1, 16]))])
    g.result(g.node("Expand", [partial, g.const(i64([1, 512, 16]))]), "var_9", [1, 512, 16])
    g.save(folder, "mimi_decoder")


def state_function(layers, function, end_at=None):
    g = Designed()
    shared = g.const(weight(1024, 1024))
    rows_shape = g.const(i64([512, 1024]))
    state_shape = g.const(i64(STATE_SHAPE))
    position = g.node("Cast", ["position"], to=TensorProto.INT64)
    if function == "prefill":
        g.input("conditioning", [1, 256, 1024])
        g.input("valid_len", [1])
        g.input("position", [1])
        conditioning = g.node("Reshape", ["conditioning", g.const(i64([256, 1024]))])
        rows = g.node("Slice", [conditioning, g.const(i64([0])), g.node("Cast", ["valid_len"], to=TensorProto.INT64),
                                g.const(i64([0]))])
    else:
        g.input("sequence", [1, 1, 32])
        g.input("latent_init", [1, 32])
        g.input("position", [1])
        rows = g.node("MatMul", [g.node("Reshape", ["sequence", g.const(i64([1, 32]))]), g.const(weight(32, 1024))])
    count = g.node("Shape", [rows], start=0, end=1)
    index = g.node("Range", [g.node("Squeeze", [position, g.const(i64([0]))]),
                             g.node("Squeeze", [g.node("Add", [position, count]), g.const(i64([0]))]),
                             g.const(np.array(1, dtype=np.int64))])
    index = g.node("Unsqueeze", [index, g.const(i64([1]))])
    for layer in range(layers):
        rows = project(g, rows, shared, layer)
        half = g.node("Cast", [rows], to=TensorProto.FLOAT16)
        for name in ("k_cache%d" % layer, "v_cache%d" % layer):
            written = g.node("ScatterND", [g.node("Reshape", [name, rows_shape]), index, half])
            g.output(g.node("Reshape", [written, state_shape]), "new_" + name)
    if function == "prefill":
        g.result(g.node("Add", ["position", g.node("Cast", [count], to=FLOAT)]), "new_position", [1])
    else:
        latent = g.node("Add", [g.node("Tanh", [g.node("MatMul", [rows, g.const(weight(1024, 32))])]), "latent_init"])
        g.result(latent, "latent_final", [1, 32])
        eos = end_of_speech(g, g.node("MatMul", [rows, g.const(weight(1024, 1))]), "position", end_at)
        g.result(g.node("Reshape", [eos, g.const(i64([1, 1]))]), "is_eos", [1, 1])
    state_inputs, state_outputs, states = [], [], []
    for layer in range(layers):
        for name in ("k_cache%d" % layer, "v_cache%d" % layer):
            state_inputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT16, STATE_SHAPE))
            state_outputs.append(helper.make_tensor_value_info("new_" + name, TensorProto.FLOAT16, STATE_SHAPE))
            states.append({"name": name, "output": "new_" + name, "dataType": "float16", "shape": STATE_SHAPE})
    graph = helper.make_graph(g.nodes, function, g.inputs + state_inputs, g.outputs + state_outputs, g.constants)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", compiled_models.OPSET)],
                              producer_name="lumora-bench")
    onnx.checker.check_model(model)
    return model, g.description, states


def state_model(folder, layers, end_at=None):
    path = os.path.join(folder, "pocket_state.mlmodelc")
    os.makedirs(path, exist_ok=True)
    functions = {}
    for function in ("prefill", "generate"):
        model, described, states = state_function(layers, function, end_at)
        onnx.save(model, os.path.join(path, function + ".onnx"))
        functions[function] = dict(described, model=function + ".onnx")
    with open(os.path.join(path, "coremldata.bin"), "w") as stream:
        json.dump({"functions": functions, "states": states}, stream, indent=1)


if __name__ == "__main__":
    out, layers = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    classic_transformer(out, "cond_prefill", layers, False)
    classic_transformer(out, "flowlm_step", layers, True)
    flow_decoder(out)
    mimi_decoder(out)
    state_model(out, layers)
