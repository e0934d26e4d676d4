"""Writes the designed PLDA projection model of the whole-file diarizer tests, its faulty forms and its parameters.

Usage: make_offline_diarizer_models.py OUTPUT_FOLDER
Each model is OUTPUT_FOLDER/<Name>.mlmodelc/ with "coremldata.bin" (the JSON description) and "model.onnx".
- "PldaRho": embeddings [1...32, 256] -> rho [n, 128] = embeddings x P, a fixed projection P (256 x 128, seeded
  Gaussian entries scaled by 1/16) that keeps directions apart.
- Faulty forms: "PldaRhoShort" (rho [n, 64], half the values) and "PldaRhoWithoutRho" (its output is named
  "projection").
- "plda-parameters.json": psi under "tensors" -> "psi" -> "data_base64" (little-endian float32, Base64).
- "plda-design.json": P (row-major, 256 x 128) and psi as plain numbers, for the tests' own arithmetic.
"""
import base64
import json
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from compiled_models import save  # noqa: E402 (found through the path above)

EMBEDDING = 256
RHO = 128
MAX_BATCH = 32


def projection():
    random = np.random.default_rng(20260)
    return (random.standard_normal((EMBEDDING, RHO)) / 16.0).astype(np.float32)


def psi():
    # Across-class variances falling from 8 to 0.5, as a trained PLDA's do.
    return np.geomspace(8.0, 0.5, RHO).astype(np.float32)


def feature(name, shape, shape_range=None):
    described = {"name": name, "dataType": "float32", "shape": shape}
    if shape_range is not None:
        described["shapeRange"] = shape_range
    return described


def projection_model(folder, name, matrix, output):
    width = matrix.shape[1]
    graph = helper.make_graph(
        [helper.make_node("MatMul", ["embeddings", "projection_matrix"], [output])], name,
        [helper.make_tensor_value_info("embeddings", TensorProto.FLOAT, ["batch", EMBEDDING])],
        [helper.make_tensor_value_info(output, TensorProto.FLOAT, ["batch", width])],
        [numpy_helper.from_array(matrix, "projection_matrix")])
    save(folder, name, graph, {
        "inputs": [feature("embeddings", [1, EMBEDDING], [[1, MAX_BATCH], [EMBEDDING, EMBEDDING]])],
        "outputs": [feature(output, [1, width], [[1, MAX_BATCH], [width, width]])]})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    matrix = projection()
    projection_model(folder, "PldaRho", matrix, "rho")
    projection_model(folder, "PldaRhoShort", matrix[:, : RHO // 2].copy(), "rho")
    projection_model(folder, "PldaRhoWithoutRho", matrix, "projection")
    values = psi()
    encoded = base64.b64encode(values.astype("<f4").tobytes()).decode("ascii")
    with open(os.path.join(folder, "plda-parameters.json"), "w") as out:
        json.dump({"tensors": {"psi": {"dtype": "float32", "shape": [RHO], "data_base64": encoded}}}, out)
    with open(os.path.join(folder, "plda-design.json"), "w") as out:
        json.dump({"projection": [float(x) for x in matrix.reshape(-1)], "psi": [float(x) for x in values]}, out)


if __name__ == "__main__":
    main()
