"""Speech and noise for the noise reducer's model and its tests.

Shared by the trainer (train.py) and the test clips (tests/dsp/noise/make_clips.py)
so both draw speech and noise the same way; only the seeds and the voices differ.
Everything is mono at 48 kHz; levels are set by the callers.
"""
import io
import os
import subprocess

import numpy as np
from scipy import signal
from scipy.io import wavfile

RATE = 48000
HERE = os.path.dirname(os.path.abspath(__file__))

SYLLABLES = [c + v for c in "bdfgklmnprstvz" for v in "aeiou"] + ["an", "el", "is", "on", "ur"]


def held_out():
    """(languages, variants) that training never uses."""
    languages, variants = set(), set()
    with open(os.path.join(HERE, "held_out_voices.txt")) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2 and parts[0] == "language":
                languages.add(parts[1])
            elif len(parts) == 2 and parts[0] == "variant":
                variants.add(parts[1])
    return languages, variants


def espeak_voices():
    """(languages, variants) espeak-ng offers."""
    def listing(arg):
        out = subprocess.run(["espeak-ng", arg], capture_output=True, text=True, check=True).stdout
        rows = [line.split() for line in out.splitlines()[1:]]
        return [r for r in rows if len(r) >= 5]
    languages = [r[1] for r in listing("--voices")]
    # A few listed codes are refused as voice names; keep those espeak-ng speaks.
    languages = [v for v in languages
                 if subprocess.run(["espeak-ng", "-v", v, "-q", "ba"], capture_output=True).returncode == 0]
    variants = [r[4].split("/")[-1] for r in listing("--voices=variant")]
    return languages, variants


def pseudo_text(rng, words):
    """Nonsense words with sentence breaks: every language's rules pronounce them."""
    out = []
    for i in range(words):
        w = "".join(rng.choice(SYLLABLES) for _ in range(rng.integers(1, 4)))
        out.append(w)
        if rng.random() < 0.12:
            out[-1] += rng.choice([".", ",", "?", "!"])
    return " ".join(out) + "."


def speak(text, voice, rate, pitch):
    """espeak-ng's speech of text, resampled 22050 -> 48000 Hz, float in [-1, 1]."""
    wav = subprocess.run(["espeak-ng", "-v", voice, "-s", str(rate), "-p", str(pitch), "--stdout", text],
                         capture_output=True, check=True).stdout
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        sr, x = wavfile.read(io.BytesIO(wav))
    x = x.astype(np.float64) / 32768.0
    return signal.resample_poly(x, 320, 147)


def codec2_clip(name):
    """A clean codec2-examples recording (8 kHz, 16-bit raw) at 48 kHz."""
    x = np.fromfile(f"/usr/share/codec2/raw/{name}.raw", dtype="<i2").astype(np.float64) / 32768.0
    return signal.resample_poly(x, 6, 1)


def band_limit(x, low=300.0, high=2700.0):
    sos = signal.butter(6, [low, high], btype="bandpass", fs=RATE, output="sos")
    return signal.sosfilt(sos, x)


def noise(kind, n, rng):
    """n samples of one noise kind, unit RMS."""
    t = np.arange(n) / RATE
    if kind == "white":
        x = rng.standard_normal(n)
    elif kind == "pink":
        spectrum = np.fft.rfft(rng.standard_normal(n))
        f = np.maximum(np.fft.rfftfreq(n, 1.0 / RATE), 20.0)
        x = np.fft.irfft(spectrum / np.sqrt(f), n)
    elif kind == "brown":
        x = signal.lfilter([1.0], [1.0, -0.999], rng.standard_normal(n))
    elif kind == "hiss":
        low = rng.uniform(300, 1500)
        sos = signal.butter(4, [low, min(low + rng.uniform(500, 4000), 20000)], btype="bandpass", fs=RATE,
                            output="sos")
        x = signal.sosfilt(sos, rng.standard_normal(n))
    elif kind == "hum":
        mains = rng.choice([50.0, 60.0])
        x = np.zeros(n)
        for h in range(1, 40):
            x += rng.uniform(0.1, 1.0) / h ** rng.uniform(0.3, 1.0) * np.sin(2 * np.pi * mains * h * t + rng.uniform(0, 6.3))
        x += 0.05 * rng.standard_normal(n)
    elif kind == "clicks":
        x = 0.05 * rng.standard_normal(n)
        count = int(rng.uniform(2, 30) * n / RATE)
        for p in rng.integers(0, n, count):
            length = int(rng.integers(5, 200))
            x[p:p + length] += rng.uniform(2, 20) * rng.standard_normal(len(x[p:p + length])) * np.exp(
                -np.arange(len(x[p:p + length])) / max(1, length / 4))
    elif kind == "carrier":
        f0 = rng.uniform(300, 3000)
        drift = rng.uniform(-50, 50) if rng.random() < 0.5 else 0.0
        phase = 2 * np.pi * np.cumsum(f0 + drift * np.sin(2 * np.pi * t / rng.uniform(2, 10))) / RATE
        x = np.sin(phase) + 0.1 * rng.standard_normal(n)
    else:
        raise ValueError(kind)
    return x / (np.sqrt(np.mean(x ** 2)) + 1e-12)


KINDS = ["white", "pink", "brown", "hiss", "hum", "clicks", "carrier"]


def rms(x):
    return np.sqrt(np.mean(x ** 2) + 1e-20)
