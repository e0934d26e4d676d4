"""Writes PocketTTS voice files (safetensors), good and damaged, into the folder named by the first argument."""

import json
import os
import struct
import sys

import numpy as np


def cache_name(layer):
    return "transformer.layers.%s.self_attn/cache" % layer


def offset_name(layer):
    return "transformer.layers.%s.self_attn/offset" % layer


def safetensors(tensors, metadata=None, entries=None, tail=b""):
    """tensors: name -> numpy array, or (dtype, shape, raw bytes) to write a header that disagrees with the data."""
    header = {} if metadata is None else {"__metadata__": metadata}
    data = b""
    for name, tensor in tensors.items():
        if isinstance(tensor, tuple):
            dtype, shape, raw = tensor
        else:
            dtype = {"float32": "F32", "int64": "I64", "int32": "I32"}[str(tensor.dtype)]
            shape, raw = list(tensor.shape), tensor.astype(tensor.dtype.newbyteorder("<")).tobytes()
        header[name] = {"dtype": dtype, "shape": shape, "data_offsets": [len(data), len(data) + len(raw)]}
        data += raw
    header.update(entries or {})
    text = json.dumps(header).encode("utf-8")
    return struct.pack("<Q", len(text)) + text + data + tail


def voice(layers, positions, offset=None, layer_indices=None):
    tensors = {}
    for layer in layer_indices if layer_indices is not None else range(layers):
        index = int(str(layer).lstrip("+"))
        values = np.arange(2 * positions * 1024, dtype=np.float32).reshape(2, 1, positions, 16, 64) + 1000 * index
        tensors[cache_name(layer)] = values
        tensors[offset_name(layer)] = np.array([positions if offset is None else offset], dtype=np.int64)
    return tensors


def with_tensor(tensors, name, value):
    tensors = dict(tensors)
    tensors[name] = value
    return tensors


files = {
    "alba": safetensors(voice(6, 3), metadata={"format": "pt"}),
    "deep": safetensors(voice(24, 125)),
    "boundary": safetensors(voice(1, 2, offset=512)),
    "seven": b"\x10\0\0\0\0\0\0",
    "hugeheader": struct.pack("<Q", 2**63) + b"{}",
    "headeroverflow": struct.pack("<Q", 100) + b"{}",
    "notjson": struct.pack("<Q", 3) + b"{x}",
    "array": struct.pack("<Q", 2) + b"[]",
    "metadataonly": safetensors({}, metadata={"format": "pt"}),
    "ignorednames": safetensors(
        {
            **voice(2, 1, layer_indices=[0, "+1"]),
            cache_name("x"): np.zeros(4, dtype=np.float32),
            cache_name("-"): np.zeros(4, dtype=np.float32),
            "transformer.layers.0.self_attn/cachex": np.zeros(4, dtype=np.float32),
            "model.0.self_attn/cache": np.zeros(4, dtype=np.float32),
        }
    ),
    "gapattwo": safetensors(voice(0, 1, layer_indices=[0, 1, 3])),
    "gapatzero": safetensors(voice(0, 1, layer_indices=[1, 2])),
    "offsetsdiffer": safetensors({k: v for k, v in voice(2, 1).items() if k != offset_name(1)}),
    "wrongshape": safetensors(with_tensor(voice(1, 1), cache_name(0), ("F32", [1, 2, 100, 16, 64], b"\0" * 16))),
    "shape100": safetensors(voice(1, 100)),
    "mismatch": safetensors(with_tensor(voice(2, 2), cache_name(1), np.zeros((2, 1, 3, 16, 64), dtype=np.float32))),
    "f16cache": safetensors(with_tensor(voice(1, 1), cache_name(0), ("F16", [2, 1, 1, 16, 64], b"\0" * 4096))),
    "i32offset": safetensors(with_tensor(voice(1, 1), offset_name(0), np.array([1], dtype=np.int32))),
    "shortoffset": safetensors(with_tensor(voice(1, 1), offset_name(0), ("I64", [1], b"\1\0\0\0"))),
    "negativeoffset": safetensors(voice(2, 1, offset=-1)),
    "offset513": safetensors(voice(2, 1, offset=513)),
    "pastend": safetensors(voice(1, 1))[:-1],
    "emptyentry": safetensors(voice(1, 1), entries={"extra": {}}),
    "fractionshape": safetensors(
        voice(1, 1), entries={"extra": {"dtype": "F32", "shape": [2.5], "data_offsets": [0, 0]}}
    ),
    "hugeshape": safetensors(
        voice(1, 1), entries={"extra": {"dtype": "F32", "shape": [2**64], "data_offsets": [0, 0]}}
    ),
    "stringoffset": safetensors(
        voice(1, 1), entries={"extra": {"dtype": "F32", "shape": [1], "data_offsets": ["0", 4]}}
    ),
    "negativebegin": safetensors(
        voice(1, 1), entries={"extra": {"dtype": "F32", "shape": [1], "data_offsets": [-8, 0]}}
    ),
    "backwardspan": safetensors(
        voice(1, 1), entries={"extra": {"dtype": "F32", "shape": [1], "data_offsets": [8, 4]}}
    ),
    "spanoverflow": safetensors(
        voice(1, 1),
        entries={"extra": {"dtype": "F32", "shape": [1], "data_offsets": [2**63 - 10, 2**63 - 1]}},
    ),
    "myvoice2": safetensors(voice(1, 1)),
}

if __name__ == "__main__":
    folder = os.path.join(sys.argv[1], "constants_bin")
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name + ".safetensors"), "wb") as stream:
            stream.write(data)
