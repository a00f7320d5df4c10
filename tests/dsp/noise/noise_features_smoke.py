"""The trainer's feature tool on one second of audio: 93 whole frames of
42 features, 22 target gains and a voice target, all finite and in range, and
with a fourth path the speech and noise energies of each window's two halves,
with a fifth what the pitch filter would add to them.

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
paths = [os.path.join(work, n) for n in ("clean.f32", "noisy.f32", "rows.f32", "halves.f32", "pitch.f32")]
clean.tofile(paths[0])
noisy.tofile(paths[1])
subprocess.run([tool] + paths[:3], check=True)
first = np.fromfile(paths[2], dtype=np.float32)
subprocess.run([tool] + paths[:4], check=True)
halves_alone = np.fromfile(paths[3], dtype=np.float32)
subprocess.run([tool] + paths, check=True)
rows = np.fromfile(paths[2], dtype=np.float32)
assert rows.size == 93 * 65, rows.size
rows = rows.reshape(93, 65)
assert np.all(np.isfinite(rows))
gains, voice = rows[:, 42:64], rows[:, 64]
assert np.all((gains == -1) | ((gains >= 0) & (gains <= 1))), "gains outside [0, 1]"
assert voice[:10].max() <= 0 and voice[-10:].min() == 1, voice
assert np.abs(rows[-10:, :42]).max() > 0, "features all zero on a loud tone"
assert np.array_equal(rows.ravel(), first), "the halves output changed the rows"
assert np.array_equal(np.fromfile(paths[3], dtype=np.float32), halves_alone), "the pitch output changed the halves"

halves = np.fromfile(paths[3], dtype=np.float32)
assert halves.size == 93 * 88, halves.size
speech_early, speech_late, noise_early, noise_late = halves.reshape(93, 4, 22).transpose(1, 0, 2)
assert np.all(np.isfinite(halves)) and halves.min() >= 0
# The tone starts 0.3 s in, within frame 28: the window ending with it holds it
# only in its later half; a steady tone and steady noise fill both halves alike.
assert speech_early[:28].max() == 0 and speech_late[:28].max() == 0
assert speech_early[28].max() == 0 and speech_late[28].sum() > 0
steady = slice(40, 93)
assert np.allclose(speech_early[steady].sum(1).mean(), speech_late[steady].sum(1).mean(), rtol=0.05)
assert np.allclose(noise_early[steady].sum(1).mean(), noise_late[steady].sum(1).mean(), rtol=0.05)

# The pitch terms: the normalised correlations, then per half the delayed
# speech's and noise's energies and the two correlations, scaled to the window.
pitch = np.fromfile(paths[4], dtype=np.float32)
assert pitch.size == 93 * 198, pitch.size
pitch = pitch.reshape(93, 9, 22)
assert np.all(np.isfinite(pitch))
exp = pitch[:, 0]
for half, (speech, noise) in enumerate([(speech_early, noise_early), (speech_late, noise_late)]):
    delayed_speech, delayed_noise, with_speech, with_noise = pitch[:, 1 + 4 * half:5 + 4 * half].transpose(1, 0, 2)
    assert delayed_speech.min() >= 0 and delayed_noise.min() >= 0
    # Correlations of the same triangular bands: |<a, b>| <= |a| |b|.
    assert np.all(np.abs(with_speech) <= np.sqrt(speech * delayed_speech) * 1.001 + 1e-3)
    assert np.all(np.abs(with_noise) <= np.sqrt(noise * delayed_noise) * 1.001 + 1e-3)
    # A period of a steady 220 Hz tone later the tone is the same (its bands 1
    # and 2); white noise a period later is another noise.
    tone = with_speech[steady, 1:3] / np.sqrt(speech[steady, 1:3] * delayed_speech[steady, 1:3])
    assert tone.min() > 0.9, tone.min()
    other = np.abs(with_noise[steady, 5:]).sum() / np.sqrt(noise[steady, 5:] * delayed_noise[steady, 5:]).sum()
    assert other < 0.2, other
    # Before the tone there is no speech, delayed or not.
    assert delayed_speech[:28].max() == 0 and with_speech[:28].max() == 0
assert exp[steady, 1:3].min() > 0.9, exp[steady, 1:3].min()
print("ok")
