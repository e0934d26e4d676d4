"""Writes random-weight grapheme-to-phoneme encoder-decoder pairs of real size for the grapheme-to-phoneme benchmark.

Usage: g2p_models.py OUTPUT_FOLDER
english/: "g2p_vocab.json" (a-z and "'" as 4 to 30, 70 phonemes as 4 to 73; begin 1, end 2, unknown 3) and a
transformer of 3 encoder and 3 decoder layers of width 256 (4 heads, feed-forward 1024), learned positions, the
decoder fed "decoder_input_ids", "position_ids" and "causal_mask".
multilingual/: the same shape over 384 byte ids, 12 encoder and 4 decoder layers, masks from the attention masks and
a causal mask built inside the decoder.
Random weights never choose the end token by themselves, so each decoder adds to the end token's logit 1000 times the
decoder length minus the encoder length: a word stops one step after its input length, and a word of more ids than
the step limit runs every step.
"""
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from compiled_models import save  # noqa: E402

rng = np.random.default_rng(20261220)
WIDTH = 256
HEADS = 4
FEED_FORWARD = 1024
POSITIONS = 512


class Graph:
    def __init__(self, prefix):
        self.prefix = prefix
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, hint):
        self.count += 1
        return "%s_%s_%d" % (self.prefix, hint, self.count)

    def const(self, values, dtype=np.float32, hint="c"):
        name = self.name(hint)
        self.initializers.append(numpy_helper.from_array(np.asarray(values, dtype=dtype), name))
        return name

    def weight(self, *shape, scale=0.05):
        return self.const((rng.standard_normal(shape) * scale).astype(np.float32), hint="w")

    def op(self, kind, inputs, **attributes):
        out = self.name(kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [out], **attributes))
        return out

    def op_to(self, kind, inputs, out, **attributes):
        self.nodes.append(helper.make_node(kind, inputs, [out], **attributes))
        return out

    def linear(self, x, inputs, outputs):
        return self.op("Add", [self.op("MatMul", [x, self.weight(inputs, outputs)]), self.weight(outputs, scale=0.01)])

    def norm(self, x):
        return self.op("LayerNormalization", [x, self.const(np.ones(WIDTH)), self.const(np.zeros(WIDTH))], axis=-1)

    def heads(self, x):
        shaped = self.op("Reshape", [x, self.const([0, -1, HEADS, WIDTH // HEADS], np.int64)])
        return self.op("Transpose", [shaped], perm=[0, 2, 1, 3])

    def attention(self, query, memory, bias):
        q = self.heads(self.linear(query, WIDTH, WIDTH))
        k = self.heads(self.linear(memory, WIDTH, WIDTH))
        v = self.heads(self.linear(memory, WIDTH, WIDTH))
        scores = self.op("MatMul", [q, self.op("Transpose", [k], perm=[0, 1, 3, 2])])
        scores = self.op("Mul", [scores, self.const(1.0 / np.sqrt(WIDTH // HEADS))])
        if bias is not None:
            scores = self.op("Add", [scores, bias])
        context = self.op("MatMul", [self.op("Softmax", [scores], axis=-1), v])
        merged = self.op("Reshape", [self.op("Transpose", [context], perm=[0, 2, 1, 3]),
                                     self.const([0, -1, WIDTH], np.int64)])
        return self.linear(merged, WIDTH, WIDTH)

    def feed_forward(self, x):
        return self.linear(self.op("Relu", [self.linear(x, WIDTH, FEED_FORWARD)]), FEED_FORWARD, WIDTH)

    def encoder_layer(self, x, bias):
        x = self.norm(self.op("Add", [x, self.attention(x, x, bias)]))
        return self.norm(self.op("Add", [x, self.feed_forward(x)]))

    def decoder_layer(self, x, memory, self_bias, cross_bias):
        x = self.norm(self.op("Add", [x, self.attention(x, x, self_bias)]))
        x = self.norm(self.op("Add", [x, self.attention(x, memory, cross_bias)]))
        return self.norm(self.op("Add", [x, self.feed_forward(x)]))

    def length(self, tensor):
        """The size of axis 1 as a float [1]."""
        size = self.op("Gather", [self.op("Shape", [tensor]), self.const([1], np.int64)], axis=0)
        return size

    def positions(self, tensor):
        """0 ..< the size of axis 1, as [1, n]."""
        size = self.op("Squeeze", [self.length(tensor), self.const([0], np.int64)])
        steps = self.op("Range", [self.const(0, np.int64), size, self.const(1, np.int64)])
        return self.op("Unsqueeze", [steps, self.const([0], np.int64)])

    def embed(self, ids, vocabulary, positions):
        table = self.weight(vocabulary, WIDTH, scale=0.5)
        position_table = self.weight(POSITIONS, WIDTH, scale=0.1)
        return self.op("Add", [self.op("Gather", [table, ids], axis=0),
                               self.op("Gather", [position_table, positions], axis=0)])

    def padding_bias(self, mask):
        """[1, n] of 1 and 0 to [1, 1, 1, n] of 0 and -10000."""
        as_float = self.op("Cast", [mask], to=TensorProto.FLOAT)
        blocked = self.op("Mul", [self.op("Sub", [self.const(1.0), as_float]), self.const(-10000.0)])
        return self.op("Unsqueeze", [blocked, self.const([1, 2], np.int64)])

    def end_gate(self, logits, decoder_ids, memory, vocabulary, end):
        k = self.op("Cast", [self.length(decoder_ids)], to=TensorProto.FLOAT)
        n = self.op("Cast", [self.length(memory)], to=TensorProto.FLOAT)
        column = np.zeros(vocabulary, dtype=np.float32)
        column[end] = 1000.0
        return self.op("Add", [logits, self.op("Mul", [self.op("Sub", [k, n]), self.const(column)])])

    def graph(self, inputs, outputs):
        return helper.make_graph(self.nodes, self.prefix, inputs, outputs, self.initializers)


def tensor(name, kind, shape):
    return helper.make_tensor_value_info(name, kind, shape)


def described(name, kind, shape, shape_range):
    return {"name": name, "dataType": kind, "shape": shape, "shapeRange": shape_range}


IDS_RANGE = [[1, 1], [1, 512]]
HIDDEN_RANGE = [[1, 1], [1, 512], [WIDTH, WIDTH]]


def english(folder, symbols=None):
    """symbols: the 70 phonemes' texts (none: "PH0" to "PH69")."""
    os.makedirs(folder, exist_ok=True)
    graphemes = {c: 4 + i for i, c in enumerate("abcdefghijklmnopqrstuvwxyz'")}
    symbols = symbols or ["PH%d" % i for i in range(70)]
    phonemes = {str(4 + i): symbol for i, symbol in enumerate(symbols)}
    with open(os.path.join(folder, "g2p_vocab.json"), "w") as out:
        json.dump({"grapheme_to_id": graphemes, "id_to_phoneme": phonemes, "bos_token_id": 1, "eos_token_id": 2,
                   "unk_token_id": 3}, out)
    vocabulary = 4 + len(phonemes)

    g = Graph("G2PEncoder")
    x = g.embed("input_ids", 32, g.positions("input_ids"))
    for _ in range(3):
        x = g.encoder_layer(x, None)
    g.op_to("Identity", [x], "encoder_hidden_states")
    save(folder, "G2PEncoder",
         g.graph([tensor("input_ids", TensorProto.INT32, [1, "n"])],
                 [tensor("encoder_hidden_states", TensorProto.FLOAT, [1, "n", WIDTH])]),
         {"inputs": [described("input_ids", "int32", [1, 1], IDS_RANGE)],
          "outputs": [described("encoder_hidden_states", "float32", [1, -1, WIDTH], HIDDEN_RANGE)]})

    g = Graph("G2PDecoder")
    x = g.embed("decoder_input_ids", vocabulary, "position_ids")
    self_bias = g.op("Unsqueeze", ["causal_mask", g.const([1], np.int64)])
    for _ in range(3):
        x = g.decoder_layer(x, "encoder_hidden_states", self_bias, None)
    logits = g.linear(x, WIDTH, vocabulary)
    g.op_to("Identity", [g.end_gate(logits, "decoder_input_ids", "encoder_hidden_states", vocabulary, 2)], "logits")
    save(folder, "G2PDecoder",
         g.graph([tensor("decoder_input_ids", TensorProto.INT32, [1, "k"]),
                  tensor("encoder_hidden_states", TensorProto.FLOAT, [1, "n", WIDTH]),
                  tensor("position_ids", TensorProto.INT32, [1, "k"]),
                  tensor("causal_mask", TensorProto.FLOAT, [1, "k", "k"])],
                 [tensor("logits", TensorProto.FLOAT, [1, "k", vocabulary])]),
         {"inputs": [described("decoder_input_ids", "int32", [1, 1], IDS_RANGE),
                     described("encoder_hidden_states", "float32", [1, 1, WIDTH], HIDDEN_RANGE),
                     described("position_ids", "int32", [1, 1], IDS_RANGE),
                     described("causal_mask", "float32", [1, 1, 1], [[1, 1], [1, 512], [1, 512]])],
          "outputs": [described("logits", "float32", [1, -1, vocabulary], [[1, 1], [1, 512], [vocabulary, vocabulary]])]})


def multilingual(folder):
    os.makedirs(folder, exist_ok=True)
    vocabulary = 384

    g = Graph("MultilingualG2PEncoder")
    x = g.embed("input_ids", vocabulary, g.positions("input_ids"))
    bias = g.padding_bias("attention_mask")
    for _ in range(12):
        x = g.encoder_layer(x, bias)
    g.op_to("Identity", [x], "last_hidden_state")
    save(folder, "MultilingualG2PEncoder",
         g.graph([tensor("input_ids", TensorProto.INT32, [1, "n"]),
                  tensor("attention_mask", TensorProto.INT32, [1, "n"])],
                 [tensor("last_hidden_state", TensorProto.FLOAT, [1, "n", WIDTH])]),
         {"inputs": [described("input_ids", "int32", [1, 1], IDS_RANGE),
                     described("attention_mask", "int32", [1, 1], IDS_RANGE)],
          "outputs": [described("last_hidden_state", "float32", [1, -1, WIDTH], HIDDEN_RANGE)]})

    g = Graph("MultilingualG2PDecoder")
    x = g.embed("decoder_input_ids", vocabulary, g.positions("decoder_input_ids"))
    # The causal mask from the decoder's length: -10000 above the diagonal.
    k = g.length("decoder_input_ids")
    square = g.op("ConstantOfShape", [g.op("Concat", [k, k], axis=0)],
                  value=numpy_helper.from_array(np.array([1.0], dtype=np.float32)))
    above = g.op("Trilu", [square, g.const(1, np.int64)], upper=1)
    self_bias = g.op("Unsqueeze", [g.op("Mul", [above, g.const(-10000.0)]), g.const([0, 1], np.int64)])
    cross_bias = g.padding_bias("encoder_attention_mask")
    for _ in range(4):
        x = g.decoder_layer(x, "encoder_hidden_states", self_bias, cross_bias)
    logits = g.linear(x, WIDTH, vocabulary)
    g.op_to("Identity", [g.end_gate(logits, "decoder_input_ids", "encoder_hidden_states", vocabulary, 1)], "logits")
    save(folder, "MultilingualG2PDecoder",
         g.graph([tensor("decoder_input_ids", TensorProto.INT32, [1, "k"]),
                  tensor("encoder_hidden_states", TensorProto.FLOAT, [1, "n", WIDTH]),
                  tensor("encoder_attention_mask", TensorProto.INT32, [1, "n"])],
                 [tensor("logits", TensorProto.FLOAT, [1, "k", vocabulary])]),
         {"inputs": [described("decoder_input_ids", "int32", [1, 1], IDS_RANGE),
                     described("encoder_hidden_states", "float32", [1, 1, WIDTH], HIDDEN_RANGE),
                     described("encoder_attention_mask", "int32", [1, 1], IDS_RANGE)],
          "outputs": [described("logits", "float32", [1, -1, vocabulary], [[1, 1], [1, 512], [vocabulary, vocabulary]])]})


if __name__ == "__main__":
    english(os.path.join(sys.argv[1], "english"))
    multilingual(os.path.join(sys.argv[1], "multilingual"))
