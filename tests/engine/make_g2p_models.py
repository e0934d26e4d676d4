"""Writes designed grapheme-to-phoneme encoder-decoder pairs and the English vocabulary.

Usage: make_g2p_models.py OUTPUT_FOLDER [ENTRIES]
ENTRIES, when given, is a text file of lines "word PHONEME PHONEME ..." (symbols of any phoneme set) that replaces the
English words; by default they are forty words of CMUdict (pocketsphinx-en-us) and a few designed ones, "zorblax" in
IPA among them.

English ("english/"): "g2p_vocab.json" maps a-z and "'" to the ids 4 to 30 and the ids 4 and up to the phonemes; 0 to 3
are "<pad>", "<s>", "</s>", "<unk>" (begin 1, end 2, unknown 3). The encoder compares "input_ids" (zero-padded or cut to
MAX_IDS) with each word's ids (begin, letters, end) and gives the one-hot row of the word that matches, [1, W] (all zero
for none). At step s the decoder reads s = the last of "position_ids" minus 2 and returns the word's phoneme s, or the
end id after the last, but "WRONG" when the last of "decoder_input_ids" is not the word's phoneme s - 1 (the begin id
at s = 0), when the last row of "causal_mask" is not all 0 or its first row does not hold k - 1 times -10000.
Multilingual ("multilingual/"): the same over the bytes of "<code>: word", each + 3; the step is k - 1 of
"decoder_input_ids", the previous token must be the target one before (pad 0 first) and "encoder_attention_mask" all
1, else the byte of "?" is returned; the targets are the designed IPA texts (or raw ids) and then the end id 1.
Variants of each pair, in their own folder: "last_step" (logits [1, 1, V]), "float16" (float16 logits),
"no_encoder_output" and "no_logits" (the output renamed).
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

CMUDICT = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"
CMU_WORDS = ["cat", "dog", "house", "tree", "water", "music", "river", "garden", "window", "yellow", "orange", "planet",
             "number", "letter", "mountain", "butter", "kitchen", "pencil", "rabbit", "silver", "thunder", "winter",
             "jacket", "bottle", "candle", "doctor", "engine", "forest", "guitar", "hammer", "island", "jungle",
             "ladder", "magnet", "needle", "ocean", "pepper", "rocket", "summer", "don't"]
MAX_IDS = 24
STEPS = 70
ENGLISH_WRONG = "WRONG"


def const(name, values, dtype=np.int64):
    return numpy_helper.from_array(np.asarray(values, dtype=dtype), name)


def cmudict(words):
    wanted, found = set(words), {}
    with open(CMUDICT, encoding="utf-8") as source:
        for line in source:
            parts = line.split()
            if parts and parts[0] in wanted and parts[0] not in found:
                found[parts[0]] = parts[1:]
    return [(word, found[word]) for word in words]


def encoder_graph(name, table, input_names, output_name):
    # table [W, MAX_IDS] of int32: the ids of each word, zero-padded.
    nodes = [
        helper.make_node("Cast", [input_names[0]], ["ids64"], to=TensorProto.INT64),
        helper.make_node("Concat", ["ids64", "zeros"], ["padded"], axis=1),
        helper.make_node("Slice", ["padded", "start0", "width", "axis1"], ["cut"]),
        helper.make_node("Equal", ["cut", "table"], ["same"]),
        helper.make_node("Cast", ["same"], ["same_f"], to=TensorProto.FLOAT),
        helper.make_node("ReduceMin", ["same_f"], ["match"], axes=[1], keepdims=0),
        helper.make_node("Unsqueeze", ["match", "axis0"], [output_name]),
    ]
    constants = [const("zeros", np.zeros((1, MAX_IDS))), const("start0", [0]), const("width", [MAX_IDS]),
                 const("axis1", [1]), const("axis0", [0]), const("table", table)]
    inputs = [helper.make_tensor_value_info(n, TensorProto.INT32, [1, None]) for n in input_names]
    outputs = [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1, len(table)])]
    return helper.make_graph(nodes, name, inputs, outputs, constants)


def last_of(nodes, source, out):
    # The last element of a [1, k] int32 input, as int64 [1].
    nodes += [helper.make_node("Cast", [source], [out + "_64"], to=TensorProto.INT64),
              helper.make_node("Slice", [out + "_64", "minus1", "big", "axis1"], [out + "_2d"]),
              helper.make_node("Reshape", [out + "_2d", "one"], [out])]


def decoder_nodes(step_nodes, expected_ok, targets, previous, end, wrong, vocab, hidden, logits_name, kind):
    # targets/previous [W, STEPS]; `step` [1] int64 clipped, `ok_extra` a bool [1] of the other checks.
    nodes = list(step_nodes)
    nodes += [
        helper.make_node("Clip", ["step_raw", "zero_scalar", "last_step_scalar"], ["step"]),
        helper.make_node("Gather", ["targets", "step"], ["column"], axis=1),          # [W, 1]
        helper.make_node("Gather", ["previous", "step"], ["previous_column"], axis=1),
        helper.make_node("Reshape", [hidden, "column_shape"], ["onehot"]),            # [W, 1]
        helper.make_node("Sub", ["column", "end_value"], ["column_delta"]),
        helper.make_node("Mul", ["column_delta", "onehot"], ["weighted"]),
        helper.make_node("ReduceSum", ["weighted", "axis0"], ["delta"], keepdims=0),
        helper.make_node("Add", ["delta", "end_value"], ["target_f"]),
        helper.make_node("Sub", ["previous_column", "start_value"], ["previous_delta"]),
        helper.make_node("Mul", ["previous_delta", "onehot"], ["previous_weighted"]),
        helper.make_node("ReduceSum", ["previous_weighted", "axis0"], ["pdelta"], keepdims=0),
        helper.make_node("Add", ["pdelta", "start_value"], ["expected_f"]),
        helper.make_node("Cast", ["expected_f"], ["expected"], to=TensorProto.INT64),
        helper.make_node("Equal", ["expected", "fed"], ["previous_ok"]),
        helper.make_node("And", ["previous_ok", expected_ok], ["ok"]),
        helper.make_node("Cast", ["target_f"], ["target"], to=TensorProto.INT64),
        helper.make_node("Where", ["ok", "target", "wrong"], ["winner"]),
        helper.make_node("OneHot", ["winner", "depth", "onehot_values"], ["row"], axis=-1),  # [1, V]
        helper.make_node("Unsqueeze", ["row", "axis0"], ["row3"]),                              # [1, 1, V]
    ]
    if kind == "last_step":
        tail = "row3"
    else:
        nodes += [helper.make_node("Shape", ["decoder_input_ids"], ["input_shape"]),
                  helper.make_node("Slice", ["input_shape", "one", "two", "zero"], ["k"]),
                  helper.make_node("Sub", ["k", "one"], ["earlier"]),
                  helper.make_node("Concat", ["one", "earlier", "depth"], ["pad_shape"], axis=0),
                  helper.make_node("ConstantOfShape", ["pad_shape"], ["pad"],
                                   value=numpy_helper.from_array(np.array([0.0], dtype=np.float32))),
                  helper.make_node("Concat", ["pad", "row3"], ["all_rows"], axis=1)]
        tail = "all_rows"
    if kind == "float16":
        nodes.append(helper.make_node("Cast", [tail], [logits_name], to=TensorProto.FLOAT16))
    else:
        nodes.append(helper.make_node("Identity", [tail], [logits_name]))
    constants = [const("targets", targets, np.float32), const("previous", previous, np.float32),
                 const("end_value", end, np.float32), const("start_value", previous[0][0], np.float32),
                 const("wrong", [wrong]), const("depth", [vocab]), const("onehot_values", [0.0, 10.0], np.float32),
                 const("column_shape", [len(targets), 1]), const("axis0", [0]), const("axis1", [1]),
                 const("minus1", [-1]), const("big", [1 << 30]), const("one", [1]), const("two", [2]),
                 const("zero", [0]), const("zero_scalar", 0), const("last_step_scalar", STEPS - 1)]
    return nodes, constants


def described(name, data_type, shape, shape_range=None):
    entry = {"name": name, "dataType": data_type, "shape": shape}
    if shape_range:
        entry["shapeRange"] = shape_range
    return entry


def tables(sequences, start, end):
    targets, previous = [], []
    for sequence in sequences:
        row = (list(sequence) + [end] * STEPS)[:STEPS]
        targets.append(row)
        previous.append([start] + row[:-1])
    return np.array(targets, dtype=np.float32), np.array(previous, dtype=np.float32)


def id_table(rows):
    table = np.zeros((len(rows), MAX_IDS), dtype=np.int64)
    for index, row in enumerate(rows):
        table[index, :len(row)] = row[:MAX_IDS]
    return table


def variant_names(kind):
    encoder_output = "encoder_hidden_states_renamed" if kind == "no_encoder_output" else None
    logits = "scores" if kind == "no_logits" else "logits"
    return encoder_output, logits


def english(folder, entries, kind):
    graphemes = {c: 4 + i for i, c in enumerate("abcdefghijklmnopqrstuvwxyz'")}
    specials = ["<pad>", "<s>", "</s>", "<unk>"]
    symbols = []
    for _, phonemes in entries:
        for symbol in phonemes:
            if symbol not in symbols and symbol not in specials:
                symbols.append(symbol)
    symbols.append(ENGLISH_WRONG)
    phoneme_ids = {s: i for i, s in enumerate(specials)}
    phoneme_ids.update({s: 4 + i for i, s in enumerate(symbols)})
    vocab = 4 + len(symbols)
    words = [[1] + [graphemes.get(c, 3) for c in word] + [2] for word, _ in entries]
    targets, previous = tables([[phoneme_ids[s] for s in p] for _, p in entries], 1, 2)
    encoder_output, logits = variant_names(kind)
    hidden = encoder_output or "encoder_hidden_states"
    save(folder, "G2PEncoder", encoder_graph("G2PEncoder", id_table(words), ["input_ids"], hidden),
         {"inputs": [described("input_ids", "int32", [1, 3], [[1, 1], [1, -1]])],
          "outputs": [described(hidden, "float32", [1, len(words)])]})

    step_nodes = []
    last_of(step_nodes, "position_ids", "position")
    last_of(step_nodes, "decoder_input_ids", "fed")
    step_nodes += [
        helper.make_node("Sub", ["position", "two"], ["step_raw"]),
        # The last row of the mask must be all 0 and its first row hold k - 1 times -10000.
        helper.make_node("Slice", ["causal_mask", "minus1", "big", "axis1"], ["mask_last"]),
        helper.make_node("Abs", ["mask_last"], ["mask_last_abs"]),
        helper.make_node("ReduceSum", ["mask_last_abs"], ["mask_last_sum"], keepdims=0),
        helper.make_node("Equal", ["mask_last_sum", "zero_f"], ["last_ok"]),
        helper.make_node("Slice", ["causal_mask", "zero", "one", "axis1"], ["mask_first"]),
        helper.make_node("ReduceSum", ["mask_first"], ["mask_first_sum"], keepdims=0),
        helper.make_node("Shape", ["decoder_input_ids"], ["fed_shape"]),
        helper.make_node("Slice", ["fed_shape", "one", "two", "zero"], ["fed_k"]),
        helper.make_node("Sub", ["fed_k", "one"], ["hidden_count"]),
        helper.make_node("Cast", ["hidden_count"], ["hidden_count_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["hidden_count_f", "minus_mask"], ["first_expected"]),
        helper.make_node("Reshape", ["first_expected", "scalar_shape"], ["first_expected_scalar"]),
        helper.make_node("Equal", ["mask_first_sum", "first_expected_scalar"], ["first_ok"]),
        helper.make_node("And", ["last_ok", "first_ok"], ["mask_ok"]),
        helper.make_node("Reshape", ["mask_ok", "one"], ["mask_ok_1"]),
    ]
    nodes, constants = decoder_nodes(step_nodes, "mask_ok_1", targets, previous, 2, phoneme_ids[ENGLISH_WRONG],
                                     vocab, "encoder_hidden_states", logits, kind)
    constants += [const("scalar_shape", [], np.int64), const("zero_f", 0.0, np.float32),
                  const("minus_mask", [-10000.0], np.float32)]
    inputs = [helper.make_tensor_value_info("decoder_input_ids", TensorProto.INT32, [1, None]),
              helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, len(words)]),
              helper.make_tensor_value_info("position_ids", TensorProto.INT32, [1, None]),
              helper.make_tensor_value_info("causal_mask", TensorProto.FLOAT, [1, None, None])]
    out_type = TensorProto.FLOAT16 if kind == "float16" else TensorProto.FLOAT
    graph = helper.make_graph(nodes, "G2PDecoder", inputs,
                              [helper.make_tensor_value_info(logits, out_type, [1, None, vocab])], constants)
    save(folder, "G2PDecoder", graph,
         {"inputs": [described("decoder_input_ids", "int32", [1, 1], [[1, 1], [1, -1]]),
                     described("encoder_hidden_states", "float32", [1, len(words)]),
                     described("position_ids", "int32", [1, 1], [[1, 1], [1, -1]]),
                     described("causal_mask", "float32", [1, 1, 1], [[1, 1], [1, -1], [1, -1]])],
          "outputs": [described(logits, "float16" if kind == "float16" else "float32", [1, -1, vocab])]})
    vocabulary = {"grapheme_to_id": graphemes,
                  "id_to_phoneme": {str(i): s for s, i in phoneme_ids.items()},
                  "bos_token_id": 1, "eos_token_id": 2, "unk_token_id": 3}
    with open(os.path.join(folder, "g2p_vocab.json"), "w", encoding="utf-8") as out:
        json.dump(vocabulary, out, ensure_ascii=False, indent=1)


# (code, word, target): a text target is its UTF-8 bytes + 3, a list is raw ids.
MULTILINGUAL = [
    ("fra", "chat", "ʃa"), ("fra", "eau", "o"), ("spa", "perro", "pero"), ("ita", "città", "tʃitˈta"),
    ("jpn", "ねこ", "neko"), ("cmn", "猫", "mɑʊ˥"), ("eng-us", "ice cream", "aɪs kɹim"), ("eng-uk", "a b", "a b"),
    ("hin", "पानी", "paːniː"), ("por-bz", "pão", "pɐ̃w̃"),
    ("fra", "vide", []), ("fra", "octets", [0xC3 + 3, 0x28 + 3]), ("fra", "hors", [0, ord("a") + 3, 2, 300, 1]),
    ("fra", "blanc", "   "), ("fra", "sans", [ord("a") + 3] * STEPS),
]


def multilingual(folder, kind):
    rows, sequences = [], []
    for code, word, target in MULTILINGUAL:
        rows.append([b + 3 for b in ("<" + code + ">: " + word).encode("utf-8")])
        sequences.append([b + 3 for b in target.encode("utf-8")] if isinstance(target, str) else target)
    targets, previous = tables(sequences, 0, 1)
    encoder_output, logits = variant_names(kind)
    hidden = encoder_output or "last_hidden_state"
    save(folder, "MultilingualG2PEncoder",
         encoder_graph("MultilingualG2PEncoder", id_table(rows), ["input_ids", "attention_mask"], hidden),
         {"inputs": [described("input_ids", "int32", [1, 8], [[1, 1], [1, -1]]),
                     described("attention_mask", "int32", [1, 8], [[1, 1], [1, -1]])],
          "outputs": [described(hidden, "float32", [1, len(rows)])]})
    step_nodes = [
        helper.make_node("Shape", ["decoder_input_ids"], ["input_shape_s"]),
        helper.make_node("Slice", ["input_shape_s", "one", "two", "zero"], ["k_s"]),
        helper.make_node("Sub", ["k_s", "one"], ["step_raw"]),
        helper.make_node("Cast", ["encoder_attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("ReduceMin", ["mask_f"], ["mask_min"], keepdims=0),
        helper.make_node("ReduceMax", ["mask_f"], ["mask_max"], keepdims=0),
        helper.make_node("Equal", ["mask_min", "one_f"], ["min_ok"]),
        helper.make_node("Equal", ["mask_max", "one_f"], ["max_ok"]),
        helper.make_node("And", ["min_ok", "max_ok"], ["mask_ok"]),
        helper.make_node("Reshape", ["mask_ok", "one"], ["mask_ok_1"]),
    ]
    last_of(step_nodes, "decoder_input_ids", "fed")
    nodes, constants = decoder_nodes(step_nodes, "mask_ok_1", targets, previous, 1, ord("?") + 3, 384,
                                     "encoder_hidden_states", logits, kind)
    constants += [const("one_f", 1.0, np.float32)]
    inputs = [helper.make_tensor_value_info("decoder_input_ids", TensorProto.INT32, [1, None]),
              helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, len(rows)]),
              helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT32, [1, None])]
    out_type = TensorProto.FLOAT16 if kind == "float16" else TensorProto.FLOAT
    graph = helper.make_graph(nodes, "MultilingualG2PDecoder", inputs,
                              [helper.make_tensor_value_info(logits, out_type, [1, None, 384])], constants)
    save(folder, "MultilingualG2PDecoder", graph,
         {"inputs": [described("decoder_input_ids", "int32", [1, 1], [[1, 1], [1, -1]]),
                     described("encoder_hidden_states", "float32", [1, len(rows)]),
                     described("encoder_attention_mask", "int32", [1, 8], [[1, 1], [1, -1]])],
          "outputs": [described(logits, "float16" if kind == "float16" else "float32", [1, -1, 384])]})


def english_entries(path):
    if path is None:
        # "zorblax" is the word the synthesisers' lexicons lack: every test that loads the process-wide model
        # installs these same networks, so whichever loads first answers for all.
        designed = [("café", ["K", "AE", "F", "EY"]), ("qqq", []), ("zzz", ["AA"] * STEPS),
                    ("xyz", ["<pad>", "<s>", "<unk>", "EH"]), ("zorblax", ["z", "ˈɔ", "ɹ", "b", "l", "æ", "k", "s"])]
        return cmudict(CMU_WORDS) + designed
    entries = []
    with open(path, encoding="utf-8") as source:
        for line in source:
            parts = line.split()
            if parts:
                entries.append((parts[0], parts[1:]))
    return entries


def main():
    folder = sys.argv[1]
    entries = english_entries(sys.argv[2] if len(sys.argv) > 2 else None)
    for kind in ["", "last_step", "float16", "no_encoder_output", "no_logits"]:
        english(os.path.join(folder, "english", kind), entries, kind)
        multilingual(os.path.join(folder, "multilingual", kind), kind)
    with open(os.path.join(folder, "english-words.json"), "w", encoding="utf-8") as out:
        json.dump([[w, p] for w, p in entries], out, ensure_ascii=False)


if __name__ == "__main__":
    main()
