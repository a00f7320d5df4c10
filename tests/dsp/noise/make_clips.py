"""Test clips for the built-in noise model, written into the build tree.

    make_clips.py OUTDIR

Speech the model never trained on: espeak-ng voices and languages held out of
training (tools/noise_model/held_out_voices.txt) and the clean codec2-examples
recordings; noise from seeds the trainer never draws. All at 48 kHz in the
reducer's scale (float32 raw): speech band-limited to 300-2700 Hz with peaks at
half scale (16000), noise band-limited to the same band at unit RMS.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "noise_model"))
import noise_sources as ns  # noqa: E402

CODEC2 = ["hts1a", "hts2a", "morig", "forig", "big_dog", "cross"]
NOISE_SEED = 7_700_000  # the trainer draws seed * 1000003 + i, i < 600000: this lies between --seed 7 and 8
SECONDS = 40


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    languages, variants = ns.held_out()
    rng = np.random.default_rng(NOISE_SEED)
    clips = {}
    for i, (language, variant) in enumerate(zip(sorted(languages), sorted(variants) * 2)):
        if i >= 4:
            break
        x = np.zeros(int(0.7 * ns.RATE))
        for _ in range(4):
            speech = ns.speak(ns.pseudo_text(rng, 8), f"{language}+{variant}", int(rng.integers(130, 200)),
                              int(rng.integers(30, 70)))
            x = np.concatenate([x, speech, np.zeros(int(rng.uniform(0.5, 1.0) * ns.RATE))])
        clips[f"espeak_{language}"] = x
    for name in CODEC2:
        pause = np.zeros(int(0.5 * ns.RATE))
        clips[name] = np.concatenate([pause, ns.codec2_clip(name), pause])
    names = []
    for name, x in clips.items():
        x = ns.band_limit(x)
        x *= 16000.0 / np.max(np.abs(x))
        x.astype(np.float32).tofile(os.path.join(out, f"speech_{name}.f32"))
        names.append(name)
    for k, kind in enumerate(["white", "pink", "hum", "clicks"]):
        noise_rng = np.random.default_rng(NOISE_SEED + 1 + k)
        x = ns.band_limit(ns.noise(kind, SECONDS * ns.RATE, noise_rng))
        x /= ns.rms(x)
        x.astype(np.float32).tofile(os.path.join(out, f"noise_{kind}.f32"))
    with open(os.path.join(out, "speech.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


if __name__ == "__main__":
    main()
