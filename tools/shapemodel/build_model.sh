#!/bin/bash
# Builds the shape model from scratch: generates strokes, draws their images with the
# recognizer's own geometry, trains, and writes the model, its digest, the held-out sets and
# the score fixtures into the tree. Run once by hand (about 20 minutes); CI never trains.
#   tools/shapemodel/build_model.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
raster="$build/bin/shapemodel_raster"
cmake --build "$build" --target shapemodel_raster

shapes=triangle,axis_rectangle,rotated_rectangle,circle,ellipse,line,arrow,angle,scribble
# Training seeds 1 to 3; the held-out sets use seeds the training never sees.
"$py" "$here/generate.py" "$work/train1.strokes" --seed 1 --per-kind 2000 --set train
"$py" "$here/generate.py" "$work/train2.strokes" --seed 2 --per-kind 800 --set clean
"$py" "$here/generate.py" "$work/train3.strokes" --seed 3 --per-kind 600 --set exact
"$py" "$here/generate.py" "$root/tests/recognizer/data/heldout_clean.strokes" --seed 9001 --per-kind 200 --set clean --kinds "$shapes"
"$py" "$here/generate.py" "$root/tests/recognizer/data/heldout_noisy.strokes" --seed 9002 --per-kind 200 --set noisy --kinds "$shapes"
for set in train1 train2 train3; do
    "$raster" images "$work/$set.strokes" "$work/$set.raster"
done
"$raster" images "$root/tests/recognizer/data/heldout_noisy.strokes" "$work/noisy.raster"

"$py" "$here/train.py" "$work/weights.npz" "$work/train1.raster" "$work/train2.raster" "$work/train3.raster" --epochs 20
"$py" "$here/writemodel.py" "$work/weights.npz" "$root/recognizer/model/shape.tflite" \
    --fixtures "$work/noisy.raster" "$root/tests/recognizer/data/modelscores.bin" --count 32

cmake --build "$build" --target ov_recognizer_model shapemodel_raster
"$raster" score "$build/bin/Assets/Recognizer" "$root/tests/recognizer/data/heldout_clean.strokes" \
    "$root/tests/recognizer/data/heldout_noisy.strokes"
