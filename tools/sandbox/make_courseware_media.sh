#!/bin/sh
# Makes the sandbox's media courseware: a 20 s video, a test pattern with the second burned in
# large in its middle (so a grab tells where playback stands) and a quiet tone under it, and a
# 20 s tone. Key frames every second keep seeks exact.
#   make_courseware_media.sh OUTDIR FONTFILE
set -eu
out=$1
font=$2
mkdir -p "$out"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc=size=640x360:rate=25:duration=20" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=20" \
  -vf "drawtext=fontfile=$font:text='%{eif\:t\:d}':fontsize=120:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=12:x=(w-tw)/2:y=(h-th)/2" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -keyint_min 25 \
  -c:a aac -b:a 64k -af "volume=0.2" -shortest -movflags +faststart \
  -f mp4 "$out/Lesson video.mp4.part"
mv "$out/Lesson video.mp4.part" "$out/Lesson video.mp4"
sox -n -r 44100 -c 1 -b 16 "$out/Lesson tone.wav.part.wav" synth 20 sine 440 vol 0.4 fade 0.05 20 0.05
mv "$out/Lesson tone.wav.part.wav" "$out/Lesson tone.wav"
