#!/usr/bin/env bash
# Remakes the small video files of the media tests (needs the ffmpeg tool). The files are kept in
# the repository, so a build does not need the tool.
set -euo pipefail
cd "$(dirname "$0")"
common=(-hide_banner -loglevel error -y -f lavfi -i "testsrc=size=160x90:rate=10" -f lavfi -i "sine=frequency=440:sample_rate=22050"
        -map 0:v -map 1:a -c:v mpeg4 -b:v 160k -g 10 -c:a aac -b:a 32k -ac 1 -map_metadata -1 -fflags +bitexact
        -flags:v +bitexact -flags:a +bitexact)
# 4 s, index first (playable while it downloads).
ffmpeg "${common[@]}" -t 4 -movflags +faststart clip.mp4
# 2 s, index last: a player must fetch the end of the file first.
ffmpeg "${common[@]}" -t 2 index_last.mp4
# The same, index first and shown turned by 90 degrees (the muxer writes the turn only on a copy).
ffmpeg -hide_banner -loglevel error -y -i index_last.mp4 -map 0 -c copy -metadata:s:v:0 rotate=90 -movflags +faststart \
  -fflags +bitexact rotated.mp4
