#!/usr/bin/env python3
"""A numpy model of the DAB test bench's frame and matched filter, for the figures
its test holds the mode to: the strongest correlation of a frame and where it lies.

Usage: dab_model.py <dab-prs-mode1.txt>
"""
import sys

import numpy as np


def phase_reference(path, n=2048):
    blocks, h, section = [], [], None
    for line in open(path):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        if line in ('blocks', 'h'):
            section = line
            continue
        (blocks if section == 'blocks' else h).append([int(v) for v in line.split()])
    bins = np.zeros(n, complex)
    for kmin, kmax, i, off in blocks:
        for k in range(kmin, kmax + 1):
            bins[k % n] = np.exp(1j * np.pi / 2 * (h[i][k - kmin] + off))
    return bins


def main():
    prs = phase_reference(sys.argv[1])
    symbol = np.fft.ifft(prs) * len(prs)  # unscaled inverse
    frame = np.zeros(196608, complex)
    frame[3160:5208] = symbol
    frame[2656:3160] = symbol[-504:]
    frame[5208] = 1
    frame[5712] = 2
    taps = np.fft.ifft(np.conj(prs)) * len(prs)
    out = np.abs(np.convolve(frame, taps)[: len(frame)])
    at = int(np.argmax(out))
    print(f'peak {out[at]:.1f} at {at}')


main()
