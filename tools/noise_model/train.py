#!/usr/bin/python3
"""Trains the noise reducer's built-in model and writes it into the engine.

    LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/openblas-pthread \
        /usr/bin/python3 tools/noise_model/train.py --build build/release

Needs espeak-ng, python3-scipy and python3-torch (Debian's, training only) and the
feature tool (cmake --build --preset release --target noise_features). Debian's
torch calls the reference BLAS, about twenty times slower here than OpenBLAS
(libopenblas0-pthread, picked per run through LD_LIBRARY_PATH as above). Steps:
mixtures of espeak-ng speech and generated noise, their rows from the engine's own
feature step, training of the network as the engine computes it towards gains
that respect the overlap-add (see overlap_targets) and, with --pitch-filter, an
output SNR that counts what the reducer's pitch filter does (see pitch_filtered),
and export of dsp/noise/noise_model_builtin.cpp and
tests/dsp/noise/builtin_model_fixture.h.
Every random draw comes from --seed, so a run is repeatable.
"""
import argparse
import multiprocessing
import os
import subprocess
import sys
import tempfile
import time

# The network's matrices are small: more BLAS threads than torch's two only spin,
# and runs side by side then starve each other. Read when numpy loads the library.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "2")
import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import export_model  # noqa: E402
import noise_sources as ns  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHUNK_SECONDS = 10.0
SCALE = 32000.0
ROW = 42 + 22 + 1
HALVES = 4 * 22
PITCH = 9 * 22
# The engine's sigmoid reaches exactly 1 from about this input on.
SATURATED_LOGIT = 16.0


def mixture(seed, languages, variants, tool, click_share):
    """One chunk: speech with pauses plus noise at a random SNR and level; its feature rows.
    A click_share of the chunks (drawn apart, so the others stay as they were) has
    clicks alone for noise: between clicks the speech is clean, and the network must
    learn to let it through rather than hold on to the last click."""
    rng = np.random.default_rng(seed)
    clicks_alone = np.random.default_rng([seed, 1]).random() < click_share
    n = int(CHUNK_SECONDS * ns.RATE)
    speech = np.zeros(n)
    pos = int(rng.uniform(0, 1.0) * ns.RATE)
    no_speech = rng.random() < 0.08
    while pos < n and not no_speech:
        voice = rng.choice(languages)
        if rng.random() < 0.7:
            voice += "+" + rng.choice(variants)
        x = ns.speak(ns.pseudo_text(rng, int(rng.integers(3, 14))), voice, int(rng.integers(110, 230)),
                     int(rng.integers(10, 90)))
        x *= rng.uniform(0.5, 1.0) / (np.max(np.abs(x)) + 1e-9)
        m = min(len(x), n - pos)
        speech[pos:pos + m] += x[:m]
        pos += m + int(rng.uniform(0.1, 1.5) * ns.RATE)

    high = 5000.0 if rng.random() < 0.2 else 2700.0
    noisy_part = np.zeros(n)
    kinds = rng.choice(ns.KINDS, size=int(rng.integers(1, 3)), replace=False)
    if clicks_alone:
        kinds = ["clicks"]
    for kind in kinds:
        noisy_part += rng.uniform(0.3, 1.0) * ns.noise(kind, n, rng)
    speech = ns.band_limit(speech, 300.0, high)
    noisy_part = ns.band_limit(noisy_part, 300.0, high)
    snr = rng.uniform(-5.0, 30.0)
    if no_speech:
        noisy_part *= 1.0
    else:
        noisy_part *= ns.rms(speech) / ns.rms(noisy_part) * 10 ** (-snr / 20)
    mix = speech + noisy_part
    # Levels as the receive gain control leaves them: a peak target and slow swings.
    t = np.arange(n) / ns.RATE
    swing = 10 ** (rng.uniform(-10, 10) / 20 * np.sin(2 * np.pi * t / rng.uniform(3, 20) + rng.uniform(0, 6.3)))
    gain = rng.uniform(0.3, 0.9) / (np.max(np.abs(mix * swing)) + 1e-9) * swing * SCALE
    clean = (speech * gain).astype(np.float32)
    noisy = (mix * gain).astype(np.float32)
    with tempfile.TemporaryDirectory() as d:
        clean.tofile(os.path.join(d, "c"))
        noisy.tofile(os.path.join(d, "n"))
        subprocess.run([tool] + [os.path.join(d, name) for name in ("c", "n", "o", "h", "p")], check=True)
        rows = np.fromfile(os.path.join(d, "o"), dtype=np.float32).reshape(-1, ROW)
        halves = np.fromfile(os.path.join(d, "h"), dtype=np.float32).reshape(-1, HALVES)
        pitch = np.fromfile(os.path.join(d, "p"), dtype=np.float32).reshape(-1, PITCH)
        return np.concatenate([rows, halves, pitch], 1)


def overlap_targets(rows, exponent, snap):
    """Puts before the halves' energies the gains the network learns, in place of the
    window's own sqrt(Es / Ex). The overlap-add gives each half of a window to a
    different output frame, so a gain that suits a click in one half also cuts
    the clean speech in the other: each band takes the larger of its two halves'
    Wiener gains Es / (Es + En), raised to the exponent (one window's noise
    estimate errs, and a steeper curve keeps steady noise down), and 1 where
    that exceeds snap, so clean speech passes untouched. -1 (no opinion) stays."""
    window = rows[:, 42:64]
    h = rows[:, ROW:ROW + HALVES].reshape(-1, 4, 22).astype(np.float64)
    speech_early, speech_late, noise_early, noise_late = h[:, 0], h[:, 1], h[:, 2], h[:, 3]
    early = (speech_early + 1e-3) / (speech_early + noise_early + 1e-3)
    late = (speech_late + 1e-3) / (speech_late + noise_late + 1e-3)
    g = np.maximum(early, late) ** exponent
    g = np.where(g > snap, 1.0, g)
    g = np.where(window < 0, -1.0, g).astype(np.float32)
    return np.concatenate([rows[:, :ROW], g, rows[:, ROW:]], 1)


def make_rows(args, training):
    languages, variants = ns.espeak_voices()
    held_lang, held_var = ns.held_out()
    if training:
        languages = [v for v in languages if v not in held_lang]
        variants = [v for v in variants if v not in held_var]
        count, base = args.chunks, args.seed * 1000003
    else:
        languages = sorted(held_lang)
        variants = sorted(held_var)
        count, base = args.validation_chunks, args.seed * 1000003 + 500000
    share = args.click_share if training else 0.0
    cache = os.path.join(args.cache, f"rows_{base}_{count}_{share:g}_pitch.npz") if args.cache else None
    if cache and os.path.exists(cache):
        with np.load(cache) as saved:
            rows = [saved[f"chunk{i}"] for i in range(count)]
    else:
        tool = os.path.join(args.build, "tools", "noise_features")
        jobs = [(base + i, languages, variants, tool, share) for i in range(count)]
        with multiprocessing.Pool(args.jobs) as pool:
            rows = pool.starmap(mixture, jobs)
        if cache:
            os.makedirs(args.cache, exist_ok=True)
            np.savez(cache, **{f"chunk{i}": r for i, r in enumerate(rows)})
    return [overlap_targets(r, args.exponent, args.snap) for r in rows]


def train(args, train_rows, valid_rows):
    import torch
    from torch import nn

    torch.manual_seed(args.seed)
    torch.set_num_threads(min(args.jobs, 2))  # small matrices: more threads only wait
    limit = (-0.5, 127.0 / 256.0)

    class Full(nn.Module):
        def __init__(self, nin, nout):
            super().__init__()
            self.w = nn.Parameter(torch.randn(nin, nout) * (0.5 / np.sqrt(nin)))
            self.b = nn.Parameter(torch.zeros(nout))

        def forward(self, x):
            return x @ self.w + self.b

    class Recurrent(nn.Module):
        """The engine's cell: the reset gate scales the state before its weights, one
        bias, a rectifier candidate."""

        def __init__(self, nin, n):
            super().__init__()
            self.n = n
            self.w = nn.Parameter(torch.randn(nin, 3 * n) * (0.5 / np.sqrt(nin)))
            self.u = nn.Parameter(torch.randn(n, 3 * n) * (0.5 / np.sqrt(n)))
            self.b = nn.Parameter(torch.zeros(3 * n))

        def step(self, xw, h):
            n = self.n
            hu = h @ self.u[:, :2 * n]
            z = torch.sigmoid(xw[:, :n] + hu[:, :n])
            r = torch.sigmoid(xw[:, n:2 * n] + hu[:, n:])
            c = torch.relu(xw[:, 2 * n:] + (h * r) @ self.u[:, 2 * n:])
            return z * h + (1 - z) * c

    class Net(nn.Module):
        def __init__(self):
            super().__init__()
            self.featureLayer = Full(42, 24)
            self.voiceLayer = Recurrent(24, 24)
            self.noiseLayer = Recurrent(90, 48)
            self.gainLayer = Recurrent(114, 96)
            self.gainOutput = Full(96, 22)
            self.voiceOutput = Full(24, 1)

        def forward(self, f):
            batch, steps, _ = f.shape
            a = torch.tanh(self.featureLayer(f))
            vw = a @ self.voiceLayer.w + self.voiceLayer.b
            hv = f.new_zeros(batch, 24)
            hn = f.new_zeros(batch, 48)
            hg = f.new_zeros(batch, 96)
            wn = self.noiseLayer.w
            gw = self.gainLayer.w
            # Input projections of the parts that do not depend on the recurrence.
            n_static = a @ wn[:24] + f @ wn[48:] + self.noiseLayer.b
            g_static = f @ gw[72:] + self.gainLayer.b
            voice_states, gain_states = [], []
            # unbind, not [:, t]: each slice's backward would fill a whole-sequence tensor.
            steps_v, steps_n, steps_g = vw.unbind(1), n_static.unbind(1), g_static.unbind(1)
            wn_voice, gw_voice, gw_noise = wn[24:48], gw[:24], gw[24:72]
            for t in range(steps):
                hv = self.voiceLayer.step(steps_v[t], hv)
                hn = self.noiseLayer.step(steps_n[t] + hv @ wn_voice, hn)
                hg = self.gainLayer.step(steps_g[t] + hv @ gw_voice + hn @ gw_noise, hg)
                voice_states.append(hv)
                gain_states.append(hg)
            hv_all = torch.stack(voice_states, 1)
            hg_all = torch.stack(gain_states, 1)
            logits = self.gainOutput(hg_all)
            return torch.sigmoid(logits), torch.sigmoid(self.voiceOutput(hv_all)), logits

    def loss_of(net, x):
        f = x[..., :42]
        v_true = x[..., 64:65]
        g_true = x[..., ROW:ROW + 22]
        g, v, logits = net(f)
        mask = (g_true >= 0).float()
        gt = g_true.clamp(0, 1)
        eps = 1e-6
        bce = -(gt * torch.log(g + eps) + (1 - gt) * torch.log(1 - g + eps))
        # Bands to pass whole although the window as a whole is noisy: noise in one
        # half only, a click, beside speech in the other. They are few, and the
        # network, which sees only the whole window, learns them last.
        window_gain = x[..., 42:64]
        passing = (gt == 1).float() * ((window_gain >= 0) & (window_gain < args.pass_window_gain)).float()
        weight = mask * (1 + (args.pass_weight - 1) * passing)
        gain_loss = (weight * (10 * (torch.sqrt(g + eps) - torch.sqrt(gt + eps)) ** 2 + (g - gt) ** 2 + 0.01 * bce)).sum() / (
            mask.sum() + 1)
        # Where the target is 1 the engine's sigmoid must give exactly 1: any less
        # and its pitch filter blends the pitch-delayed spectrum into clean speech.
        whole = mask * (gt == 1).float()
        saturation = (whole * torch.relu(SATURATED_LOGIT - logits)).sum() / (mask.sum() + 1)
        vmask = (v_true >= 0).float()
        vt = v_true.clamp(0, 1)
        vbce = -(vt * torch.log(v + eps) + (1 - vt) * torch.log(1 - v + eps))
        voice_loss = (vmask * vbce).sum() / (vmask.sum() + 1)
        distortion = segment_snr_loss(x, g, v_true) if args.snr_weight else 0.0
        return gain_loss + 0.5 * voice_loss + args.saturation_weight * saturation + args.snr_weight * distortion

    def segment_snr_loss(x, g, v_true):
        """Minus the mean SNR over 10 dB of the speech frames the gains would
        leave, as the held-out evaluation measures it (35 dB at most): frame j
        is the later half of window j plus the earlier half of window j + 1, so
        a gain is weighed by what it does to both. Speech and noise are taken as
        uncorrelated within a band: error = Es (1 - g)^2 + En g^2, or with
        --pitch-filter what the reducer's pitch filter leaves (pitch_filtered)."""
        h = x[..., ROW + 22:ROW + 22 + HALVES].reshape(*x.shape[:-1], 4, 22)
        speech_early, speech_late, noise_early, noise_late = h.unbind(-2)
        if args.pitch_filter:
            early, late = pitch_filtered(x, g, speech_early, speech_late, noise_early, noise_late)
        else:
            early = (1 - g) ** 2 * speech_early + g ** 2 * noise_early
            late = (1 - g) ** 2 * speech_late + g ** 2 * noise_late
        error = late[:, :-1].sum(-1) + early[:, 1:].sum(-1)
        speech = speech_late[:, :-1].sum(-1) + speech_early[:, 1:].sum(-1)
        snr = -10 * torch.log10(error / (speech + 1e-9) + 10 ** -3.5)
        frames = ((v_true[:, :-1, 0] == 1) & (speech > 0)).float()
        return -(frames * snr.clamp(min=-10.0)).sum() / (frames.sum() + 1) / 10

    def pitch_filtered(x, g, speech_early, speech_late, noise_early, noise_late):
        """The error each window half leaves per band once the reducer's pitch filter
        has acted: it adds the window a pitch period earlier (primed below), r
        sqrt(Ex / Ep) times, rescales the sum to the window's energy by n, and the
        gain scales both. With a = g n and b = a r the error is
        (a - 1)^2 Es + b^2 Es' + 2 (a - 1) b <S, S'> + a^2 En + b^2 En' + 2 a b <N, N'>,
        the primed terms scaled by the tool as the reducer scales them. Only a
        gain of exactly 1 keeps the filter off, so near a click a gain just under 1
        carries the click a period on into clean speech, which this shows."""
        p = x[..., ROW + 22 + HALVES:ROW + 22 + HALVES + PITCH].reshape(*x.shape[:-1], 9, 22)
        exp = p[..., 0, :]
        g2 = g * g
        ratio = exp * exp * (1 - g2) / (0.001 + g2 * (1 - exp * exp))
        r = torch.where(exp > g, torch.ones_like(g), torch.sqrt(ratio.clamp(1e-8, 1.0)))
        a = g * torch.rsqrt((1 + r * r + 2 * r * exp).clamp(min=1e-3))
        b = a * r

        def half(k, es, en):
            delayed_speech, delayed_noise, with_speech, with_noise = p[..., 1 + 4 * k:5 + 4 * k, :].unbind(-2)
            return ((a - 1) ** 2 * es + b ** 2 * delayed_speech + 2 * (a - 1) * b * with_speech
                    + a ** 2 * en + b ** 2 * delayed_noise + 2 * a * b * with_noise).clamp(min=0)

        return half(0, speech_early, noise_early), half(1, speech_late, noise_late)

    def windows(rows, length):
        out = []
        for r in rows:
            for s in range(0, len(r) - length + 1, length):
                out.append(r[s:s + length])
        return torch.from_numpy(np.array(out))

    seqs = windows(train_rows, args.sequence)
    train_rows.clear()  # from here on the rows live only as sequences: half the memory
    valid = windows(valid_rows, args.sequence)
    net = Net()
    if args.init:
        # Continue from an exported model: its int8 values over 256 are the weights.
        arrays = export_model.read_source(args.init)
        with torch.no_grad():
            for name, kind, nin, nout, act in export_model.LAYERS:
                layer = getattr(net, name)
                layer.b.copy_(torch.tensor(arrays[name + "Bias"] / 256.0))
                if kind == "full":
                    layer.w.copy_(torch.tensor(arrays[name + "Weights"].reshape(nin, nout) / 256.0))
                else:
                    layer.w.copy_(torch.tensor(arrays[name + "InputWeights"].reshape(nin, 3 * nout) / 256.0))
                    layer.u.copy_(torch.tensor(arrays[name + "StateWeights"].reshape(nout, 3 * nout) / 256.0))
    opt = torch.optim.Adam(net.parameters(), lr=args.rate)
    deadline = time.time() + args.minutes * 60
    epoch = 0
    history = []
    while time.time() < deadline and epoch < args.epochs:
        perm = torch.randperm(len(seqs))
        net.train()
        total, batches = 0.0, 0
        for i in range(0, len(perm), args.batch):
            loss = loss_of(net, seqs[perm[i:i + args.batch]])
            opt.zero_grad()
            loss.backward()
            opt.step()
            with torch.no_grad():
                for p in net.parameters():
                    p.clamp_(*limit)
            total += float(loss)
            batches += 1
            if time.time() > deadline:
                break
        net.eval()
        with torch.no_grad():
            vloss = float(loss_of(net, valid))
        epoch += 1
        history.append(vloss)
        print(f"epoch {epoch}: training {total / max(1, batches):.4f} validation {vloss:.4f}", flush=True)
        if time.time() > deadline - 0.3 * args.minutes * 60:
            for group in opt.param_groups:
                group["lr"] = args.rate / 4
    return net, epoch, history


def quantised(net):
    q = {}
    for name, kind, nin, nout, act in export_model.LAYERS:
        layer = getattr(net, name)
        if kind == "full":
            q[name] = {"bias": export_model.quantise(layer.b.detach().numpy()),
                       "weights": export_model.quantise(layer.w.detach().numpy())}
        else:
            q[name] = {"bias": export_model.quantise(layer.b.detach().numpy()),
                       "inputWeights": export_model.quantise(layer.w.detach().numpy()),
                       "stateWeights": export_model.quantise(layer.u.detach().numpy())}
    return q


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--chunks", type=int, default=3600, help="10-second training mixtures (3600 = 10 h)")
    p.add_argument("--validation-chunks", type=int, default=60)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--epochs", type=int, default=40)
    p.add_argument("--minutes", type=float, default=45.0, help="training time budget")
    p.add_argument("--sequence", type=int, default=100, help="frames per training sequence")
    p.add_argument("--batch", type=int, default=128)
    p.add_argument("--rate", type=float, default=2e-3, help="Adam's learning rate (a quarter of it for the last 30 %%)")
    p.add_argument("--init", help="an exported model source to continue training from")
    p.add_argument("--cache", help="a folder that keeps the tool's rows, so runs on the same mixtures share them "
                   "(empty it when the feature step changes)")
    p.add_argument("--click-share", type=float, default=0.0,
                   help="the fraction of training mixtures whose noise is clicks alone")
    p.add_argument("--pass-weight", type=float, default=1.0,
                   help="of the gain loss in bands to pass whole in a noisy window (noise in one half only)")
    p.add_argument("--pass-window-gain", type=float, default=0.7,
                   help="below this window gain sqrt(Es / Ex) a band whose target is 1 is one to pass")
    p.add_argument("--exponent", type=float, default=2.0, help="of the target's Wiener gain")
    p.add_argument("--snap", type=float, default=0.8, help="target gains above this become 1")
    p.add_argument("--saturation-weight", type=float, default=0.01,
                   help="of the push towards the engine's exact 1 where the target is 1")
    p.add_argument("--snr-weight", type=float, default=1.0,
                   help="weight of the output's speech-frame SNR beside the band-gain loss (0: none)")
    p.add_argument("--pitch-filter", action="store_true",
                   help="the SNR is that of the output of the reducer's pitch filter, not of the gains alone")
    p.add_argument("--source", default=os.path.join(ROOT, "dsp", "noise", "noise_model_builtin.cpp"))
    p.add_argument("--fixture", default=os.path.join(ROOT, "tests", "dsp", "noise", "builtin_model_fixture.h"))
    args = p.parse_args()

    started = time.time()
    earlier = export_model.read_source(args.init)["comment"] if args.init else []
    train_rows = make_rows(args, True)
    valid_rows = make_rows(args, False)
    frames = sum(len(r) for r in train_rows)
    print(f"{frames} training frames ({frames * 512 / 48000 / 3600:.2f} h) in {time.time() - started:.0f} s",
          flush=True)
    net, epochs, history = train(args, train_rows, valid_rows)
    q = quantised(net)

    fixture_features = valid_rows[0][:200, :42]
    outputs = export_model.emulate(q, fixture_features)
    export_model.write_fixture(args.fixture, fixture_features, outputs)
    command = " ".join(["LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/openblas-pthread /usr/bin/python3",
                        "tools/noise_model/train.py"] + [
        f"--chunks {args.chunks}", f"--validation-chunks {args.validation_chunks}", f"--seed {args.seed}",
        f"--jobs {args.jobs}",
        f"--epochs {args.epochs}", f"--minutes {args.minutes:g}", f"--sequence {args.sequence}",
        f"--batch {args.batch}", f"--rate {args.rate:g}", f"--click-share {args.click_share:g}",
        f"--exponent {args.exponent:g}", f"--snap {args.snap:g}",
        f"--saturation-weight {args.saturation_weight:g}", f"--pass-weight {args.pass_weight:g}",
        f"--pass-window-gain {args.pass_window_gain:g}", f"--snr-weight {args.snr_weight:g}"]
        + (["--pitch-filter"] if args.pitch_filter else [])
        # The earlier model's own header follows; its path here would be a scratch file's.
        + (["--init <the model below>"] if args.init else []))
    comment = (
        "The noise reducer's built-in model, trained by this project.\n"
        f"Data: {args.chunks} ten-second mixtures ({frames * 512 / 48000 / 3600:.2f} h) of espeak-ng speech\n"
        "(pseudo-words, every voice and variant except tools/noise_model/held_out_voices.txt, rate 110-229,\n"
        "pitch 10-89, 22050 -> 48000 Hz) with generated noise (white, pink, brown, hiss, mains hum, clicks,\n"
        f"carriers; one or two kinds, clicks alone in a share of {args.click_share:g}), SNR -5...30 dB,\n"
        "band 300-2700 Hz (a fifth up to 5 kHz), peaks 0.3-0.9 of full scale with slow +-10 dB swings,\n"
        "times 32000; rows by tools/noise_model/noise_features.\n"
        f"Seeds: mixtures {args.seed} * 1000003 + i (validation + 500000), torch.manual_seed({args.seed}).\n"
        f"Epochs: {epochs} over {args.sequence}-frame sequences in batches of {args.batch} (Adam, {args.rate:g}, a quarter\n"
        "of it for the last 30 % of the time)" + (", continuing from the model below" if args.init else "") + ";\n"
        + f"targets: per band the larger of its window halves' Wiener gains, ^{args.exponent:g}, 1 above {args.snap:g};\n"
        + f"loss: band gains ({args.pass_weight:g} x where a window of gain under {args.pass_window_gain:g} is to pass) and voice, {args.saturation_weight:g} x the push to the engine's exact 1 where the target is 1"
        + (f",\nless {args.snr_weight:g} x the output's speech-frame SNR over 10 dB (capped at 35 dB)" if args.snr_weight else "")
        + (", the pitch filter's output" if args.snr_weight and args.pitch_filter else "")
        + ";\n" +
        f"validation loss (held-out voices) {history[-1]:.4f}, first epoch {history[0]:.4f}.\n"
        f"Remade by: {command}\n"
        f"Torch {__import__('torch').__version__}; {time.time() - started:.0f} s on {args.jobs} jobs.")
    if earlier:
        comment += "\nThe model it continued from:\n" + "\n".join("  " + line for line in earlier)
    export_model.write_source(args.source, q, comment)
    print(comment)


if __name__ == "__main__":
    main()
