"""Writes a PocketTTS language pack, or the voice-cloning encoder, as designed models whose descriptions carry the
names and shapes the key discovery reads.

pocket_models.py OUT pack LAYERS gpu|ane   writes OUT/<compiled models> and OUT/constants_bin/
pocket_models.py OUT encoder                writes OUT/mimi_encoderv2.mlmodelc, a placeholder of one input
pocket_models.py OUT mimi_encoder [VARIANT] writes OUT/mimi_encoderv2.mlmodelc, the designed voice-cloning encoder
pocket_models.py OUT state LAYERS [VARIANT]  writes OUT/pocket_state.mlmodelc alone
pocket_models.py OUT cond_step LAYERS gpu|ane writes OUT/cond_step.mlmodelc, the one-row conditioning model
pocket_models.py OUT mimi [float16]          writes OUT/mimi_decoder.mlmodelc, its audio float32 or float16

The transformers and decoders are designed, not trained: see transformer(), flow_decoder() and mimi_decoder().

The stateful "pocket_state" model has the functions "prefill" and "generate" over float16 "k_cache<i>" and
"v_cache<i>" states of [1, 512, 16, 64]. "prefill" writes conditioning row r (r < "valid_len") at position + r: the
keys of layer i hold the row's values + 1 + i, the values their negation, so a row the model should have left alone
shows. "generate" writes its step at its position (the sequence's 32 values, then zeros, and a marker -1000 in the
last value) and returns the keys of layer 0 at position - 3 (plus "latent_init") with an end-of-speech logit of 10
when that row is one it wrote itself, -10 otherwise: the last three conditioned rows come back, then the end.
Variants: "no_new_position", "float32_state", "float64_latent", "short_latent".

The GPU conversions name their outputs as a converter would: caches "new_cache_<2i+1>_..." and positions "var_<8(i+1)>",
listed out of layer order, so that only the numeric sort puts them right. The Neural Engine conversions use the fixed
names. Both flow-LM step precisions are written, so a download must remove the one not in use.
"""

import json
import os
import struct
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compiled_models  # noqa: E402
import onnx  # noqa: E402
import pocket_voices  # noqa: E402
import sentencepiece_models  # noqa: E402

CACHE = [2, 1, 512, 16, 64]
HALF_CACHE = [1, 512, 16, 64]  # keys or values alone
FLOAT = TensorProto.FLOAT
STATE_SHAPE = [1, 512, 16, 64]
# A flow step reads the row this many positions back; the rows a step writes carry the marker in their last value.
GENERATE_DELAY = 3
GENERATED_MARKER = -1000.0
# The Mimi decoder's tone: 101 Hz per unit of the latent's first value, its phase (in turns) carried in this state.
TONE_HZ_PER_UNIT = 101.0
PHASE_STATE = "attn0_offset"

# Mimi state inputs and their shapes; several share a shape, so outputs are handed out by trailing number.
MIMI_STATES = [
    ("upsample_partial", [1, 512, 16]),
    ("attn0_cache", [2, 1, 8, 250, 64]),
    ("attn0_offset", [1]),
    ("attn1_cache", [2, 1, 8, 250, 64]),
    ("attn1_offset", [1]),
    ("conv0_prev", [1, 32, 6]),
    ("conv0_first", [1]),
    ("convtr0_partial", [1, 512, 4]),
    ("res0_conv0_prev", [1, 256, 2]),
    ("res0_conv0_first", [1]),
    ("res0_conv1_prev", [1, 128, 0]),
    ("res0_conv1_first", [1]),
    ("convtr1_partial", [1, 256, 4]),
    ("res1_conv0_prev", [1, 256, 2]),
    ("res1_conv0_first", [1]),
    ("res1_conv1_prev", [1, 128, 0]),
    ("res1_conv1_first", [1]),
    ("convtr2_partial", [1, 128, 4]),
    ("res2_conv0_prev", [1, 256, 2]),
    ("res2_conv0_first", [1]),
    ("res2_conv1_prev", [1, 128, 0]),
    ("res2_conv1_first", [1]),
    ("conv_final_prev", [1, 64, 6]),
    ("conv_final_first", [1]),
]


def feature(name, shape):
    return {"name": name, "dataType": "float32", "shape": shape}


class Graph:
    """Inputs passed through to outputs, and outputs of zeros, with the description that lists them."""

    def __init__(self):
        self.nodes, self.inputs, self.outputs, self.initializers = [], [], [], []
        self.description = {"inputs": [], "outputs": []}

    def input(self, name, shape):
        self.inputs.append(helper.make_tensor_value_info(name, FLOAT, shape))
        self.description["inputs"].append(feature(name, shape))

    def output(self, name, shape, source=None):
        if source is None:
            shape_name = name + "_shape"
            self.initializers.append(helper.make_tensor(shape_name, TensorProto.INT64, [len(shape)], shape))
            self.nodes.append(helper.make_node("ConstantOfShape", [shape_name], [name]))
        else:
            self.nodes.append(helper.make_node("Identity", [source], [name]))
        self.outputs.append(helper.make_tensor_value_info(name, FLOAT, shape))
        self.description["outputs"].append(feature(name, shape))

    def save(self, folder, name):
        graph = helper.make_graph(self.nodes, name, self.inputs, self.outputs, self.initializers)
        compiled_models.save(folder, name, graph, self.description)


def i64(values):
    return np.array(values, dtype=np.int64)


class Designed(compiled_models.Graph):
    """A designed graph with its value infos and description, saved as one compiled model."""

    def __init__(self):
        super().__init__()
        self.inputs, self.outputs = [], []
        self.description = {"inputs": [], "outputs": []}

    def input(self, name, shape, data_type="float32", shape_range=None):
        onnx_type = {"float32": FLOAT, "float16": TensorProto.FLOAT16}[data_type]
        self.inputs.append(helper.make_tensor_value_info(name, onnx_type, shape))
        self.description["inputs"].append(compiled_models.feature(name, data_type, shape, shape_range))

    def result(self, value, name, shape, data_type="float32"):
        onnx_type = {"float32": FLOAT, "float16": TensorProto.FLOAT16, "float64": TensorProto.DOUBLE}[data_type]
        self.output(value, name)
        self.outputs.append(helper.make_tensor_value_info(name, onnx_type, shape))
        self.description["outputs"].append({"name": name, "dataType": data_type, "shape": shape})

    def save(self, folder, name):
        graph = helper.make_graph(self.nodes, name, self.inputs, self.outputs, self.constants)
        compiled_models.save(folder, name, graph, self.description)

    def scatter_rows(self, cache, half, start, rows):
        """cache with `rows` ([n, 1024]) written from position `start` ([1] int64) of half 0 (keys) or 1 (values)
        of a combined [2, 1, 512, 16, 64] cache, or of a split [1, 512, 16, 64] one when half is None."""
        count = self.node("Shape", [rows], start=0, end=1)
        index = self.node("Range", [self.node("Squeeze", [start, self.const(i64([0]))]),
                                    self.node("Squeeze", [self.node("Add", [start, count]), self.const(i64([0]))]),
                                    self.const(np.array(1, dtype=np.int64))])
        index = self.node("Unsqueeze", [index, self.const(i64([1]))])  # [n, 1]
        if half is None:
            flat = self.node("Reshape", [cache, self.const(i64([512, 1024]))])
            written = self.node("ScatterND", [flat, index, rows])
            return self.node("Reshape", [written, self.const(i64(HALF_CACHE))])
        halves = self.node("Expand", [self.const(i64([[half]])), self.node("Shape", [index])])
        flat = self.node("Reshape", [cache, self.const(i64([2, 512, 1024]))])
        written = self.node("ScatterND", [flat, self.node("Concat", [halves, index], axis=1), rows])
        return self.node("Reshape", [written, self.const(i64(CACHE))])

    def keys_of_layer0(self, combined):
        """Layer 0's keys as [512, 1024]."""
        if combined:
            keys = self.node("Gather", ["cache0", self.const(np.array(0, dtype=np.int64))], axis=0)
            return self.node("Reshape", [keys, self.const(i64([512, 1024]))])
        return self.node("Reshape", ["k_cache0", self.const(i64([512, 1024]))])


def transformer(folder, name, layers, role, fixed_names):
    """role "prefill": conditioning rows (up to 256, "valid_len" of them) written at each layer's position as keys
    row + 1 + layer and values their negation; "step": the same for one row; "flow": the step writes its sequence
    (NaN replaced by "bos_emb", or by zeros when there is none) then zeros and the marker -1000, and returns the keys
    of layer 0 at position - 3 as "transformer_out", with an end-of-speech logit of 10 when that row is one a step
    wrote, -10 otherwise. Every position advances by the rows written."""
    g = Designed()
    combined = not fixed_names
    if role == "flow":
        g.input("sequence", [1, 1, 32])
        if combined:
            g.input("bos_emb", [32])
    elif role == "prefill":
        g.input("conditioning", [1, 256, 1024])
        g.input("valid_len", [1])
    else:
        g.input("conditioning", [1, 1, 1024])
    for layer in range(layers):
        if fixed_names:
            g.input("k_cache%d" % layer, HALF_CACHE)
            g.input("v_cache%d" % layer, HALF_CACHE)
        else:
            g.input("cache%d" % layer, CACHE)
        g.input("position%d" % layer, [1])
    if role == "flow":
        sequence = g.node("Reshape", ["sequence", g.const(i64([1, 32]))])
        fill = g.node("Reshape", ["bos_emb", g.const(i64([1, 32]))]) if combined else g.const(np.zeros((1, 32), np.float32))
        sequence = g.node("Where", [g.node("IsNaN", [sequence]), fill, sequence])
        rows = g.node("Concat", [sequence, g.const(np.zeros((1, 991), np.float32)),
                                 g.const(np.array([[GENERATED_MARKER]], np.float32))], axis=1)
        read = g.node("Max", [g.node("Sub", [g.node("Cast", ["position0"], to=TensorProto.INT64), g.const(i64([GENERATE_DELAY]))]),
                              g.const(i64([0]))])
        row = g.node("Gather", [g.keys_of_layer0(combined), read], axis=0)  # [1, 1024]
        marker = g.node("Slice", [row, g.const(i64([1023])), g.const(i64([1024])), g.const(i64([1]))])
        logit = g.node("Where", [g.node("Less", [marker, g.const(np.array(GENERATED_MARKER / 2, np.float32))]),
                                 g.const(np.array([[10.0]], np.float32)), g.const(np.array([[-10.0]], np.float32))])
        transformer_out = g.node("Reshape", [row, g.const(i64([1, 1, 1024]))])
        eos = g.node("Reshape", [logit, g.const(i64([1, 1, 1]))])
    elif role == "prefill":
        conditioning = g.node("Reshape", ["conditioning", g.const(i64([256, 1024]))])
        rows = g.node("Slice", [conditioning, g.const(i64([0])), g.node("Cast", ["valid_len"], to=TensorProto.INT64),
                                g.const(i64([0]))])
    else:
        rows = g.node("Reshape", ["conditioning", g.const(i64([1, 1024]))])
    count = g.node("Cast", [g.node("Shape", [rows], start=0, end=1)], to=FLOAT)
    # Odd layers first, then even ones, so that listing order is not layer order.
    for layer in list(range(1, layers, 2)) + list(range(0, layers, 2)):
        start = g.node("Cast", ["position%d" % layer], to=TensorProto.INT64)
        if role == "flow":
            keys = values = rows
        else:
            keys = g.node("Add", [rows, g.const(np.array(1.0 + layer, np.float32))])
            values = g.node("Neg", [keys])
        new_position = g.node("Add", ["position%d" % layer, count])
        if fixed_names:
            g.result(g.scatter_rows("k_cache%d" % layer, None, start, keys), "new_k_cache%d" % layer, HALF_CACHE)
            g.result(g.scatter_rows("v_cache%d" % layer, None, start, values), "new_v_cache%d" % layer, HALF_CACHE)
            g.result(new_position, "new_position%d" % layer, [1])
        else:
            cache = g.scatter_rows(g.scatter_rows("cache%d" % layer, 0, start, keys), 1, start, values)
            g.result(cache, "new_cache_%d_internal_tensor_assign_2" % (2 * layer + 1), CACHE)
            g.result(new_position, "var_%d" % (8 * (layer + 1)), [1])
    if role == "flow":
        g.result(transformer_out, "transformer_out" if fixed_names else "input_91", [1, 1, 1024])
        g.result(eos, "is_eos" if fixed_names else "logit_7", [1, 1, 1])
    g.save(folder, name)


def mimi_decoder(folder, audio_type="float32"):
    """One frame of 1920 samples of 0.5 sin(2 pi (phase + f t)) at 24 kHz, f = 101 Hz x latent[0]; the phase comes in
    as the "attn0_offset" state and goes out advanced by the frame, so a frame continues the last one only when the
    state is handed over. Every other state passes through."""
    g = Designed()
    g.input("latent", [1, 32])
    for name, shape in MIMI_STATES:
        g.input(name, shape)
    frequency = g.node("Mul", [g.node("Slice", ["latent", g.const(i64([0])), g.const(i64([1])), g.const(i64([1]))]),
                               g.const(np.array(TONE_HZ_PER_UNIT, np.float32))])  # [1, 1]
    times = g.const((np.arange(1920, dtype=np.float64) / 24000).astype(np.float32).reshape(1, 1920))
    turns = g.node("Add", [PHASE_STATE, g.node("Mul", [frequency, times])])
    audio = g.node("Mul", [g.node("Sin", [g.node("Mul", [turns, g.const(np.array(2 * np.pi, np.float32))])]),
                           g.const(np.array(0.5, np.float32))])
    audio = g.node("Reshape", [audio, g.const(i64([1, 1, 1920]))])
    if audio_type == "float16":
        audio = g.node("Cast", [audio], to=TensorProto.FLOAT16)
    advanced = g.node("Add", [PHASE_STATE, g.node("Mul", [g.node("Reshape", [frequency, g.const(i64([1]))]),
                                                           g.const(np.array(1920 / 24000, np.float32))])])
    next_phase = g.node("Mod", [advanced, g.const(np.array([1.0], np.float32))], fmod=1)
    # Output numbers rise in state order but are listed backwards, and digit counts differ (var_9, var_10...).
    numbered = [("var_%d" % (9 + index), name, shape) for index, (name, shape) in enumerate(MIMI_STATES)]
    for output, name, shape in reversed(numbered):
        g.result(next_phase if name == PHASE_STATE else g.node("Identity", [name]), output, shape)
    g.result(audio, "audio_frame", [1, 1, 1920], audio_type)
    g.save(folder, "mimi_decoder")


def mimi_encoder(folder, variant=None):
    """"audio" [1, 1, 240000] to "conditioning" [1, 125, 1024]: value k of frame f is the mean square of the 80 ms
    slice f times (k + 1) / 1024, so a prompt shows both which slice and which value it came from. Variants:
    "float16" and "float64" outputs, "frames<N>" keeping the first N frames, "rank2" dropping the batch dimension."""
    g = Designed()
    g.input("audio", [1, 1, 240000])
    slices = g.node("Reshape", ["audio", g.const(i64([125, 1920]))])
    energy = g.node("ReduceMean", [g.node("Mul", [slices, slices])], axes=[1], keepdims=1)  # [125, 1]
    ramp = g.const((np.arange(1, 1025, dtype=np.float64) / 1024).astype(np.float32).reshape(1, 1024))
    frames = g.node("Mul", [energy, ramp])  # [125, 1024]
    count = 125
    if variant and variant.startswith("frames"):
        count = int(variant[len("frames"):])
        frames = g.node("Slice", [frames, g.const(i64([0])), g.const(i64([count])), g.const(i64([0]))])
    shape = [count, 1024] if variant == "rank2" else [1, count, 1024]
    frames = g.node("Reshape", [frames, g.const(i64(shape))])
    data_type = variant if variant in ("float16", "float64") else "float32"
    if data_type != "float32":
        frames = g.node("Cast", [frames], to={"float16": TensorProto.FLOAT16, "float64": TensorProto.DOUBLE}[data_type])
    g.result(frames, "conditioning", shape, data_type)
    g.save(folder, "mimi_encoderv2")


def flow_decoder(folder):
    """latent_final = the first 32 values of transformer_out + latent_init."""
    g = Designed()
    g.input("transformer_out", [1, 1024])
    g.input("latent_init", [1, 32])
    head = g.node("Slice", ["transformer_out", g.const(i64([0])), g.const(i64([32])), g.const(i64([1]))])
    g.result(g.node("Add", [head, "latent_init"]), "latent_final", [1, 32])
    g.save(folder, "flow_decoder_fused")


def state_function(layers, function, variant):
    state_type = TensorProto.FLOAT if variant == "float32_state" else TensorProto.FLOAT16
    g = compiled_models.Graph()
    inputs, outputs = [], []
    described = {"inputs": [], "outputs": []}

    def add_input(name, shape):
        inputs.append(helper.make_tensor_value_info(name, FLOAT, shape))
        described["inputs"].append(feature(name, shape))

    def add_output(value, name, shape, data_type="float32"):
        g.output(value, name)
        outputs.append(helper.make_tensor_value_info(name, {"float32": FLOAT, "float64": TensorProto.DOUBLE}[data_type],
                                                     shape))
        described["outputs"].append({"name": name, "dataType": data_type, "shape": shape})

    rows_shape = g.const(np.array([512, 1024], dtype=np.int64))
    state_shape = g.const(np.array(STATE_SHAPE, dtype=np.int64))
    position = g.node("Cast", ["position"], to=TensorProto.INT64)
    if function == "prefill":
        add_input("conditioning", [1, 256, 1024])
        add_input("valid_len", [1])
        add_input("position", [1])
        count = g.node("Cast", ["valid_len"], to=TensorProto.INT64)
        end = g.node("Add", [position, count])
        start_scalar = g.node("Squeeze", [position, g.const(np.array([0], dtype=np.int64))])
        end_scalar = g.node("Squeeze", [end, g.const(np.array([0], dtype=np.int64))])
        indexes = g.node("Unsqueeze", [g.node("Range", [start_scalar, end_scalar, g.const(np.array(1, dtype=np.int64))]),
                                       g.const(np.array([1], dtype=np.int64))])
        conditioning = g.node("Reshape", ["conditioning", g.const(np.array([256, 1024], dtype=np.int64))])
        rows = g.node("Slice", [conditioning, g.const(np.array([0], dtype=np.int64)), count,
                                g.const(np.array([0], dtype=np.int64))])
        for layer in range(layers):
            keys = g.node("Add", [rows, g.const(np.array(1.0 + layer, dtype=np.float32))])
            values = g.node("Neg", [keys])
            for name, update in (("k_cache%d" % layer, keys), ("v_cache%d" % layer, values)):
                flat = g.node("Reshape", [name, rows_shape])
                written = g.node("ScatterND", [flat, indexes, g.node("Cast", [update], to=state_type)])
                g.output(g.node("Reshape", [written, state_shape]), "new_" + name)
        if variant == "no_new_position":
            add_output(g.node("Identity", ["valid_len"]), "rows_written", [1])
        else:
            add_output(g.node("Add", ["position", "valid_len"]), "new_position", [1])
    else:
        add_input("sequence", [1, 1, 32])
        add_input("latent_init", [1, 32])
        add_input("position", [1])
        read = g.node("Max", [g.node("Sub", [position, g.const(np.array([GENERATE_DELAY], dtype=np.int64))]),
                              g.const(np.array([0], dtype=np.int64))])
        keys0 = g.node("Cast", [g.node("Reshape", ["k_cache0", rows_shape])], to=TensorProto.FLOAT)
        row = g.node("Gather", [keys0, read], axis=0)  # [1, 1024]
        width = 16 if variant == "short_latent" else 32
        head = g.node("Slice", [row, g.const(np.array([0], dtype=np.int64)), g.const(np.array([width], dtype=np.int64)),
                                g.const(np.array([1], dtype=np.int64))])
        noise = g.node("Slice", ["latent_init", g.const(np.array([0], dtype=np.int64)),
                                 g.const(np.array([width], dtype=np.int64)), g.const(np.array([1], dtype=np.int64))])
        latent = g.node("Add", [head, noise])
        latent_type = "float32"
        if variant == "float64_latent":
            latent, latent_type = g.node("Cast", [latent], to=TensorProto.DOUBLE), "float64"
        add_output(latent, "latent_final", [1, width], latent_type)
        marker = g.node("Slice", [row, g.const(np.array([1023], dtype=np.int64)),
                                  g.const(np.array([1024], dtype=np.int64)), g.const(np.array([1], dtype=np.int64))])
        generated = g.node("Less", [marker, g.const(np.array(GENERATED_MARKER / 2, dtype=np.float32))])
        logit = g.node("Where", [generated, g.const(np.array([[10.0]], dtype=np.float32)),
                                 g.const(np.array([[-10.0]], dtype=np.float32))])
        add_output(logit, "is_eos", [1, 1])
        step_row = g.node("Concat", [g.node("Reshape", ["sequence", g.const(np.array([1, 32], dtype=np.int64))]),
                                     g.const(np.zeros((1, 991), dtype=np.float32)),
                                     g.const(np.array([[GENERATED_MARKER]], dtype=np.float32))], axis=1)
        step_row = g.node("Cast", [step_row], to=state_type)
        index = g.node("Unsqueeze", [position, g.const(np.array([0], dtype=np.int64))])  # [1, 1]
        for layer in range(layers):
            for name in ("k_cache%d" % layer, "v_cache%d" % layer):
                written = g.node("ScatterND", [g.node("Reshape", [name, rows_shape]), index, step_row])
                g.output(g.node("Reshape", [written, state_shape]), "new_" + name)
    state_inputs, state_outputs, states = [], [], []
    for layer in range(layers):
        for name in ("k_cache%d" % layer, "v_cache%d" % layer):
            state_inputs.append(helper.make_tensor_value_info(name, state_type, STATE_SHAPE))
            state_outputs.append(helper.make_tensor_value_info("new_" + name, state_type, STATE_SHAPE))
            states.append({"name": name, "output": "new_" + name,
                           "dataType": "float32" if variant == "float32_state" else "float16", "shape": STATE_SHAPE})
    graph = helper.make_graph(g.nodes, function, inputs + state_inputs, outputs + state_outputs, g.constants)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", compiled_models.OPSET)],
                              producer_name="lumora-tests")
    onnx.checker.check_model(model)
    return model, described, states


def state_model(folder, layers, variant=None):
    path = os.path.join(folder, "pocket_state.mlmodelc")
    os.makedirs(path, exist_ok=True)
    functions = {}
    for function in ("prefill", "generate"):
        model, described, states = state_function(layers, function, variant)
        onnx.save(model, os.path.join(path, function + ".onnx"))
        functions[function] = dict(described, model=function + ".onnx")
    with open(os.path.join(path, "coremldata.bin"), "w") as stream:
        json.dump({"functions": functions, "states": states}, stream, indent=1)


def small_model(folder, name):
    graph = Graph()
    graph.input("x", [1, 32])
    graph.output("y", [1, 32], "x")
    graph.save(folder, name)


def constants(folder, layers):
    data = os.path.join(folder, "constants_bin")
    os.makedirs(data, exist_ok=True)
    tokenizer = sentencepiece_models.models["characters.model"]
    rows = len(sentencepiece_models.character_pieces)
    files = {
        "tokenizer.model": tokenizer,
        "bos_emb.bin": np.arange(32, dtype="<f4").tobytes(),
        # Row r holds r in every value, so an embedding row shows its id.
        "text_embed_table.bin": np.repeat(np.arange(rows, dtype="<f4"), 1024).tobytes(),
        "bos_before_voice.bin": struct.pack("<1024f", *([0.5] * 1024)),
        "alba.safetensors": pocket_voices.safetensors(pocket_voices.voice(layers, 4)),
    }
    for name, content in files.items():
        with open(os.path.join(data, name), "wb") as stream:
            stream.write(content)


def pack(folder, layers, placement):
    if placement == "aneState":
        state_model(folder, layers)
    elif placement == "ane":
        transformer(folder, "cond_prefill_ane", layers, "prefill", True)
        transformer(folder, "flowlm_step_ane", layers, "flow", True)
    else:
        transformer(folder, "cond_prefill", layers, "prefill", False)
        transformer(folder, "flowlm_step", layers, "flow", False)
        transformer(folder, "flowlm_stepv2", layers, "flow", False)
    if placement != "aneState":
        flow_decoder(folder)
    mimi_decoder(folder)
    constants(folder, layers)


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if sys.argv[2] == "encoder":
        small_model(out, "mimi_encoderv2")
    elif sys.argv[2] == "mimi_encoder":
        mimi_encoder(out, sys.argv[3] if len(sys.argv) > 3 else None)
    elif sys.argv[2] == "mimi":
        mimi_decoder(out, sys.argv[3] if len(sys.argv) > 3 else "float32")
    elif sys.argv[2] == "cond_step":
        transformer(out, "cond_step", int(sys.argv[3]), "step", sys.argv[4] == "ane")
    elif sys.argv[2] == "state":
        state_model(out, int(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else None)
    else:
        pack(out, int(sys.argv[3]), sys.argv[4])
