"""The trainer's feature tool on one second of audio: 93 whole frames of
42 features, 22 target gains and a voice target, all finite and in range.

    noise_features_smoke.py TOOL WORKDIR
"""
import os
import subprocess
import sys

import numpy as np

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
rng = np.random.default_rng(3)
t = np.arange(48000) / 48000.0
clean = (8000 * np.sin(2 * np.pi * 220 * t) * (t > 0.3)).astype(np.float32)
noisy = (clean + 1000 * rng.standard_normal(48000)).astype(np.float32)
paths = [os.path.join(work, n) for n in ("clean.f32", "noisy.f32", "rows.f32")]
clean.tofile(paths[0])
noisy.tofile(paths[1])
subprocess.run([tool] + paths, check=True)
rows = np.fromfile(paths[2], dtype=np.float32)
assert rows.size == 93 * 65, rows.size
rows = rows.reshape(93, 65)
assert np.all(np.isfinite(rows))
gains, voice = rows[:, 42:64], rows[:, 64]
assert np.all((gains == -1) | ((gains >= 0) & (gains <= 1))), "gains outside [0, 1]"
assert voice[:10].max() <= 0 and voice[-10:].min() == 1, voice
assert np.abs(rows[-10:, :42]).max() > 0, "features all zero on a loud tone"
print("ok")
