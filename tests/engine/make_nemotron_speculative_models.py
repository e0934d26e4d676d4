"""Writes designed multilingual decode models: a batched joint over windows of projected frames beside the per-frame
decode models it must agree with.

Usage: make_nemotron_speculative_models.py OUTPUT_FOLDER [SEEDS]
OUTPUT_FOLDER/design/ holds "decoder", "joint", "decoder_joint", "decoder_joint_argmax", "decoder_joint_noencproj" and
the batched joints "joint_noencproj_batched_k8", "_k16" and "_k8_f16" (float16 logits), each a ".mlmodelc", over the
fixed table below. With SEEDS, OUTPUT_FOLDER/seed<n>/ for n below SEEDS holds "joint", "decoder_joint_noencproj" and
"joint_noencproj_batched" (K 8 for n % 4 below 2, else 16) over a table drawn from n.

The models are designed, not learned. A frame carries a code: slot c (1 to 7) of its first CODES values set to 1, or
none of them (code 0, the zero frame). The encoder frame is [1, CODES, 1], the projected frame [1, 1, 640] (its slots
from CODES on are ignored). The decoder's "decoder_out" [1, HIDDEN, 1] is the one-hot slot of the token fed; its
"h_out" shifts "h_in" left along the last axis and appends the token fed, so the state records every token fed, and
"c_out" is "c_in" plus 1. A joint's "logits" [1, K, 1, VOCAB + 1] hold 1 at the classes that TABLE[code][token fed]
names and 0 elsewhere; the blank is VOCAB.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_nemotron_models import const, model  # noqa: E402 (found through the path above)

CODES = 8
WIDTH = 640
VOCAB = 16
BLANK = VOCAB
CLASSES = VOCAB + 1
HIDDEN = 32
LAYERS = 2
STATE = [LAYERS, 1, HIDDEN]
TOKENS = [1, 2, 3, 13, 14, 15]  # the pieces the tests' vocabulary has; 14 and 15 are language tags


def fixed_table():
    """classes[code][token fed]: a list of the classes that win (two make a tie)."""
    table = [[[BLANK] for _ in range(HIDDEN)] for _ in range(CODES)]
    for fed in range(HIDDEN):
        table[0][fed] = [13]  # the zero frame is never blank: rows past a window would show
        table[2][fed] = [BLANK if fed == 2 else 2]
        table[3][fed] = [BLANK if fed == 3 else 3]
        table[4][fed] = [1]  # never blank: the drain meets the symbol cap
        table[5][fed] = [BLANK] if fed in (2, 3) else [2, 3]  # a tie, the lower class wins
        table[6][fed] = [BLANK if fed == 14 else 14]
        table[7][fed] = [BLANK if fed == 15 else 15]
    return table


def seeded_table(seed):
    rng = np.random.default_rng(seed)
    table = []
    for _ in range(CODES):
        row = []
        for _ in range(HIDDEN):
            row.append([BLANK] if rng.random() < 0.55 else [int(rng.choice(TOKENS))])
        table.append(row)
    return table


def weights(table):
    """[CODES, HIDDEN * CLASSES]: code row times the fed token's one-hot gives that pair's logits."""
    w = np.zeros((CODES, HIDDEN, CLASSES), dtype=np.float32)
    for code in range(CODES):
        for fed in range(HIDDEN):
            for cls in table[code][fed]:
                w[code, fed, cls] = 1.0
    return w.reshape(CODES, HIDDEN * CLASSES)


def decoder_nodes(initializers):
    """token -> "projection" [1, HIDDEN, 1], h_out (the tokens fed) and c_out (the steps taken)."""
    initializers += [const("candidates", np.arange(HIDDEN, dtype=np.int32).reshape(1, HIDDEN)),
                     const("column", np.array([1, HIDDEN, 1], dtype=np.int64)),
                     const("state_token", np.array([1, 1, 1], dtype=np.int64)),
                     const("state_shape", np.array([LAYERS, 1, 1], dtype=np.int64)),
                     const("keep_start", np.array([1], dtype=np.int64)),
                     const("keep_end", np.array([HIDDEN], dtype=np.int64)),
                     const("last_axis", np.array([2], dtype=np.int64)),
                     const("step", np.array([1.0], dtype=np.float32))]
    return [
        helper.make_node("Equal", ["token", "candidates"], ["hit"]),
        helper.make_node("Cast", ["hit"], ["onehot"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["onehot", "column"], ["projection"]),
        helper.make_node("Cast", ["token"], ["token_f"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["token_f", "state_token"], ["token_cell"]),
        helper.make_node("Expand", ["token_cell", "state_shape"], ["token_cells"]),
        helper.make_node("Slice", ["h_in", "keep_start", "keep_end", "last_axis"], ["h_kept"]),
        helper.make_node("Concat", ["h_kept", "token_cells"], ["h_out"], axis=2),
        helper.make_node("Cast", ["token_length"], ["length"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["length", "step"], ["steps"]),
        helper.make_node("Add", ["c_in", "steps"], ["c_out"]),
    ]


def joint_nodes(initializers, frames, frame_input, projection, window, half_logits=False):
    """frame_input [1, CODES, 1] (window 1) or [1, window, WIDTH], projection [1, HIDDEN, 1] -> "logits"."""
    initializers += [const("table", weights(frames)),
                     const("code_start", np.array([0], dtype=np.int64)),
                     const("code_end", np.array([CODES], dtype=np.int64)),
                     const("set_start", np.array([1], dtype=np.int64)),
                     const("code_axis", np.array([1], dtype=np.int64)),
                     const("rows_shape", np.array([window, CODES], dtype=np.int64)),
                     const("one_f", np.array([1.0], dtype=np.float32)),
                     const("pairs_shape", np.array([window, HIDDEN, CLASSES], dtype=np.int64)),
                     const("fed_shape", np.array([1, 1, HIDDEN], dtype=np.int64)),
                     const("logits_shape", np.array([1, window, 1, CLASSES], dtype=np.int64))]
    if frame_input == "encoder":
        nodes = [helper.make_node("Reshape", ["encoder", "rows_shape"], ["rows"])]
    else:
        initializers += [const("width_axis", np.array([2], dtype=np.int64))]
        nodes = [helper.make_node("Slice", [frame_input, "code_start", "code_end", "width_axis"], ["codes"]),
                 helper.make_node("Reshape", ["codes", "rows_shape"], ["rows"])]
    nodes += [
        helper.make_node("Slice", ["rows", "set_start", "code_end", "code_axis"], ["set"]),
        helper.make_node("ReduceSum", ["set", "code_axis"], ["set_sum"], keepdims=1),
        helper.make_node("Sub", ["one_f", "set_sum"], ["zero_code"]),
        helper.make_node("Concat", ["zero_code", "set"], ["codes_full"], axis=1),
        helper.make_node("MatMul", ["codes_full", "table"], ["pairs_flat"]),
        helper.make_node("Reshape", ["pairs_flat", "pairs_shape"], ["pairs"]),
        helper.make_node("Reshape", [projection, "fed_shape"], ["fed"]),
        helper.make_node("MatMul", ["fed", "pairs"], ["scores"]),
    ]
    if half_logits:
        nodes += [helper.make_node("Reshape", ["scores", "logits_shape"], ["logits_f"]),
                  helper.make_node("Cast", ["logits_f"], ["logits"], to=TensorProto.FLOAT16)]
    else:
        nodes += [helper.make_node("Reshape", ["scores", "logits_shape"], ["logits"])]
    return nodes


DECODER_INPUTS = [("token", TensorProto.INT32, "int32", [1, 1]), ("token_length", TensorProto.INT32, "int32", [1]),
                  ("h_in", TensorProto.FLOAT, "float32", STATE), ("c_in", TensorProto.FLOAT, "float32", STATE)]
STATES_OUT = [("h_out", TensorProto.FLOAT, "float32", STATE), ("c_out", TensorProto.FLOAT, "float32", STATE)]
ENCODER_FRAME = ("encoder", TensorProto.FLOAT, "float32", [1, CODES, 1])
PROJECTED_FRAME = ("encoder_proj", TensorProto.FLOAT, "float32", [1, 1, WIDTH])
DECODER_SLICE = ("decoder", TensorProto.FLOAT, "float32", [1, HIDDEN, 1])


def logits(window=1, half=False):
    if half:
        return ("logits", TensorProto.FLOAT16, "float16", [1, window, 1, CLASSES])
    return ("logits", TensorProto.FLOAT, "float32", [1, window, 1, CLASSES])


def decoder(folder):
    initializers = []
    nodes = decoder_nodes(initializers) + [helper.make_node("Identity", ["projection"], ["decoder_out"])]
    model(folder, "decoder", nodes, initializers, DECODER_INPUTS, [("decoder_out", TensorProto.FLOAT, "float32",
                                                                   [1, HIDDEN, 1])] + STATES_OUT)


def joint(folder, table):
    initializers = []
    model(folder, "joint", joint_nodes(initializers, table, "encoder", "decoder", 1), initializers,
          [ENCODER_FRAME, DECODER_SLICE], [logits()])


def decoder_joint(folder, table):
    initializers = []
    nodes = decoder_nodes(initializers) + joint_nodes(initializers, table, "encoder", "projection", 1)
    model(folder, "decoder_joint", nodes, initializers, DECODER_INPUTS + [ENCODER_FRAME], [logits()] + STATES_OUT)


def decoder_joint_argmax(folder, table):
    initializers = [const("flat", np.array([-1], dtype=np.int64))]
    nodes = decoder_nodes(initializers) + joint_nodes(initializers, table, "encoder", "projection", 1) + [
        helper.make_node("Reshape", ["logits", "flat"], ["flat_logits"]),
        helper.make_node("ArgMax", ["flat_logits"], ["best"], axis=0, keepdims=1),
        helper.make_node("Cast", ["best"], ["token_id"], to=TensorProto.INT32),
    ]
    model(folder, "decoder_joint_argmax", nodes, initializers, DECODER_INPUTS + [ENCODER_FRAME],
          [("token_id", TensorProto.INT32, "int32", [1])] + STATES_OUT)


def decoder_joint_noencproj(folder, table):
    initializers = []
    nodes = decoder_nodes(initializers) + joint_nodes(initializers, table, "encoder_proj", "projection", 1)
    model(folder, "decoder_joint_noencproj", nodes, initializers, DECODER_INPUTS + [PROJECTED_FRAME],
          [logits()] + STATES_OUT)


def batched(folder, name, table, window, half=False):
    initializers = []
    model(folder, name, joint_nodes(initializers, table, "encoder_proj", "decoder", window, half), initializers,
          [("encoder_proj", TensorProto.FLOAT, "float32", [1, window, WIDTH]), DECODER_SLICE], [logits(window, half)])


def main():
    folder = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    design = os.path.join(folder, "design")
    os.makedirs(design, exist_ok=True)
    table = fixed_table()
    decoder(design)
    joint(design, table)
    decoder_joint(design, table)
    decoder_joint_argmax(design, table)
    decoder_joint_noencproj(design, table)
    batched(design, "joint_noencproj_batched_k8", table, 8)
    batched(design, "joint_noencproj_batched_k16", table, 16)
    batched(design, "joint_noencproj_batched_k8_f16", table, 8, half=True)
    for seed in range(seeds):
        seed_folder = os.path.join(folder, "seed%d" % seed)
        os.makedirs(seed_folder, exist_ok=True)
        table = seeded_table(seed)
        joint(seed_folder, table)
        decoder_joint_noencproj(seed_folder, table)
        batched(seed_folder, "joint_noencproj_batched", table, 8 if seed % 4 < 2 else 16)


if __name__ == "__main__":
    main()
