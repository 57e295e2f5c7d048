#!/usr/bin/env bash
# Start-up bench (a measurement, not a test): how long the window takes to appear. The
# program is started N times on a private X display with a window manager and a private
# sound server (tests/e2e/harness.sh), each start timed by tests/e2e/startwatch.py from the
# exec to the first frame on screen, found in two ways: on the screen itself (rows of the
# window read until they show the picture the window settles on) and, for the Linux
# program, from its own log of the first present (TONVALE_TRACE_START=1) on the same
# clock. Also per start: exec to main, the resident memory 1.5 s after the start, and a
# second start made meanwhile (it must end at once with exit code 0) timed to its end.
# Prints every start, then the median and the worst of each column.
#
#   scripts/startup-bench.sh [build dir, default build/release] [starts, default 20]
#
# A build directory holding the Windows program (src/backends/win32/tonvale.exe, the
# windows-cross preset) is measured under wine instead, in a private wine prefix that is
# made first (scripts/windows-test.sh's; indicative only: wine's own start is included).
# The first start is a new user's (no settings yet); the later ones find the settings the
# previous close wrote, as on every later day. Build first, e.g.
# `cmake --preset release && cmake --build --preset release --target tonvale`.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd) || exit 1
starts=${2:-20}
# shellcheck source=../tests/e2e/harness.sh
source "$root/tests/e2e/harness.sh"

work=$(mktemp -d)
wine_mode=""
if [ -f "$build/src/backends/win32/tonvale.exe" ]; then
  wine_mode=1
  prog=(wine "$build/src/backends/win32/tonvale.exe")
  # shellcheck source=../tests/win32-smoke/wine-env.sh
  source "$root/tests/win32-smoke/wine-env.sh"
  trap 'tv_wine_stop; tv_stop_all; rm -rf "$work"' EXIT
else
  prog=("$build/src/backends/sdl/tonvale")
  [ -x "${prog[0]}" ] || { echo "missing ${prog[0]}; build the program first" >&2; exit 1; }
  trap 'tv_stop_all; rm -rf "$work"' EXIT
fi
trap 'exit 130' INT TERM
tv_setup "$work"
tv_start_display || exit 1
tv_start_pulse || exit 1
stop=()
if [ -n "$wine_mode" ]; then
  echo "Preparing a private wine prefix..."
  tv_wine_prepare "$work"
  stop=(--stop-cmd "wine taskkill /im tonvale.exe </dev/null >/dev/null 2>&1")
fi
echo "display $DISPLAY, sound server $PULSE_SERVER, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

export TONVALE_TRACE_START=1
results="$work/results.jsonl"
for _ in $(seq "$starts"); do
  "$TV_PY" "$TV_HERE/startwatch.py" --second --log "$work/start.log" \
    "${stop[@]}" -- "${prog[@]}" >>"$results" || exit 1
  sleep 0.3
done

"$TV_PY" - "$results" "${wine_mode:-0}" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
cols = [("screen_ms", "on screen ms"), ("log_ms", "own log ms"), ("main_ms", "to main ms"),
        ("rss_kb", "RSS MB"), ("second_ms", "2nd start ms")]
def cell(key, v):
    if v is None:
        return "-"
    return f"{v / 1024:.1f}" if key == "rss_kb" else f"{v:.1f}"
print(f"{'start':>5} " + " ".join(f"{t:>13}" for _, t in cols) + "  exit codes")
for n, r in enumerate(rows, 1):
    print(f"{n:>5} " + " ".join(f"{cell(k, r[k]):>13}" for k, _ in cols)
          + f"  {r['rc']}/{r['second_rc']}")
for name, fn in (("median", statistics.median), ("worst", max)):
    out = []
    for k, _ in cols:
        vals = [r[k] for r in rows if r[k] is not None]
        out.append(cell(k, fn(vals)) if vals else "-")
    print(f"{name:>5} " + " ".join(f"{c:>13}" for c in out))
missing = sum(r["screen_ms"] is None for r in rows)
bad = sum(r["rc"] != 0 or r["second_rc"] != 0 for r in rows)
if missing:
    print(f"{missing} start(s) never showed the window's picture")
if bad:
    print(f"{bad} start(s) with an exit code other than 0")
PY
