#!/usr/bin/python3
"""Test signal and delay analysis for the end-to-end test and the latency bench.

  delaymeter.py generate --seconds S --out signal.raw
      band-limited noise (100 Hz to 5 kHz, -20 dBFS RMS), 16-bit mono raw at 22050 Hz.
  delaymeter.py analyse --recording room.raw --block N [--out result.json]
      room.raw: 16-bit stereo raw, left what the microphone heard, right what the program
      played, both on one clock. Prints and writes the figures as JSON.
  delaymeter.py summary result.json
      the figures of one result in one line.
  delaymeter.py judge --max-excess MS [--window-tolerance MS] [--probe probe.txt] result.json:program-stats.txt...
      the verdict over the settings of one run (see judge()); exit code 1 on a failure.
  delaymeter.py causes result.json program-stats.txt [probe.txt]
      each dropout with its cause, from the moments the program and the stall probe logged
      (see causes()).

Figures: the delay (median of the 1-second windows, in samples and ms), its excess over the
block length N (the delay the window shows), the spread (p95 - p5 of the windows), jumps
between neighbouring windows, silent 10 ms blocks (more than 20 dB below the delayed input),
damaged ones (differing from the delayed input by more than a third of its level), dropouts
(stretches of silent or damaged blocks, each one event a listener hears), the gain and the
residual of the output against the delayed input (-240 dB: bit-exact), and the fine offset:
per 100 ms piece, the fraction of a sample the output lies beyond its window's delay at the
best fit and what is left at that fit (a fractional move the windows missed shows as an
offset with a low residual; sound jittering from cycle to cycle as a residual no offset
brings down).
"""
import argparse
import json
import os
import sys

import numpy as np

RATE = 22050
BLOCK10 = RATE // 100            # 10 ms blocks for dropouts and damage
WINDOW = RATE                    # 1 s windows for the spread
SEARCH = int(0.020 * RATE)       # each window searches +-20 ms around the overall delay


def generate(seconds, seed=7):
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    spectrum = np.fft.rfft(rng.standard_normal(n))
    freqs = np.fft.rfftfreq(n, 1.0 / RATE)
    spectrum[(freqs < 100) | (freqs > 5000)] = 0
    x = np.fft.irfft(spectrum, n)
    x *= 0.1 / np.sqrt(np.mean(x ** 2))
    # Short fades, so the edges do not click.
    fade = int(0.01 * RATE)
    ramp = np.linspace(0.0, 1.0, fade)
    x[:fade] *= ramp
    x[-fade:] *= ramp[::-1]
    return np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")


def correlate_valid(long, short):
    """c[j] = sum_i long[i + j] * short[i] for j in 0..len(long) - len(short), by FFT."""
    n = len(long) + len(short)
    size = 1 << (n - 1).bit_length()
    c = np.fft.irfft(np.fft.rfft(long, size) * np.conj(np.fft.rfft(short, size)), size)
    return c[:len(long) - len(short) + 1]


def ncc_valid(long, short):
    """Normalised correlation of `short` with each slice long[j:j + len(short)]."""
    c = correlate_valid(long, short)
    n = len(short)
    energy = np.concatenate([[0.0], np.cumsum(long ** 2)])
    return c / np.sqrt((energy[n:] - energy[:-n]) * float(np.dot(short, short)) + 1e-20)


def peak(c, k):
    """Sub-sample position of the peak at k (parabola through three points)."""
    if 0 < k < len(c) - 1:
        a, b, d = c[k - 1], c[k], c[k + 1]
        den = a - 2 * b + d
        if den != 0:
            return k + 0.5 * (a - d) / den
    return float(k)


def overall_delay(mic, out, max_lag):
    """The lag of out behind mic (0..max_lag samples) with the highest correlation."""
    lags = max_lag + 1
    padded = np.concatenate([np.zeros(lags - 1), mic])
    # c[j] = sum_n padded[n + j] out[n] = sum_n mic[n + j - lags + 1] out[n]: lag = lags-1-j.
    c = correlate_valid(padded, out[:len(mic)])
    c = c[::-1]  # index = lag
    k = int(np.argmax(c))
    return peak(c, k)


def fractional_shift(x, frac):
    """x delayed by frac (0..1) of a sample, band-limited (by the phase of its spectrum);
    unchanged when frac is within a thousandth of a whole sample."""
    if frac < 1e-3:
        return x
    if frac > 1 - 1e-3:
        return np.concatenate([[0.0], x[:-1]])
    n = len(x)
    size = 1 << n.bit_length()
    spectrum = np.fft.rfft(x, size)
    spectrum *= np.exp(-2j * np.pi * np.fft.rfftfreq(size) * frac)
    return np.fft.irfft(spectrum, size)[:n]


FINE_CHUNK = RATE // 10          # the fine alignment's pieces: 100 ms
FINE_REACH = 128                 # how far (samples) a piece's fit looks: two 48 kHz cycles of 128


def fine_offset(mic, out, t, d):
    """(offset, residual dB): how far (samples, within FINE_REACH) out[t:t + FINE_CHUNK]
    lies beyond the delay d, best whole lag first and then its fraction, fitted by shifting
    the microphone's band-limited sound; and what is left of the output at that fit (gain
    taken out). None outside the recording."""
    whole = int(np.floor(d))
    pad = FINE_REACH + 2
    a = t - whole - pad
    if a < 0 or a + FINE_CHUNK + 2 * pad > len(mic):
        return None
    o = out[t:t + FINE_CHUNK]
    seg = mic[a:a + FINE_CHUNK + 2 * pad]
    oo = float(np.dot(o, o)) + 1e-20
    # Whole lags: j pairs o with seg[j:], a lag of pad - j beyond `whole`.
    j = int(np.argmax(ncc_valid(seg, o)))
    lag = pad - j
    size = 1 << len(seg).bit_length()
    spectrum = np.fft.rfft(seg, size)
    freqs = np.fft.rfftfreq(size)

    def left(shift):   # beyond `whole`, within a sample or two of `lag`
        s = np.fft.irfft(spectrum * np.exp(-2j * np.pi * freqs * shift), size)[pad:pad + FINE_CHUNK]
        ss = float(np.dot(s, s)) + 1e-20
        return (oo - float(np.dot(o, s)) ** 2 / ss) / oo

    coarse = lag + np.arange(-12, 13) / 8.0
    k = coarse[int(np.argmin([left(x) for x in coarse]))]
    fine = k + np.arange(-16, 17) / 128.0
    errs = [left(x) for x in fine]
    i = int(np.argmin(errs))
    return float(fine[i] + whole - d), float(10 * np.log10(max(errs[i], 1e-24)))


def fine_alignment(mic, out, spans):
    """Over the loud 100 ms pieces of spans [(start, stop, delay)]: the median offset of
    the output beyond the windows' delays in samples, its 5th and 95th percentiles, and the
    median residual at the best fit. A path that moved the sound by a fraction of a sample
    while the windows' delays stayed put shows here as an offset with a low residual (a
    stretch a cycle late as an offset of a cycle); sound smeared or jittering within a piece
    shows as a residual that no offset brings down."""
    rows = []
    for start, stop, d in spans:
        for t in range(start, stop - FINE_CHUNK + 1, FINE_CHUNK):
            if np.sqrt(np.mean(out[t:t + FINE_CHUNK] ** 2)) < 0.01:
                continue
            r = fine_offset(mic, out, t, d)
            if r is not None:
                rows.append(r)
    if not rows:
        return None
    off = np.array([r[0] for r in rows])
    p5, p95 = np.percentile(off, [5, 95])
    return dict(offset=round(float(np.median(off)), 3), p5=round(float(p5), 3),
                p95=round(float(p95), 3), residual_db=round(float(np.median([r[1] for r in rows])), 1),
                pieces=len(rows))


SHORT_PIECE = 32                 # samples: well inside one 48 kHz cycle of 128 (58.8 here)


def short_pieces(mic, out, spans):
    """Where the output's short pieces (SHORT_PIECE samples) lie against the windows' delays
    of spans [(start, stop, delay)], each by its best whole lag within FINE_REACH: the
    share at the delay (within a sample), the most common other lag and its share, and the
    share matching nothing (normalised correlation under 0.8). Output made of cycles from
    two moments (a graph that runs a node before its peer now and then) shows as two lags;
    output whose timing wobbles within a cycle, as pieces matching nothing or scattered."""
    lags = []
    unmatched = 0
    pad = FINE_REACH + 1
    for start, stop, d in spans:
        whole = int(round(d))
        for t in range(start, stop - SHORT_PIECE + 1, SHORT_PIECE):
            o = out[t:t + SHORT_PIECE]
            oo = float(np.dot(o, o))
            a = t - whole - pad
            if oo < SHORT_PIECE * 1e-4 or a < 0 or a + SHORT_PIECE + 2 * pad > len(mic):
                continue
            ncc = ncc_valid(mic[a:a + SHORT_PIECE + 2 * pad], o)
            j = int(np.argmax(ncc))
            if ncc[j] < 0.8:
                unmatched += 1
            else:
                lags.append(pad - j + whole - d)
    n = len(lags) + unmatched
    if n == 0:
        return None
    lags = np.round(np.array(lags))
    at = int(np.sum(np.abs(lags) <= 1))
    others = lags[np.abs(lags) > 1]
    other, count = (0, 0)
    if len(others):
        values, counts = np.unique(others, return_counts=True)
        # Neighbouring lags are one lag with a fraction between them.
        near = [int(np.sum(np.abs(others - v) <= 1)) for v in values]
        k = int(np.argmax(near))
        other, count = int(values[k]), near[k]
    return dict(pieces=n, at=round(100.0 * at / n, 1), other_lag=other,
                other=round(100.0 * count / n, 1), unmatched=round(100.0 * unmatched / n, 1))


def window_delays(mic, out, d0, start, stop):
    """Delays of 1 s windows of the output lying in [start, stop), searched around d0."""
    d0 = int(round(d0))
    result = []
    t = start
    while t + WINDOW <= stop:
        r = out[t:t + WINDOW]
        a = t - d0 - SEARCH
        if a < 0:
            t += WINDOW
            continue
        ncc = ncc_valid(mic[a:a + WINDOW + 2 * SEARCH], r)   # k: lag d0 + SEARCH - k
        k = int(np.argmax(ncc))
        result.append(dict(t=t, delay=d0 + SEARCH - peak(ncc, k), ncc=float(ncc[k])))
        t += WINDOW
    return result


# Following the delay through events: short windows, searched far back, so that a backlog
# of seconds shows as what it is and the moment the delay is right again is known closely.
TRACK_WIN = int(0.2 * RATE)
TRACK_HOP = int(0.1 * RATE)
TRACK_LAG = 3 * RATE
SILENT_RMS = 10 ** (-50 / 20)    # output quieter than -50 dBFS: no sound


def track(mic, out, max_lag=TRACK_LAG):
    """[(t s, delay samples or None, ncc)] every TRACK_HOP: the lag (0..max_lag) of a
    TRACK_WIN window of the output behind the microphone with the best normalised
    correlation; None where the output is silent."""
    energy = np.concatenate([[0.0], np.cumsum(mic ** 2)])
    rows = []
    for t in range(TRACK_WIN, min(len(out), len(mic)) - TRACK_WIN, TRACK_HOP):
        r = out[t:t + TRACK_WIN]
        rr = float(np.sum(r ** 2))
        if rr < SILENT_RMS ** 2 * TRACK_WIN:
            rows.append((t / RATE, None, 0.0))
            continue
        a = max(0, t - max_lag)
        seg = mic[a:t + TRACK_WIN]
        c = correlate_valid(seg, r)                      # j: lag t - a - j
        e = energy[a + TRACK_WIN:a + len(seg) + 1] - energy[a:a + len(seg) - TRACK_WIN + 1]
        ncc = c / np.sqrt(e * rr + 1e-20)
        k = int(np.argmax(ncc))
        rows.append((t / RATE, (t - a) - peak(ncc, k), float(ncc[k])))
    return rows


def ok_row(row, want, tolerance_ms=1.0):
    """Whether a tracked window has sound matching the microphone at `want` samples."""
    return row[1] is not None and row[2] >= 0.5 and abs(row[1] - want) <= tolerance_ms * RATE / 1000


def steady_from(rows, want, hold_s=1.0, tolerance_ms=1.0):
    """The first moment of rows from which every window for hold_s matches at `want`."""
    for i, r in enumerate(rows):
        span = [x for x in rows[i:] if x[0] < r[0] + hold_s]
        if span and span[-1][0] >= r[0] + hold_s - 2 * TRACK_HOP / RATE and \
                all(ok_row(x, want, tolerance_ms) for x in span):
            return r[0]
    return None


def judge_events(rows, block, events, within_s=1.0, hold_s=1.0, tolerance_ms=1.0):
    """Per event (name, start s, end s, limit s): the delay before it, the moment after its
    end from which every window for hold_s matches the delayed microphone at the delay of
    before the first event (within tolerance_ms), the delay then, and what was heard in
    between. The delay before the first event is the reference."""
    def ok(row, want):
        return ok_row(row, want, tolerance_ms)
    first = min(e[1] for e in events)
    ref = [r[1] for r in rows if r[0] + TRACK_WIN / RATE < first - 0.2 and r[1] is not None and r[2] >= 0.5]
    out = {"block_samples": block, "events": []}
    if len(ref) < 5:
        out["error"] = "no steady delay before the first event"
        return out
    want = float(np.median(ref))
    out["reference_ms"] = round(want * 1000 / RATE, 2)
    out["excess_ms"] = round((want - block) * 1000 / RATE, 2)
    ends = sorted(e[1] for e in events)
    for name, t0, t1, limit in events:
        nxt = min([x for x in ends if x > t0] + [rows[-1][0] + 1])
        before = [r[1] for r in rows if t0 - 2 <= r[0] and r[0] + TRACK_WIN / RATE <= t0 and r[1] is not None and r[2] >= 0.5]
        after_end = [r for r in rows if r[0] >= t1 and r[0] + TRACK_WIN / RATE <= nxt]
        rec = steady_from(after_end, want, hold_s, tolerance_ms)
        e = {"event": name, "limit_s": limit,
             "before_ms": round(float(np.median(before)) * 1000 / RATE, 2) if before else None}
        if rec is None:
            e["recovered_s"] = None
        else:
            e["recovered_s"] = round(rec - t1, 2)
            later = [r[1] for r in after_end if rec <= r[0] < rec + hold_s]
            e["after_ms"] = round(float(np.median(later)) * 1000 / RATE, 2)
        between = [r for r in after_end if rec is None or r[0] < rec]
        heard = [r[1] for r in between if r[1] is not None and r[2] >= 0.5]
        e["silent_windows_between"] = sum(1 for r in between if r[1] is None)
        e["worst_between_ms"] = (round(max(heard, key=lambda d: abs(d - want)) * 1000 / RATE, 2)
                                 if heard else None)
        e["ok"] = rec is not None and rec - t1 <= limit
        out["events"].append(e)
    return out


def events_summary(j):
    if "error" in j:
        return f"  {j['error']}"
    lines = [f"  reference: heard {j['reference_ms']} ms at {j['block_samples']} samples "
             f"(excess {j['excess_ms']} ms)"]
    for e in j["events"]:
        rec = "never" if e["recovered_s"] is None else f"{e['recovered_s']:.2f} s"
        lines.append(f"  {e['event']:<22} before {e['before_ms']} ms, back to {e.get('after_ms')} ms "
                     f"after {rec} (limit {e['limit_s']} s); meanwhile furthest {e['worst_between_ms']} ms, "
                     f"{e['silent_windows_between']} silent windows" + ("" if e["ok"] else "  <- FAIL"))
    return "\n".join(lines)


def block_rms(x):
    n = len(x) // BLOCK10
    return np.sqrt(np.mean(x[:n * BLOCK10].reshape(n, BLOCK10) ** 2, axis=1))


def analyse(mic, out, block):
    res = {"block_samples": block, "shown_ms": round(block * 1000.0 / RATE, 3)}
    active = np.flatnonzero(np.abs(mic) > 1e-3)
    if len(active) < RATE:
        res["error"] = "the microphone heard no signal"
        return res
    first, last = int(active[0]), int(active[-1])
    max_lag = min(block + RATE, len(out) - 1)
    d0 = overall_delay(mic, out, max_lag)
    res["overall_delay_samples"] = round(d0, 2)
    # Windows wholly inside the delayed signal.
    wins = window_delays(mic, out, d0, first + int(round(d0)), min(last + int(round(d0)), len(out)))
    good = [w for w in wins if w["ncc"] >= 0.5]
    res["windows"] = len(wins)
    res["windows_matching"] = len(good)
    if not good:
        res["error"] = "the output does not match the delayed microphone signal in any window"
        return res
    d = np.array([w["delay"] for w in good])
    ms = d * 1000.0 / RATE
    res["delay_samples"] = round(float(np.median(d)), 2)
    res["delay_ms"] = round(float(np.median(ms)), 3)
    res["excess_ms"] = round(res["delay_ms"] - res["shown_ms"], 3)
    p5, p95 = np.percentile(ms, [5, 95])
    res["spread_ms"] = round(float(p95 - p5), 3)
    res["min_ms"], res["max_ms"] = round(float(ms.min()), 3), round(float(ms.max()), 3)
    res["jumps"] = int(np.sum(np.abs(np.diff(d)) > 0.0005 * RATE))
    res["min_window_ncc"] = round(min(w["ncc"] for w in wins), 4)

    # The expected output: the input moved by the delay of the window each sample lies in,
    # fractions of a sample included (a path through another rate delays by fractions, and
    # half a sample is a large error at the top of the band). A window that matched nothing
    # takes the delay of the matching one before it.
    idx = np.arange(len(out))
    starts = np.array([w["t"] for w in good])
    delays = np.array([w["delay"] for w in good])
    which = np.clip(np.searchsorted(starts, idx, side="right") - 1, 0, len(good) - 1)
    expect = np.zeros_like(out)
    for k in np.unique(which):
        d = float(delays[k])
        whole = int(np.floor(d))
        shifted = fractional_shift(mic, d - whole)
        sel = idx[which == k]
        src = sel - whole
        ok = (src >= 0) & (src < len(mic))
        expect[sel[ok]] = shifted[src[ok]]
    lo, hi = wins[0]["t"], wins[-1]["t"] + WINDOW
    e_rms, o_rms = block_rms(expect[lo:hi]), block_rms(out[lo:hi])
    gain = float(np.dot(out[lo:hi], expect[lo:hi]) / (np.dot(expect[lo:hi], expect[lo:hi]) + 1e-20))
    res["gain_db"] = round(20 * np.log10(abs(gain) + 1e-12), 2)
    loud = e_rms > 0.01                                     # above -40 dBFS
    res["blocks_checked"] = int(loud.sum())
    silent = loud & (o_rms < 0.1 * e_rms)
    err = block_rms(out[lo:hi] - gain * expect[lo:hi])
    damaged = loud & ~silent & (err > 0.33 * e_rms * abs(gain))
    res["silent_blocks"] = int(silent.sum())
    res["damaged_blocks"] = int(damaged.sum())
    # A dropout is one stretch of silent or damaged blocks: one event the listener hears.
    bad = (silent | damaged).astype(int)
    edges = np.diff(np.concatenate([[0], bad, [0]]))
    onsets = np.flatnonzero(edges == 1)
    res["dropouts"] = int(len(onsets))
    res["dropout_times_s"] = [round((lo + b * BLOCK10) / RATE, 2) for b in onsets[:200]]
    res["bad_block_times_s"] = [round((lo + b * BLOCK10) / RATE, 3) for b in np.flatnonzero(bad)[:5000]]
    # Blocks outside the dropouts that are exactly the input (a path without conversion).
    clean = loud & ~silent & ~damaged
    res["exact_blocks"] = int((clean & (block_rms(out[lo:hi] - expect[lo:hi]) == 0)).sum())
    res["clean_blocks"] = int(clean.sum())
    spans = [(int(w["t"]), int(w["t"]) + WINDOW, float(w["delay"])) for w in good]
    fine = fine_alignment(mic, out, spans)
    if fine is not None:
        res["fine_offset_samples"] = fine["offset"]
        res["fine_offset_p5_p95"] = [fine["p5"], fine["p95"]]
        res["fine_residual_db"] = fine["residual_db"]
    short = short_pieces(mic, out, spans)
    if short is not None:
        res["short_pieces"] = short
    resid = np.sqrt(np.mean(err[loud] ** 2)) / (np.sqrt(np.mean(e_rms[loud] ** 2)) * abs(gain) + 1e-20)
    res["residual_db"] = round(float(20 * np.log10(resid + 1e-12)), 1)
    return res


def summary(r):
    """One line for a person to read."""
    if "error" in r:
        return f"  {r['block_samples']:>5} samples: {r['error']}"
    return (f"  {r['block_samples']:>5} samples: shown {r['shown_ms']:8.2f} ms, heard {r['delay_ms']:8.2f} ms, "
            f"excess {r['excess_ms']:6.2f} ms, spread {r['spread_ms']:.2f} ms "
            f"({r['min_ms']:.2f}..{r['max_ms']:.2f}), {r['windows_matching']}/{r['windows']} windows, "
            f"dropouts {r['dropouts']} (silent {r['silent_blocks']}, damaged {r['damaged_blocks']} "
            f"of {r['blocks_checked']} blocks), gain {r['gain_db']} dB, residual {r['residual_db']} dB"
            + (f", fine offset {r['fine_offset_samples']:+.3f} sample "
               f"({r['fine_offset_p5_p95'][0]:+.2f}..{r['fine_offset_p5_p95'][1]:+.2f}) at "
               f"{r['fine_residual_db']} dB" if "fine_offset_samples" in r else "")
            + (f"; {SHORT_PIECE}-sample pieces {r['short_pieces']['at']:g} % at the delay, "
               f"{r['short_pieces']['other']:g} % at {r['short_pieces']['other_lag']:+d}, "
               f"{r['short_pieces']['unmatched']:g} % matching nothing" if "short_pieces" in r else ""))


# Moments the program logged (TONVALE_PULSE_STATS) that can cost a block: the sound server
# found the playback queue empty, sent no capture data for a while, or (PipeWire) ran
# cycles late or without the program's node, or handed it the cycle before's microphone
# samples (its share), or the program's UI thread wrote a block back late (the program's
# share).
SERVER_EVENTS = ("underrun", "capture-gap-ms", "missed-cycles-ms", "repeated-input")
PROGRAM_EVENTS = ("late-handover-ms",)
# Logged by tonvale-stall-probe, a thread at normal priority beside the program: the
# machine did not run ordinary threads in time, so a late UI thread was not the program's.
MACHINE_EVENTS = ("machine-stall-ms",)
# How far apart a dropout in the recording and a logged moment may lie and still be the same
# event: the recording's start is known to a few ms, a logged gap ends after it began.
MATCH_S = 0.15


def read_events(*paths):
    """(steady-clock s, kind, value) from the program's stats and the stall probe's files."""
    events = []
    for path in paths:
        try:
            with open(path) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 4 and parts[0] == "event":
                        events.append((float(parts[1]), parts[2], float(parts[3])))
                    elif len(parts) == 3 and parts[0] == "stall":
                        events.append((float(parts[1]), "machine-stall-ms", float(parts[2])))
        except OSError:
            pass
    return events


def causes(r, events):
    """[(time in the recording, cause, text)] for each dropout of result r. The cause is
    "machine" when ordinary threads were held up near it, else "program" when the program
    was late near it, "server" when only the sound server's moments lie near it, and
    "unexplained" when nothing was logged there (counted against the program)."""
    out = []
    start = r.get("recording_start_s")
    for t in r.get("dropout_times_s", []):
        near = [] if start is None else [e for e in events if abs(e[0] - (start + t)) <= MATCH_S]
        for who, kinds in (("machine", MACHINE_EVENTS), ("program", PROGRAM_EVENTS),
                           ("server", SERVER_EVENTS)):
            if any(e[1] in kinds for e in near):
                # A machine stall explains the rest, so it is listed with all of it.
                shown = near if who == "machine" else [e for e in near if e[1] in kinds]
                out.append((t, who, f"{who}: " + ", ".join(f"{e[1]} {e[2]:g}" for e in shown)))
                break
        else:
            wide = [] if start is None else [e for e in events if abs(e[0] - (start + t)) <= 2 * MATCH_S]
            seen = ", ".join(f"{e[1]} {e[2]:g} at {e[0] - start - t:+.3f} s" for e in wide[:6])
            out.append((t, "unexplained", "no stall logged near it" + (f" (nearby: {seen})" if seen else "")))
    return out


# A cut block head is the program's too: its block came back after the head was due, even
# within the floor (a buffer that filled late in a cycle leaves less than the floor).
BLOCK_CAUSES = (("machine", MACHINE_EVENTS), ("server", SERVER_EVENTS),
                ("program", PROGRAM_EVENTS + ("cut-samples",)))
# How far a bad 10 ms block and a logged moment may lie apart once the time lines are
# aligned: a cycle's lateness and the handover after it.
BLOCK_MATCH_S = 0.02


def align_blocks(times, events, start):
    """(drift, offset): the recording's time t lies at start + t * (1 + drift) + offset on
    the steady clock. The recording loses the cycles the graph skips, so its time line falls
    behind the clock, by several ms a second under load; the line that puts the most bad
    blocks beside a moment the program logged is taken (drift within 1 %, offset within
    0.1 s)."""
    logged = np.sort([e[0] for e in events if e[1] not in MACHINE_EVENTS])
    t = np.asarray(times, dtype=float)
    best = (-1, 0.0, 0.0)
    if len(logged) == 0 or len(t) == 0:
        return 0.0, 0.0
    for drift in np.arange(-100, 101) * 1e-4:
        for offset in np.arange(-20, 21) * 0.005:
            at = start + t * (1 + drift) + offset
            hits = int(np.sum(np.searchsorted(logged, at + BLOCK10 / RATE + BLOCK_MATCH_S) >
                              np.searchsorted(logged, at - BLOCK_MATCH_S)))
            # On a tie the line nearer the recording's own wins.
            if hits > best[0] or (hits == best[0] and abs(offset) + 60 * abs(drift) <
                                  abs(best[2]) + 60 * abs(best[1])):
                best = (hits, drift, offset)
    return best[1], best[2]


def block_causes(r, events):
    """{cause: bad 10 ms blocks} of result r: each silent or damaged block counted once, for
    the first of machine, server and program with a moment logged near it on the aligned
    time line (align_blocks), else for "unexplained" (a node of the graph other than the
    program's, or the meter)."""
    counts = {who: 0 for who, _ in BLOCK_CAUSES}
    counts["unexplained"] = 0
    start = r.get("recording_start_s")
    times = r.get("bad_block_times_s", [])
    drift, offset = align_blocks(times, events, start) if start is not None else (0.0, 0.0)
    for t in times:
        at = None if start is None else start + t * (1 + drift) + offset
        near = [] if at is None else [
            e for e in events if at - BLOCK_MATCH_S <= e[0] <= at + BLOCK10 / RATE + BLOCK_MATCH_S]
        for who, kinds in BLOCK_CAUSES:
            if any(e[1] in kinds for e in near):
                counts[who] += 1
                break
        else:
            counts["unexplained"] += 1
    return counts


def judge(pairs, probe, max_excess_ms, strict=True, window_ms=1.0):
    """The verdict over the settings of one run: pairs of (result json, the program's stats
    file). Each setting must have at least three 1 s windows, every window matching the
    input and within window_ms (1 ms) of the median, an excess over the shown delay in 0..max_excess_ms,
    and no dropouts of the program's own (those of the sound server or the machine are
    printed); all settings the same floor within 1 ms. A first run kept beside a result
    (first-*.json) is printed unjudged. Prints the figures; returns the number of failures.
    With strict False, the program's dropouts and unmatched windows are printed only."""
    bad = 0
    rows = []
    for path, stats in pairs:
        try:
            r = json.load(open(path))
        except (OSError, ValueError):
            print(f"  no result in {path}"); bad += 1; continue
        if "error" in r:
            print(f"  {r['block_samples']} samples: {r['error']}"); bad += 1; continue
        first = os.path.join(os.path.dirname(path), os.path.basename(path).replace("result-", "first-"))
        if first != path and os.path.exists(first):
            f = json.load(open(first))
            print(f"  first run, not judged: {f.get('dropouts')} dropouts")
            for t, who, what in causes(f, read_events(stats, probe)):
                print(f"    note: dropout at {t:.2f} s: {what}")
        print(summary(r))
        rows.append(r)
        problems = []
        notes = []
        if r["windows"] < 3:
            problems.append("fewer than three 1 s windows measured")
        if r["windows_matching"] != r["windows"]:
            (problems if strict else notes).append("windows whose output does not match the input")
        if not 0 <= r["excess_ms"] < max_excess_ms:
            problems.append(f"excess {r['excess_ms']} ms outside 0..{max_excess_ms:g}")
        if r["max_ms"] - r["delay_ms"] > window_ms or r["delay_ms"] - r["min_ms"] > window_ms:
            problems.append(f"a window's delay more than {window_ms:g} ms from the median")
        for t, who, what in causes(r, read_events(stats, probe)):
            line = f"dropout at {t:.2f} s: {what}"
            if who in ("server", "machine"):
                notes.append(line + f" (the {'sound server' if who == 'server' else 'machine'}'s, not judged)")
            else:
                (problems if strict else notes).append(line)
        for p in problems:
            print(f"    FAIL: {p}")
        for n in notes:
            print(f"    note: {n}")
        bad += bool(problems)
    if rows:
        ex = [r["excess_ms"] for r in rows]
        print(f"  floor {min(ex):.2f} to {max(ex):.2f} ms over the settings")
        if max(ex) - min(ex) > 1:
            print("    FAIL: the floor differs by more than 1 ms between settings"); bad += 1
    return bad


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="op", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--seconds", type=float, required=True)
    g.add_argument("--out", required=True)
    a = sub.add_parser("analyse")
    a.add_argument("--recording", required=True)
    a.add_argument("--block", type=int, required=True)
    a.add_argument("--out")
    a.add_argument("--start", type=float, help="steady-clock time of the recording's first sample")
    c = sub.add_parser("causes")
    c.add_argument("result")
    c.add_argument("stats", nargs="+", help="the program's stats file, the stall probe's")
    m = sub.add_parser("summary")
    m.add_argument("result")
    v = sub.add_parser("events")
    v.add_argument("--recording", required=True)
    v.add_argument("--block", type=int, required=True)
    v.add_argument("--start", type=float, required=True, help="steady-clock time of the first sample")
    v.add_argument("--events", required=True,
                   help="lines: name start end limit (steady-clock s; end: the device runs again)")
    v.add_argument("--out")
    b = sub.add_parser("restarted")
    b.add_argument("--recording", required=True)
    b.add_argument("--block", type=int, required=True)
    b.add_argument("--start", type=float, required=True, help="steady-clock time of the first sample")
    b.add_argument("--back", type=float, required=True, help="steady-clock time the server answered again")
    b.add_argument("--reference-ms", type=float, required=True)
    b.add_argument("--limit", type=float, required=True)
    j = sub.add_parser("judge")
    j.add_argument("--max-excess", type=float, required=True, help="ms over the shown delay")
    j.add_argument("--window-tolerance", type=float, default=1.0,
                   help="ms a 1 s window's delay may be from the median")
    j.add_argument("--probe", default="", help="the stall probe's file")
    j.add_argument("pairs", nargs="+", help="result.json:program-stats.txt")
    args = ap.parse_args()
    if args.op == "judge":
        strict = os.environ.get("TONVALE_E2E_STRICT", "1") != "0"
        pairs = [tuple(p.split(":", 1)) for p in args.pairs]
        return 1 if judge(pairs, args.probe, args.max_excess, strict, args.window_tolerance) else 0
    if args.op == "events":
        raw = np.fromfile(args.recording, dtype="<i2").astype(np.float64) / 32768.0
        raw = raw[:len(raw) // 2 * 2].reshape(-1, 2)
        evs = []
        with open(args.events) as f:
            for line in f:
                p = line.split()
                if len(p) == 4:
                    evs.append((p[0], float(p[1]) - args.start, float(p[2]) - args.start, float(p[3])))
        j = judge_events(track(raw[:, 0], raw[:, 1]), args.block, evs)
        if args.out:
            with open(args.out, "w") as f:
                json.dump(j, f)
        print(events_summary(j))
        return 0 if "error" not in j and all(e["ok"] for e in j["events"]) else 1
    if args.op == "restarted":
        raw = np.fromfile(args.recording, dtype="<i2").astype(np.float64) / 32768.0
        raw = raw[:len(raw) // 2 * 2].reshape(-1, 2)
        rows = track(raw[:, 0], raw[:, 1])
        want = args.reference_ms * RATE / 1000
        first_said = next((i / RATE for i in np.flatnonzero(np.abs(raw[:, 0]) > 1e-3)[:1]), None)
        back = args.back - args.start
        good = [r for r in rows if ok_row(r, want)]
        if not good:
            print("  no sound at the delay of before the restart"); return 1
        # As after the other events: the moment from which the delay holds for a second.
        steady = steady_from([r for r in rows if r[0] >= good[0][0]], want)
        said = "?" if first_said is None else f"{first_said - back:.2f}"
        if steady is None:
            print(f"  server back: first sound at the delay of before {good[0][0] - back:.2f} s after the "
                  f"server answered, but never a second of it")
            return 1
        later = [r[1] for r in rows if steady <= r[0] < steady + 1 and r[1] is not None]
        delay = np.median(later) * 1000 / RATE
        at = steady - back
        print(f"  server back: sound at {delay:.2f} ms (before: {args.reference_ms} ms), first heard "
              f"{good[0][0] - back:.2f} s and steady from {at:.2f} s after the server answered (the "
              f"microphone first heard the signal at {said} s)")
        return 0 if at <= args.limit else 1
    if args.op == "summary":
        with open(args.result) as f:
            print(summary(json.load(f)))
        return 0
    if args.op == "causes":
        with open(args.result) as f:
            r = json.load(f)
        for t, who, what in causes(r, read_events(*args.stats)):
            print(f"  dropout at {t:.2f} s: {what}")
        return 0
    if args.op == "generate":
        generate(args.seconds).tofile(args.out)
        return 0
    raw = np.fromfile(args.recording, dtype="<i2")
    raw = raw[:len(raw) // 2 * 2].reshape(-1, 2).astype(np.float64) / 32768.0
    res = analyse(raw[:, 0], raw[:, 1], args.block)
    res["recorded_s"] = round(len(raw) / RATE, 2)
    if args.start is not None:
        res["recording_start_s"] = args.start
    text = json.dumps(res)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
