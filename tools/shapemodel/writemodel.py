#!/usr/bin/python3
"""Writes trained weights as the plug-in's model file, with the test fixtures.

The model file follows the TensorFlow Lite format through our own schema subset
(recognizer/lite/model.fbs), read here through flatc's Python output. The fixtures are
images with the scores this numpy pass gives them, which the interpreter must reproduce.

  writemodel.py WEIGHTS.npz MODEL.tflite [--fixtures RASTER OUT --count N]
"""

import argparse
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

import flatbuffers
import numpy as np

import train

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "recognizer", "lite", "model.fbs")

# Operator codes of the format.
CONV_2D, MAX_POOL_2D, FULLY_CONNECTED, RESHAPE, SOFTMAX = 3, 17, 9, 22, 25


def load_format():
    out = tempfile.mkdtemp(prefix="shapemodel-fbs-")
    subprocess.run(["flatc", "--python", "-o", out, SCHEMA], check=True)
    sys.path.insert(0, out)
    import OV.Plugin.Lite.Format as F  # noqa: E402
    from OV.Plugin.Lite.Format import (ActivationFunctionType, Buffer, BuiltinOptions, Conv2DOptions,  # noqa: E402
                                       Model, Operator, OperatorCode, Padding, Pool2DOptions,
                                       SoftmaxOptions, SubGraph, Tensor, TensorType, ReshapeOptions,
                                       FullyConnectedOptions)
    return F, locals()


def int_vector(b, start, values):
    start(b, len(values))
    for v in reversed(values):
        b.PrependInt32(int(v))
    return b.EndVector()


def build(params):
    _, m = load_format()
    b = flatbuffers.Builder(1 << 16)
    tensors = []  # (name, shape, buffer index)
    buffers = [b""]

    def tensor(name, shape, data=None):
        index = 0
        if data is not None:
            buffers.append(np.ascontiguousarray(data, dtype="<f4").tobytes())
            index = len(buffers) - 1
        tensors.append((name, list(shape), index))
        return len(tensors) - 1

    c1, c2 = params["w1"].shape[0], params["w2"].shape[0]
    classes = params["w3"].shape[0]
    t_in = tensor("input", [1, 32, 32, 3])
    t_w1 = tensor("conv1/filter", params["w1"].shape, params["w1"])
    t_b1 = tensor("conv1/bias", params["b1"].shape, params["b1"])
    t_a1 = tensor("conv1", [1, 32, 32, c1])
    t_p1 = tensor("pool1", [1, 16, 16, c1])
    t_w2 = tensor("conv2/filter", params["w2"].shape, params["w2"])
    t_b2 = tensor("conv2/bias", params["b2"].shape, params["b2"])
    t_a2 = tensor("conv2", [1, 16, 16, c2])
    t_p2 = tensor("pool2", [1, 8, 8, c2])
    t_flat = tensor("flatten", [1, 8 * 8 * c2])
    t_w3 = tensor("dense/weights", params["w3"].shape, params["w3"])
    t_b3 = tensor("dense/bias", params["b3"].shape, params["b3"])
    t_logits = tensor("logits", [1, classes])
    t_out = tensor("scores", [1, classes])

    codes = [CONV_2D, MAX_POOL_2D, RESHAPE, FULLY_CONNECTED, SOFTMAX]
    code_index = {c: i for i, c in enumerate(codes)}

    # Options tables.
    def conv_options():
        m["Conv2DOptions"].Conv2DOptionsStart(b)
        m["Conv2DOptions"].Conv2DOptionsAddPadding(b, m["Padding"].Padding.SAME)
        m["Conv2DOptions"].Conv2DOptionsAddStrideW(b, 1)
        m["Conv2DOptions"].Conv2DOptionsAddStrideH(b, 1)
        m["Conv2DOptions"].Conv2DOptionsAddFusedActivationFunction(b, m["ActivationFunctionType"].ActivationFunctionType.RELU)
        m["Conv2DOptions"].Conv2DOptionsAddDilationWFactor(b, 1)
        m["Conv2DOptions"].Conv2DOptionsAddDilationHFactor(b, 1)
        return m["Conv2DOptions"].Conv2DOptionsEnd(b)

    def pool_options():
        P = m["Pool2DOptions"]
        P.Pool2DOptionsStart(b)
        P.Pool2DOptionsAddPadding(b, m["Padding"].Padding.VALID)
        P.Pool2DOptionsAddStrideW(b, 2)
        P.Pool2DOptionsAddStrideH(b, 2)
        P.Pool2DOptionsAddFilterWidth(b, 2)
        P.Pool2DOptionsAddFilterHeight(b, 2)
        return P.Pool2DOptionsEnd(b)

    def reshape_options():
        R = m["ReshapeOptions"]
        shape = int_vector(b, R.ReshapeOptionsStartNewShapeVector, [1, 8 * 8 * c2])
        R.ReshapeOptionsStart(b)
        R.ReshapeOptionsAddNewShape(b, shape)
        return R.ReshapeOptionsEnd(b)

    def fc_options():
        FC = m["FullyConnectedOptions"]
        FC.FullyConnectedOptionsStart(b)
        return FC.FullyConnectedOptionsEnd(b)

    def softmax_options():
        S = m["SoftmaxOptions"]
        S.SoftmaxOptionsStart(b)
        S.SoftmaxOptionsAddBeta(b, 1.0)
        return S.SoftmaxOptionsEnd(b)

    BO = m["BuiltinOptions"].BuiltinOptions
    ops_spec = [
        (CONV_2D, [t_in, t_w1, t_b1], [t_a1], BO.Conv2DOptions, conv_options),
        (MAX_POOL_2D, [t_a1], [t_p1], BO.Pool2DOptions, pool_options),
        (CONV_2D, [t_p1, t_w2, t_b2], [t_a2], BO.Conv2DOptions, conv_options),
        (MAX_POOL_2D, [t_a2], [t_p2], BO.Pool2DOptions, pool_options),
        (RESHAPE, [t_p2], [t_flat], BO.ReshapeOptions, reshape_options),
        (FULLY_CONNECTED, [t_flat, t_w3, t_b3], [t_logits], BO.FullyConnectedOptions, fc_options),
        (SOFTMAX, [t_logits], [t_out], BO.SoftmaxOptions, softmax_options),
    ]
    O = m["Operator"]
    ops = []
    for code, ins, outs, otype, make in ops_spec:
        options = make()
        vin = int_vector(b, O.OperatorStartInputsVector, ins)
        vout = int_vector(b, O.OperatorStartOutputsVector, outs)
        O.OperatorStart(b)
        O.OperatorAddOpcodeIndex(b, code_index[code])
        O.OperatorAddInputs(b, vin)
        O.OperatorAddOutputs(b, vout)
        O.OperatorAddBuiltinOptionsType(b, otype)
        O.OperatorAddBuiltinOptions(b, options)
        ops.append(O.OperatorEnd(b))

    T = m["Tensor"]
    tensor_offsets = []
    for name, shape, buf in tensors:
        n = b.CreateString(name)
        s = int_vector(b, T.TensorStartShapeVector, shape)
        T.TensorStart(b)
        T.TensorAddShape(b, s)
        T.TensorAddType(b, m["TensorType"].TensorType.FLOAT32)
        T.TensorAddBuffer(b, buf)
        T.TensorAddName(b, n)
        tensor_offsets.append(T.TensorEnd(b))

    SG = m["SubGraph"]
    SG.SubGraphStartTensorsVector(b, len(tensor_offsets))
    for t in reversed(tensor_offsets):
        b.PrependUOffsetTRelative(t)
    vt = b.EndVector()
    vin = int_vector(b, SG.SubGraphStartInputsVector, [t_in])
    vout = int_vector(b, SG.SubGraphStartOutputsVector, [t_out])
    SG.SubGraphStartOperatorsVector(b, len(ops))
    for o in reversed(ops):
        b.PrependUOffsetTRelative(o)
    vops = b.EndVector()
    sg_name = b.CreateString("main")
    SG.SubGraphStart(b)
    SG.SubGraphAddTensors(b, vt)
    SG.SubGraphAddInputs(b, vin)
    SG.SubGraphAddOutputs(b, vout)
    SG.SubGraphAddOperators(b, vops)
    SG.SubGraphAddName(b, sg_name)
    sg = SG.SubGraphEnd(b)

    BF = m["Buffer"]
    buffer_offsets = []
    for data in buffers:
        if data:
            b.StartVector(1, len(data), 16)
            b.head = b.head - len(data)
            b.Bytes[b.head:b.head + len(data)] = data
            vec = b.EndVector()
            BF.BufferStart(b)
            BF.BufferAddData(b, vec)
        else:
            BF.BufferStart(b)
        buffer_offsets.append(BF.BufferEnd(b))

    OC = m["OperatorCode"]
    code_offsets = []
    for code in codes:
        OC.OperatorCodeStart(b)
        OC.OperatorCodeAddDeprecatedBuiltinCode(b, code)
        OC.OperatorCodeAddBuiltinCode(b, code)
        OC.OperatorCodeAddVersion(b, 1)
        code_offsets.append(OC.OperatorCodeEnd(b))

    M = m["Model"]

    def offsets_vector(start, items):
        start(b, len(items))
        for item in reversed(items):
            b.PrependUOffsetTRelative(item)
        return b.EndVector()

    vcodes = offsets_vector(M.ModelStartOperatorCodesVector, code_offsets)
    vsubgraphs = offsets_vector(M.ModelStartSubgraphsVector, [sg])
    vbuffers = offsets_vector(M.ModelStartBuffersVector, buffer_offsets)
    desc = b.CreateString("stroke classifier: triangle, rectangle, quadrilateral, round, scribble, open, cross")
    M.ModelStart(b)
    M.ModelAddVersion(b, 3)
    M.ModelAddOperatorCodes(b, vcodes)
    M.ModelAddSubgraphs(b, vsubgraphs)
    M.ModelAddDescription(b, desc)
    M.ModelAddBuffers(b, vbuffers)
    model = M.ModelEnd(b)
    b.Finish(model, file_identifier=b"TFL3")
    return bytes(b.Output())


def write_fixtures(params, raster, out, count):
    """Images of the held-out strokes that reach the model, with their numpy scores."""
    kinds, pre, _, images = train.read_raster(raster)
    take = np.where(pre == train.UNDECIDED)[0]
    rng = np.random.default_rng(11)
    chosen = np.sort(rng.choice(take, size=min(count, len(take)), replace=False))
    scores = train.forward(params, train.model_input(images[chosen]))
    with open(out, "wb") as f:
        f.write(b"OVSCOR01")
        f.write(struct.pack("<II", len(chosen), scores.shape[1]))
        for i, row in zip(chosen, scores):
            f.write(images[i].astype(np.uint8).tobytes())
            f.write(row.astype("<f4").tobytes())
    print(f"{len(chosen)} fixtures written to {out}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("weights")
    parser.add_argument("model")
    parser.add_argument("--fixtures", nargs=2, metavar=("RASTER", "OUT"))
    parser.add_argument("--count", type=int, default=24)
    args = parser.parse_args()
    params = {k: v.astype(np.float32) for k, v in np.load(args.weights).items()}
    data = build(params)
    with open(args.model, "wb") as f:
        f.write(data)
    digest = hashlib.sha256(data).hexdigest()
    with open(args.model + ".sha256", "w") as f:
        f.write(f"{digest}  {os.path.basename(args.model)}\n")
    print(f"{len(data)} bytes written to {args.model}, sha256 {digest}")
    if args.fixtures:
        write_fixtures(params, args.fixtures[0], args.fixtures[1], args.count)


if __name__ == "__main__":
    main()
