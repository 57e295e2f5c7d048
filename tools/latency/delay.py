#!/usr/bin/env python3
"""Delay of a program that plays the microphone to the speaker, measured on a private
PulseAudio server where the microphone is the left channel and the speaker the right
channel of one null sink: band-limited noise is played into the left channel while the
sink's monitor is recorded, so the lag of right behind left is the heard delay on one clock.

  delay.py play-record --dur S --block N --voice SINK --monitor SOURCE --workdir DIR [--json]
  delay.py analyze rec.raw --block N       (stereo s16le 22050 Hz)
"""
import argparse, json, os, subprocess, sys, time
import numpy as np

FS = 22050


def noise(seconds, seed=7):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(int(seconds * FS))
    # Band-limit by a moving-average difference, enough to keep it speech-like and clean.
    k = np.ones(4) / 4
    x = np.convolve(x, k, mode="same") - np.convolve(x, np.ones(64) / 64, mode="same")
    return (x / np.sqrt(np.mean(x ** 2)) * 0.1 * 32767).astype("<i2")


def lag(a, b, lo, hi):
    """Lag in samples (within [lo, hi]) at which b best matches a, by FFT cross-correlation."""
    n = 1
    while n < len(a) + len(b):
        n *= 2
    c = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)
    lags = np.arange(lo, hi + 1)
    vals = c[lags % n]
    i = int(np.argmax(vals))
    return int(lags[i])


def analyze(rec, block, settle=1.0):
    L = rec[:, 0].astype(float)
    R = rec[:, 1].astype(float)
    active = np.nonzero(np.abs(L) > 100)[0]
    if len(active) == 0:
        return {"error": "no signal on the microphone"}
    start = active[0] + int(settle * FS)
    end = active[-1] - int(0.5 * FS)
    lo, hi = 0, block + int(0.2 * FS)
    win = FS
    lags = []
    for s in range(start, end - win - hi, win):
        a = L[s:s + win]
        b = R[s:s + win + hi]
        lags.append(lag(a, b, lo, hi))
    if not lags:
        return {"error": "recording too short"}
    lags = np.array(lags)
    d = int(np.median(lags))
    # Dropouts: 10 ms blocks of the speaker far below the microphone's delayed level.
    B = FS // 100
    drops = 0
    for s in range(start + d, end - B, B):
        ref = np.sqrt(np.mean(L[s - d:s - d + B] ** 2))
        out = np.sqrt(np.mean(R[s:s + B] ** 2))
        if ref > 300 and out < ref * 0.1:
            drops += 1
    return {
        "block": block,
        "shown_ms": round(block * 1000 / FS, 3),
        "delay_samples": d,
        "delay_ms": round(d * 1000 / FS, 3),
        "excess_ms": round((d - block) * 1000 / FS, 3),
        "spread_ms": round((lags.max() - lags.min()) * 1000 / FS, 3),
        "windows": int(len(lags)),
        "dropouts": drops,
    }


def play_record(args):
    raw_in = os.path.join(args.workdir, "signal.raw")
    raw_out = os.path.join(args.workdir, "rec.raw")
    noise(args.dur).tofile(raw_in)
    env = dict(os.environ)
    rec = subprocess.Popen(["parec", "-d", args.monitor, "--format=s16le", "--rate=22050",
                            "--channels=2", "--latency-msec=20", raw_out], env=env)
    time.sleep(0.3)
    subprocess.run(["pacat", "-d", args.voice, "--format=s16le", "--rate=22050", "--channels=1",
                    "--latency-msec=20", raw_in], env=env, check=True, timeout=args.dur + 30)
    time.sleep(args.block / FS + 0.7)
    rec.terminate()
    rec.wait(timeout=10)
    data = np.fromfile(raw_out, dtype="<i2")
    data = data[: len(data) // 2 * 2].reshape(-1, 2)
    r = analyze(data, args.block)
    print(json.dumps(r) if args.json else
          " ".join(f"{k}={v}" for k, v in r.items()))
    return 0 if "error" not in r else 1


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    a = sub.add_parser("play-record")
    a.add_argument("--dur", type=float, default=12)
    a.add_argument("--block", type=int, required=True)
    a.add_argument("--voice", required=True)
    a.add_argument("--monitor", required=True)
    a.add_argument("--workdir", required=True)
    a.add_argument("--json", action="store_true")
    b = sub.add_parser("analyze")
    b.add_argument("raw")
    b.add_argument("--block", type=int, required=True)
    args = p.parse_args()
    if args.cmd == "play-record":
        return play_record(args)
    data = np.fromfile(args.raw, dtype="<i2")
    print(json.dumps(analyze(data[: len(data) // 2 * 2].reshape(-1, 2), args.block)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
