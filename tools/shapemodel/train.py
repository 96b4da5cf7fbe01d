#!/usr/bin/python3
"""Trains the stroke classifier in plain numpy and saves its weights.

The network is the one the plug-in runs: a [1, 32, 32, 3] float input of 0s and 1s,
conv 3x3 (SAME, ReLU) + max-pool 2x2, conv 3x3 (SAME, ReLU) + max-pool 2x2, a fully
connected layer to 7 scores and a softmax. Only strokes the geometry leaves undecided
(pre-class 12) reach the model, so only those are trained on.

  train.py WEIGHTS.npz RASTER... [--epochs N] [--seed S]
"""

import argparse
import sys

import numpy as np

import strokefile

K = {name: i for i, name in enumerate(strokefile.KINDS)}
# Model index of each generated kind; lines, arrows and angles that reach the model are open strokes.
TARGET = {
    "triangle": 0, "axis_rectangle": 1, "rotated_rectangle": 2, "quadrilateral": 2,
    "circle": 3, "ellipse": 3, "scribble": 4, "open_curve": 5, "line": 5, "arrow": 5,
    "angle": 5, "cross": 6,
}
CLASSES = 7
C1, C2 = 8, 16
UNDECIDED = 12


def read_raster(path):
    raw = open(path, "rb").read()
    assert raw[:8] == b"OVRAST01"
    n = int(np.frombuffer(raw, "<u4", 1, 8)[0])
    rec = np.frombuffer(raw, np.uint8, offset=12).reshape(n, 4 + 1024)
    return rec[:, 0], rec[:, 1], rec[:, 3], rec[:, 4:].reshape(n, 32, 32)


def model_input(images):
    """What the classifier feeds: each byte / 255 rounded in 8 bits, as float, three channels."""
    binary = (images.astype(np.float64) / 255.0).round().astype(np.float32)
    return np.repeat(binary[..., None], 3, axis=3)


def patches(x):
    """3x3 SAME patches of NHWC x as [N, H, W, 3, 3, C]."""
    n, h, w, c = x.shape
    p = np.pad(x, ((0, 0), (1, 1), (1, 1), (0, 0)))
    s = p.strides
    return np.lib.stride_tricks.as_strided(p, (n, h, w, 3, 3, c), (s[0], s[1], s[2], s[1], s[2], s[3]))


def conv_forward(x, w, b):
    """w in the file's layout [Cout, 3, 3, Cin]."""
    n, h, wd, c = x.shape
    cols = patches(x).reshape(n * h * wd, 9 * c)
    wm = w.transpose(1, 2, 3, 0).reshape(9 * c, -1)
    out = cols @ wm + b
    return out.reshape(n, h, wd, -1), cols


def conv_backward(dout, cols, x_shape, w):
    n, h, wd, c = x_shape
    cout = w.shape[0]
    d = dout.reshape(-1, cout)
    dwm = cols.T @ d
    db = d.sum(axis=0)
    wm = w.transpose(1, 2, 3, 0).reshape(9 * c, cout)
    dcols = (d @ wm.T).reshape(n, h, wd, 3, 3, c)
    dxp = np.zeros((n, h + 2, wd + 2, c), dtype=dout.dtype)
    for ky in range(3):
        for kx in range(3):
            dxp[:, ky:ky + h, kx:kx + wd, :] += dcols[:, :, :, ky, kx, :]
    dw = dwm.reshape(3, 3, c, cout).transpose(3, 0, 1, 2)
    return dxp[:, 1:-1, 1:-1, :], dw, db


def pool_forward(x):
    n, h, w, c = x.shape
    blocks = x.reshape(n, h // 2, 2, w // 2, 2, c).transpose(0, 1, 3, 5, 2, 4).reshape(n, h // 2, w // 2, c, 4)
    arg = blocks.argmax(axis=4)
    return np.take_along_axis(blocks, arg[..., None], axis=4)[..., 0], arg


def pool_backward(dout, arg, shape):
    n, h, w, c = shape
    grad = np.zeros((n, h // 2, w // 2, c, 4), dtype=dout.dtype)
    np.put_along_axis(grad, arg[..., None], dout[..., None], axis=4)
    return grad.reshape(n, h // 2, w // 2, c, 2, 2).transpose(0, 1, 4, 2, 5, 3).reshape(shape)


def forward(params, x, keep=False):
    a1, cols1 = conv_forward(x, params["w1"], params["b1"])
    r1 = np.maximum(a1, 0)
    p1, arg1 = pool_forward(r1)
    a2, cols2 = conv_forward(p1, params["w2"], params["b2"])
    r2 = np.maximum(a2, 0)
    p2, arg2 = pool_forward(r2)
    flat = p2.reshape(len(x), -1)  # NHWC order, as RESHAPE leaves it
    logits = flat @ params["w3"].T + params["b3"]
    shifted = logits - logits.max(axis=1, keepdims=True)
    e = np.exp(shifted)
    probs = e / e.sum(axis=1, keepdims=True)
    if not keep:
        return probs
    return probs, (x, a1, cols1, r1, arg1, p1, a2, cols2, r2, arg2, p2, flat)


def backward(params, cache, probs, labels):
    x, a1, cols1, r1, arg1, p1, a2, cols2, r2, arg2, p2, flat = cache
    n = len(labels)
    dlogits = probs.copy()
    dlogits[np.arange(n), labels] -= 1
    dlogits /= n
    g = {"w3": dlogits.T @ flat, "b3": dlogits.sum(axis=0)}
    dp2 = (dlogits @ params["w3"]).reshape(p2.shape)
    dr2 = pool_backward(dp2, arg2, r2.shape) * (a2 > 0)
    dp1, g["w2"], g["b2"] = conv_backward(dr2, cols2, p1.shape, params["w2"])
    dr1 = pool_backward(dp1, arg1, r1.shape) * (a1 > 0)
    _, g["w1"], g["b1"] = conv_backward(dr1, cols1, x.shape, params["w1"])
    return g


def init_params(rng):
    def he(shape, fan_in):
        return (rng.standard_normal(shape) * np.sqrt(2.0 / fan_in)).astype(np.float32)
    return {
        "w1": he((C1, 3, 3, 3), 27), "b1": np.zeros(C1, np.float32),
        "w2": he((C2, 3, 3, C1), 9 * C1), "b2": np.zeros(C2, np.float32),
        "w3": he((CLASSES, 8 * 8 * C2), 8 * 8 * C2), "b3": np.zeros(CLASSES, np.float32),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("weights")
    parser.add_argument("rasters", nargs="+")
    parser.add_argument("--epochs", type=int, default=12)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--batch", type=int, default=64)
    args = parser.parse_args()

    images, labels = [], []
    for path in args.rasters:
        kinds, pre, _, img = read_raster(path)
        take = pre == UNDECIDED
        images.append(img[take])
        labels.append(np.array([TARGET[strokefile.KINDS[k]] for k in kinds[take]], dtype=np.int64))
    x_all = model_input(np.concatenate(images))
    y_all = np.concatenate(labels)
    print(f"{len(y_all)} images; per model index {np.bincount(y_all, minlength=CLASSES).tolist()}")

    rng = np.random.default_rng(args.seed)
    order = rng.permutation(len(y_all))
    split = len(order) // 10
    val, tr = order[:split], order[split:]
    params = init_params(rng)
    m = {k: np.zeros_like(v) for k, v in params.items()}
    v = {k: np.zeros_like(p) for k, p in params.items()}
    lr, b1, b2, eps, step = 2e-3, 0.9, 0.999, 1e-8, 0
    for epoch in range(args.epochs):
        if epoch == int(args.epochs * 0.6):
            lr *= 0.3
        if epoch == int(args.epochs * 0.85):
            lr *= 0.3
        rng.shuffle(tr)
        loss = 0.0
        for start in range(0, len(tr), args.batch):
            idx = tr[start:start + args.batch]
            probs, cache = forward(params, x_all[idx], keep=True)
            loss += -np.log(probs[np.arange(len(idx)), y_all[idx]] + 1e-12).sum()
            grads = backward(params, cache, probs, y_all[idx])
            step += 1
            for k in params:
                g = grads[k].astype(np.float32)
                m[k] = b1 * m[k] + (1 - b1) * g
                v[k] = b2 * v[k] + (1 - b2) * g * g
                mh = m[k] / (1 - b1 ** step)
                vh = v[k] / (1 - b2 ** step)
                params[k] = (params[k] - lr * mh / (np.sqrt(vh) + eps)).astype(np.float32)
        pv = np.concatenate([forward(params, x_all[val[i:i + 512]]) for i in range(0, len(val), 512)])
        acc = (pv.argmax(axis=1) == y_all[val]).mean()
        print(f"epoch {epoch + 1}: loss {loss / len(tr):.4f}, held-back accuracy {acc:.4f}", flush=True)
    np.savez(args.weights, **params)
    print(f"weights saved to {args.weights}")


if __name__ == "__main__":
    sys.exit(main())
