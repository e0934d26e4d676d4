"""Writes the PocketTTS session benchmark's two language roots: random-weight models of the real interface from
pockettts_steps.py (6 layers) and the constants a pack carries.

Usage: pockettts_session.py CLASSIC_ROOT STATE_ROOT [LAYERS]
CLASSIC_ROOT gets "cond_prefill", "flowlm_step", "flow_decoder_fused" and "mimi_decoder"; STATE_ROOT (none when "-")
the stateful "pocket_state" and "mimi_decoder". LAYERS is 6 unless given. Random weights never end speech by themselves, so the flow step ends it once its
cache position reaches END_AT: a chunk of 40 tokens after the voice's 126 positions speaks 130 frames (10.4 s), about
what its 26 words take at 150 words a minute. Both get constants_bin/: "tokenizer.model" (the 1,500 commonest words of the
GPL's text as word pieces, lower case and capitalised, every letter, digit and mark, and a few word-inner pieces),
"text_embed_table.bin" (a random row per piece), "bos_emb.bin", "bos_before_voice.bin" and "alba.safetensors", a
voice snapshot of as many layers at position 126 (the voice start and 125 prompt frames).
"""
import collections
import os
import re
import struct
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, os.pardir, "tests", "engine", "tts", "pocket"))
import pocket_voices  # noqa: E402
import pockettts_steps  # noqa: E402
import sentencepiece_models as sp  # noqa: E402

LAYERS = 6
VOICE_POSITIONS = 126
END_AT = VOICE_POSITIONS + 170
PROSE = "/usr/share/common-licenses/GPL-3"
rng = np.random.default_rng(37105)


def tokenizer():
    with open(PROSE) as prose:
        counts = collections.Counter(re.findall(r"[a-z]+", prose.read().lower()))
    common = [word for word, _ in counts.most_common(1500)]
    pieces = [(sp.M, -2.0)]
    pieces += [(chr(c), -6.0) for c in range(0x21, 0x7F)]
    pieces += [(sp.M + word, -1.0 - 0.1 * len(word)) for word in common]
    pieces += [(sp.M + word.capitalize(), -1.2 - 0.1 * len(word)) for word in common]
    pieces += [(inner, -4.0) for inner in ("ing", "tion", "er", "ed", "ly", "es", "th", "an", "re", "on")]
    return sp.model(pieces), len(pieces)


def constants(root, layers):
    folder = os.path.join(root, "constants_bin")
    os.makedirs(folder, exist_ok=True)
    model, rows = tokenizer()
    voice = {}
    for layer in range(layers):
        voice[pocket_voices.cache_name(layer)] = (0.1 * rng.standard_normal((2, 1, VOICE_POSITIONS, 16, 64))).astype(
            np.float32)
        voice[pocket_voices.offset_name(layer)] = np.array([VOICE_POSITIONS], dtype=np.int64)
    files = {
        "tokenizer.model": model,
        "text_embed_table.bin": (0.5 * rng.standard_normal((rows, 1024))).astype("<f4").tobytes(),
        "bos_emb.bin": (0.5 * rng.standard_normal(32)).astype("<f4").tobytes(),
        "bos_before_voice.bin": struct.pack("<1024f", *([0.5] * 1024)),
        "alba.safetensors": pocket_voices.safetensors(voice),
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as stream:
            stream.write(content)


if __name__ == "__main__":
    classic, state = sys.argv[1], sys.argv[2]
    layers = int(sys.argv[3]) if len(sys.argv) > 3 else LAYERS
    for root in (classic, state) if state != "-" else (classic,):
        os.makedirs(root, exist_ok=True)
        pockettts_steps.mimi_decoder(root)
        constants(root, layers)
    pockettts_steps.classic_transformer(classic, "cond_prefill", layers, False)
    pockettts_steps.classic_transformer(classic, "flowlm_step", layers, True, END_AT)
    pockettts_steps.flow_decoder(classic)
    if state != "-":
        pockettts_steps.state_model(state, layers, END_AT)
