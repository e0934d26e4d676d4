"""Writes a PocketTTS language pack, or the voice-cloning encoder, as designed models whose descriptions carry the
names and shapes the key discovery reads.

pocket_models.py OUT pack LAYERS gpu|ane   writes OUT/<compiled models> and OUT/constants_bin/
pocket_models.py OUT encoder                writes OUT/mimi_encoderv2.mlmodelc

The GPU conversions name their outputs as a converter would: caches "new_cache_<2i+1>_..." and positions "var_<8(i+1)>",
listed out of layer order, so that only the numeric sort puts them right. The Neural Engine conversions use the fixed
names. Both flow-LM step precisions are written, so a download must remove the one not in use.
"""

import os
import struct
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compiled_models  # noqa: E402
import pocket_voices  # noqa: E402
import sentencepiece_models  # noqa: E402

CACHE = [2, 1, 512, 16, 64]
HALF_CACHE = [1, 1, 512, 16, 64]  # keys or values alone
FLOAT = TensorProto.FLOAT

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


def transformer(folder, name, layers, flow_outputs, fixed_names):
    graph = Graph()
    graph.input("sequence", [1, 1, 32] if flow_outputs else [1, 1, 1024])
    for layer in range(layers):
        if fixed_names:
            graph.input("k_cache%d" % layer, HALF_CACHE)
            graph.input("v_cache%d" % layer, HALF_CACHE)
        else:
            graph.input("cache%d" % layer, CACHE)
        graph.input("position%d" % layer, [1])
    # Odd layers first, then even ones, so that listing order is not layer order.
    for layer in list(range(1, layers, 2)) + list(range(0, layers, 2)):
        if fixed_names:
            graph.output("new_k_cache%d" % layer, HALF_CACHE, "k_cache%d" % layer)
            graph.output("new_v_cache%d" % layer, HALF_CACHE, "v_cache%d" % layer)
            graph.output("new_position%d" % layer, [1], "position%d" % layer)
        else:
            graph.output("new_cache_%d_internal_tensor_assign_2" % (2 * layer + 1), CACHE, "cache%d" % layer)
            graph.output("var_%d" % (8 * (layer + 1)), [1], "position%d" % layer)
    if flow_outputs:
        graph.output("transformer_out" if fixed_names else "input_91", [1, 1, 1024])
        graph.output("is_eos" if fixed_names else "logit_7", [1, 1, 1])
    graph.save(folder, name)


def mimi_decoder(folder):
    graph = Graph()
    graph.input("latent", [1, 32])
    for name, shape in MIMI_STATES:
        graph.input(name, shape)
    # Output numbers rise in state order but are listed backwards, and digit counts differ (var_9, var_10...).
    numbered = [("var_%d" % (9 + index), name, shape) for index, (name, shape) in enumerate(MIMI_STATES)]
    for output, name, shape in reversed(numbered):
        graph.output(output, shape, name)
    graph.output("audio_frame", [1, 1, 1920])
    graph.save(folder, "mimi_decoder")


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
    if placement == "ane":
        transformer(folder, "cond_prefill_ane", layers, False, True)
        transformer(folder, "flowlm_step_ane", layers, True, True)
    else:
        transformer(folder, "cond_prefill", layers, False, False)
        transformer(folder, "flowlm_step", layers, True, False)
        transformer(folder, "flowlm_stepv2", layers, True, False)
    small_model(folder, "flow_decoder_fused")
    mimi_decoder(folder)
    constants(folder, layers)


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if sys.argv[2] == "encoder":
        small_model(out, "mimi_encoderv2")
    else:
        pack(out, int(sys.argv[3]), sys.argv[4])
