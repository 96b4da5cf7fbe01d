#!/bin/sh
# The timer's chime at zero (resources/Sound/Timer.wav): two short bell tones, made with sox.
set -e
out="$(dirname "$0")/../../resources/Sound/Timer.wav"
sox -n -r 22050 -c 1 -b 16 "$out" \
    synth 0.18 sine 1320 fade q 0.005 0.18 0.12 : \
    synth 0.05 sine 0 : \
    synth 0.32 sine 990 fade q 0.005 0.32 0.25 \
    gain -4
