#!/usr/bin/env bash
# Makes the ft8sim files of the sensitivity test once: "CQ K1ABC FN42" at 1500 Hz
# starting 0.5 s into the file (ft8sim counts DT from there), no Doppler spread,
# 10 files at each SNR from -10 to -24 dB in 2 dB steps, in <out>/snr<N>/. Folders already complete are kept, so reruns cost nothing.
# Usage: make_ft8sim_files.sh <out>
set -euo pipefail
out=$1
for snr in -10 -12 -14 -16 -18 -20 -22 -24; do
  dir="$out/snr$snr"
  [ "$(ls "$dir"/*.wav 2>/dev/null | wc -l)" -eq 10 ] && continue
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && ft8sim "CQ K1ABC FN42" 1500 0.0 0 0 10 "$snr" >/dev/null)
done
