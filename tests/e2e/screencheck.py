#!/usr/bin/python3
"""Checks a screenshot of the whole screen at the places of the main window.

  screencheck.py window --shot screen.ppm --origin X,Y --root R,G,B --delay D --x10 0|1
                 --equalizer 0|1 --volume V --bands B1,B2,B3,B4 [--silent-trace]
  screencheck.py close-hover --shot screen.ppm --origin X,Y
  screencheck.py window ... --scale 2 --device-error

With --scale N the window is drawn N times its size: every pixel of it must be an N x N
block of one colour, and the checks look at one pixel of each block. --device-error: no
sound server, so the oscilloscope shows the stop sign and the texts instead of a trace; the
device text must lie inside the frame and clear of the sign, broken onto a second line (the
Linux text is wider than the room at its place), and the grid is not checked where the
texts are.
  screencheck.py error-panel [--absent] --shot screen.ppm --origin X,Y

`window` checks the see-through corners (they show the root window's colour and the pixels
next to them do not), the skin's panels, the oscilloscope's frame, grid, delay caption and
(with --silent-trace: the engine runs and the microphone is silent) the flat yellow trace,
the thumbs of the delay, volume and band sliders at the places their settings give, and the
two toggles' lamps. `close-hover` checks that the close button shows its red plate.
`error-panel` checks that the oscilloscope shows the device error's white texts (with
--absent: that it shows no white at all).
Prints one line per check and exits with 1 when one fails.
"""
import argparse
import sys
from fractions import Fraction

W, H = 428, 186
PANEL = (55, 62, 66)
TOGGLE_PANEL = (63, 71, 87)
GREEN = (0, 128, 0)
LIME = (0, 255, 0)
YELLOW = (255, 255, 0)
BLACK = (0, 0, 0)
GRAY = (128, 128, 128)
SLIDER_SHADOW = (72, 87, 81)
LAMP_OFF = (0, 64, 128)
LAMP_ON = (108, 182, 255)
SILVER = (192, 192, 192)
AMBER = (255, 201, 14)
SCOPE = (43, 81, 304, 77)           # left, top, width, height
CORNERS = [(0, 0), (1, 0), (0, 1), (425, 0), (426, 0), (427, 0), (426, 1), (427, 1), (427, 2),
           (0, 185), (427, 185)]
# The skin's pixels right next to the corners: these must be shown.
BESIDE_CORNERS = [(2, 0), (1, 1), (0, 2), (424, 0), (425, 1), (426, 2), (427, 3), (1, 185),
                  (0, 184), (426, 185), (427, 184)]


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        raise SystemExit(f"{path}: not an 8-bit P6 picture")
    return width, height, data[pos:pos + width * height * 3]


class Screen:
    def __init__(self, path, origin, scale=1):
        self.width, self.height, self.data = read_ppm(path)
        self.ox, self.oy = origin
        self.scale = scale

    def px(self, x, y):
        """The colour at window coordinates (x, y), in the window's own pixels."""
        return self.raw(x * self.scale, y * self.scale)

    def raw(self, x, y):
        """The colour at (x, y) of the window as it is on the screen."""
        i = ((self.oy + y) * self.width + self.ox + x) * 3
        return tuple(self.data[i:i + 3])


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, ok, what, detail=""):
        print(("ok: " if ok else "FAIL: ") + what + ("" if ok or not detail else f" ({detail})"))
        if not ok:
            self.failed += 1


def value_to_pixel(v, lo, hi, length, padding):
    # The scale is a double; the product is taken exactly (the program's extended product
    # differs from it only within 2^-57 of an integer), so 80/65535 x 65535 truncates to 79.
    scale = Fraction((length - 2 * padding) / max(1, hi - lo))
    return int(scale * (v - lo)) + padding


def point_to_value(x, lo, hi, length, padding):
    """The value a press at pixel x of a horizontal slider gives (halves to even, as the
    program rounds)."""
    scale = (length - 2 * padding) / max(1, hi - lo)
    return max(lo, min(hi, lo + round((x - padding) / scale)))


def check_corners(s, c, root):
    wrong = [(p, s.px(*p)) for p in CORNERS if s.px(*p) != root]
    c.check(not wrong, f"the 11 corner pixels show the root window's colour {root}", f"{wrong}")
    wrong = [(p, s.px(*p)) for p in BESIDE_CORNERS if s.px(*p) == root]
    c.check(not wrong, "the pixels beside the corners show the skin", f"{wrong}")


def check_skin(s, c):
    spots = {(357, 30): TOGGLE_PANEL, (420, 66): TOGGLE_PANEL, (357, 49): TOGGLE_PANEL,
             (200, 158): PANEL, (345, 172): BLACK}
    wrong = [(p, s.px(*p), want) for p, want in spots.items() if s.px(*p) != want]
    c.check(not wrong, "the skin's toggle panel, panel row under the oscilloscope and link strip",
            f"{wrong}")


def check_blocks(s, c):
    """Every pixel of the window is shown as a scale x scale block of one colour."""
    n = s.scale
    bad = [(x, y) for y in range(H) for x in range(W)
           if len({s.raw(x * n + i, y * n + j) for i in range(n) for j in range(n)}) != 1]
    c.check(not bad, f"the window is {W * n} x {H * n}: each of its pixels a {n} x {n} block",
            f"{len(bad)} blocks of more than one colour, first {bad[:3]}")


def error_ink(q):
    # The white texts, blended on black or on the green grid; the lime caption has no red.
    return q[0] > 80 and q[2] > 80


def check_device_error(s, c):
    x0, y0, w, h = SCOPE
    p = lambda x, y: s.px(x0 + x, y0 + y)
    ink = [(x, y) for y in range(41, h - 3) for x in range(w) if error_ink(p(x, y))]
    sign = lambda q: 42 <= q[0] < 74 and 22 <= q[1] < 54
    text = [q for q in ink if not sign(q)]
    right = max((q[0] for q in text), default=-1)
    c.check(text and right <= w - 4,
            "the device text ends inside the frame (x = 301), not cut at the picture's edge",
            f"rightmost text pixel at x = {right}")
    left = min((q[0] for q in text), default=-1)
    c.check(text and left >= 80, "the device text keeps clear of the stop sign (from x = 80)",
            f"leftmost text pixel at x = {left}")
    c.check(any(q[1] >= 54 for q in text),
            "the device text too wide for its place breaks onto a second line")
    outside = [q for q in ink if q[0] < 3 or q[0] > w - 4]
    c.check(not outside, "no text on or beyond the frame", f"{outside[:3]}")


def check_scope(s, c, silent_trace, device_error=False):
    x0, y0, w, h = SCOPE
    p = lambda x, y: s.px(x0 + x, y0 + y)
    trace_rows = {h // 2 - 1, h // 2, h // 2 + 1}
    # The caption is drawn in lime below the last grid line, ending 4 pixels before the edge,
    # over the grid: its box is left out of the grid's check.
    # With the error texts up, their soft edges on the green grid look lime too: only the
    # caption's rows are searched then.
    lime = [(x, y) for y in range(h - 18 if device_error else 0, h) for x in range(w)
            if p(x, y)[1] > 100 and p(x, y)[0] < 100 and p(x, y)[2] < 100 and p(x, y) != GREEN]
    box = (w, h, -1, -1)
    if not lime:
        c.check(False, "the delay caption is drawn in lime", "no lime pixels")
    else:
        xs = [q[0] for q in lime]
        ys = [q[1] for q in lime]
        box = (min(xs), min(ys), max(xs), max(ys))
        exact = sum(1 for q in lime if p(*q) == LIME)
        c.check(box[1] >= h - 18 and box[3] < h and w - 12 <= box[2] <= w - 5
                and box[0] >= w / 3 and exact > 20,
                "the delay caption in lime at the lower right, ending 4 pixels before the edge",
                f"x {box[0]}..{box[2]}, y {box[1]}..{box[3]}, {exact} pure lime pixels")
    in_caption = lambda q: box[0] <= q[0] <= box[2] and box[1] <= q[1] <= box[3]
    frame = [(x, y) for y in range(2, h - 2) for x in (2, w - 3)]
    frame += [(x, y) for x in range(2, w - 2) for y in (2, h - 3)]
    # A device text too wide for its place takes a second line, which crosses y = 57.
    grid = [(x, y) for y in (19, 57) for x in range(2, w - 2)
            if not (device_error and y == 57 and x >= 78)]
    grid += [(x, y) for x in range(38, 8 * 38, 38) for y in range(2, h - 2)
             if not (device_error and 20 <= y < 70)]   # crossed by the texts and the sign
    wrong = [(q, p(*q)) for q in frame + grid
             if q[1] not in trace_rows and not in_caption(q) and p(*q) != GREEN]
    c.check(not wrong, "the oscilloscope's green frame at x = 2, W - 3, y = 2, H - 3 and its grid",
            f"{len(wrong)} pixels, first {wrong[:3]}")
    outside = [(x, y) for x in range(w) for y in (0, 1, h - 2, h - 1)]
    outside += [(x, y) for y in range(h) for x in (0, 1, w - 2, w - 1)]
    wrong = [(q, p(*q)) for q in outside if q[1] not in trace_rows and p(*q) != BLACK]
    c.check(not wrong, "black outside the frame", f"{len(wrong)} pixels, first {wrong[:3]}")
    if silent_trace:
        row = [x for x in range(2, w - 3) if p(x, h // 2) != YELLOW]
        off = [(x, y) for y in range(3, h - 3) if y not in trace_rows for x in range(3, w - 3)
               if p(x, y) == YELLOW]
        c.check(not row and not off, "the trace of a silent block: one yellow line at y = 38",
                f"{len(row)} gaps in the line, {len(off)} yellow pixels elsewhere")


def check_thumbs(s, c, delay, volume, bands):
    # Delay slider at (37, 44), 315 x 20: a row above the track crosses only the thumb's two
    # bevel columns, 4 pixels either side of the position's pixel.
    p = value_to_pixel(delay, 1, 880, 315, 6)
    row = 3
    cols = [x for x in range(1, 314) if s.px(37 + x, 44 + row) != PANEL]
    want = [p - 4, p + 4]
    c.check(cols == want and all(s.px(37 + x, 44 + row) == GRAY for x in cols),
            f"the delay slider's thumb at Delay={delay}", f"columns {cols}, expected {want}")
    # Vertical sliders, 16 x 88: a column left of the track crosses the thumb's top and bottom
    # bevel rows, 3 pixels above and below the position's pixel.
    sliders = [("volume", 12, volume, 65535, GRAY)]
    sliders += [(f"band {i + 1}", 356 + 16 * i, v, 80, GRAY) for i, v in enumerate(bands)]
    for name, left, v, hi, top_colour in sliders:
        q = value_to_pixel(v, 0, hi, 88, 4)
        top = 88 - q - 3
        rows = [y for y in range(1, 87) if s.px(left + 1, 73 + y) != PANEL]
        colours = [s.px(left + 1, 73 + y) for y in rows]
        c.check(rows == [top, top + 6] and colours == [top_colour, SLIDER_SHADOW],
                f"the {name} slider's thumb at {v}", f"rows {rows} {colours}, expected {[top, top + 6]}")


def check_toggles(s, c, x10, equalizer):
    for name, top, on in (("ten-fold range", 34, x10), ("equalizer", 54, equalizer)):
        colours = {s.px(360 + x, top + y) for x in range(58) for y in range(11)}
        want, other = (LAMP_ON, LAMP_OFF) if on else (LAMP_OFF, LAMP_ON)
        c.check(want in colours and other not in colours and SILVER in colours and AMBER not in colours,
                f"the {name} toggle shows its lamp {'on' if on else 'off'}, not hovered")


def close_hover(s, c):
    px = [s.px(381 + x, 4 + y) for x in range(43) for y in range(18)]
    red = sum(1 for r, g, b in px if r > 150 and g < 90 and b < 90)
    white = sum(1 for q in px if q == (255, 255, 255))
    c.check(red > 200 and white > 0, "the close button shows its cross on the red plate under the pointer",
            f"{red} red pixels, {white} white")


def error_panel(s, c, absent):
    x0, y0, w, h = SCOPE
    white = sum(1 for y in range(20, 56) for x in range(78, w - 4) if s.px(x0 + x, y0 + y) == (255, 255, 255))
    if absent:
        c.check(white == 0, "the oscilloscope shows no error panel", f"{white} white pixels")
    else:
        c.check(white > 100, "the oscilloscope shows the error panel's white texts", f"{white} white pixels")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["window", "close-hover", "error-panel"])
    ap.add_argument("--absent", action="store_true")
    ap.add_argument("--shot", required=True)
    ap.add_argument("--origin", required=True)
    ap.add_argument("--root", default="255,255,255")
    ap.add_argument("--delay", type=int, default=100)
    ap.add_argument("--x10", type=int, default=0)
    ap.add_argument("--equalizer", type=int, default=0)
    ap.add_argument("--volume", type=int, default=3200)
    ap.add_argument("--bands", default="40,40,40,40")
    ap.add_argument("--silent-trace", action="store_true")
    ap.add_argument("--scale", type=int, default=1)
    ap.add_argument("--device-error", action="store_true")
    a = ap.parse_args()
    s = Screen(a.shot, tuple(int(v) for v in a.origin.split(",")), a.scale)
    c = Checks()
    if a.scale > 1:
        check_blocks(s, c)
    if a.mode == "window":
        check_corners(s, c, tuple(int(v) for v in a.root.split(",")))
        check_skin(s, c)
        check_scope(s, c, a.silent_trace, a.device_error)
        if a.device_error:
            check_device_error(s, c)
        check_thumbs(s, c, a.delay, a.volume, [int(v) for v in a.bands.split(",")])
        check_toggles(s, c, a.x10, a.equalizer)
    elif a.mode == "error-panel":
        error_panel(s, c, a.absent)
    else:
        close_hover(s, c)
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
