#!/usr/bin/env python3
"""Writes the speed picture as SVG: one panel per comparison, median time against picture size,
both on log scales, a line per program. Reads tab-separated rows on standard input,
    PANEL  PROGRAM  SIZE-LABEL  PIXELS  MILLISECONDS
(panels and programs drawn in the order they first appear) and writes the SVG to the file named;
each NOTE is PANEL=TEXT, a line of text at the foot of that panel.
    bench/speed_svg.py OUT.svg "TITLE" [NOTE...] < rows.tsv"""
import math
import sys
from xml.sax.saxutils import escape

COLOURS = ["#c0392b", "#2471a3", "#1e8449", "#7d3c98"]
PANEL_W, PANEL_H, LEFT, TOP, BOTTOM, GAP = 360, 300, 64, 56, 70, 40


def decades(low, high):
    """Powers of ten that bracket [low, high], with 2 and 5 between them where they fit."""
    ticks, p = [], math.floor(math.log10(low))
    while 10 ** p <= high * 1.0001:
        for m in (1, 2, 5):
            v = m * 10 ** p
            if low / 1.0001 <= v <= high * 1.0001:
                ticks.append(v)
        p += 1
    return ticks


def label(v):
    return f"{v:g}" if v >= 1 else f"{v:.2g}"


def main():
    out, title = sys.argv[1], sys.argv[2]
    notes = {}
    for note in sys.argv[3:]:
        panel, _, text = note.partition("=")
        notes.setdefault(panel, []).append(text)
    panels = {}  # panel -> program -> [(pixels, ms, size label)]
    for line in sys.stdin:
        if not line.strip():
            continue
        panel, program, size, pixels, ms = line.rstrip("\n").split("\t")
        panels.setdefault(panel, {}).setdefault(program, []).append((int(pixels), float(ms), size))
    sizes = sorted({(p, s) for progs in panels.values() for pts in progs.values() for p, _, s in pts})
    times = [ms for progs in panels.values() for pts in progs.values() for _, ms, _ in pts]
    t_low = 10 ** math.floor(math.log10(min(times)))
    t_high = 10 ** math.ceil(math.log10(max(times)))
    x_low, x_high = sizes[0][0] / 1.6, sizes[-1][0] * 1.6
    width = LEFT + len(panels) * (PANEL_W + GAP)
    height = TOP + PANEL_H + BOTTOM
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{width / 2}" y="20" text-anchor="middle" font-size="15">{escape(title)}</text>']

    def x_at(pixels):
        return PANEL_W * (math.log(pixels) - math.log(x_low)) / (math.log(x_high) - math.log(x_low))

    def y_at(ms):
        return PANEL_H * (1 - (math.log(ms) - math.log(t_low)) / (math.log(t_high) - math.log(t_low)))

    for i, (panel, programs) in enumerate(panels.items()):
        ox = LEFT + i * (PANEL_W + GAP)
        svg.append(f'<g transform="translate({ox},{TOP})">')
        svg.append(f'<text x="{PANEL_W / 2}" y="-12" text-anchor="middle" font-size="13">{escape(panel)}</text>')
        svg.append(f'<rect width="{PANEL_W}" height="{PANEL_H}" fill="none" stroke="#444"/>')
        for t in decades(t_low, t_high):
            y = y_at(t)
            major = math.isclose(math.log10(t), round(math.log10(t)))
            dash = "" if major else ' stroke-dasharray="2,3"'
            svg.append(f'<line x1="0" x2="{PANEL_W}" y1="{y:.1f}" y2="{y:.1f}" stroke="#ddd"{dash}/>')
            svg.append(f'<text x="-6" y="{y + 4:.1f}" text-anchor="end">{label(t)}</text>')
        for k, (pixels, size) in enumerate(sizes):  # labels on two rows, so that near sizes do not overlap
            x = x_at(pixels)
            svg.append(f'<line x1="{x:.1f}" x2="{x:.1f}" y1="0" y2="{PANEL_H}" stroke="#eee"/>')
            svg.append(f'<text x="{x:.1f}" y="{PANEL_H + 14 + 12 * (k % 2)}" text-anchor="middle" font-size="10">{escape(size)}</text>')
        svg.append(f'<text x="{PANEL_W / 2}" y="{PANEL_H + 50}" text-anchor="middle">picture size (pixels, log scale)</text>')
        for k, text in enumerate(notes.get(panel, [])):
            svg.append(f'<text x="{PANEL_W - 8}" y="{PANEL_H - 10 - 14 * k}" text-anchor="end" font-size="11" fill="#555">{escape(text)}</text>')
        if i == 0:
            svg.append(f'<text transform="translate(-46,{PANEL_H / 2}) rotate(-90)" text-anchor="middle">'
                       'median time, ms (log scale)</text>')
        for j, (program, points) in enumerate(programs.items()):
            colour = COLOURS[j % len(COLOURS)]
            points.sort()
            path = " ".join(f"{x_at(p):.1f},{y_at(ms):.1f}" for p, ms, _ in points)
            svg.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="2"/>')
            for p, ms, _ in points:
                svg.append(f'<circle cx="{x_at(p):.1f}" cy="{y_at(ms):.1f}" r="3" fill="{colour}">'
                           f'<title>{escape(program)}: {ms:.1f} ms</title></circle>')
            ly = 16 + 18 * j
            svg.append(f'<line x1="10" x2="30" y1="{ly}" y2="{ly}" stroke="{colour}" stroke-width="2"/>'
                       f'<text x="36" y="{ly + 4}">{escape(program)}</text>')
        svg.append('</g>')
    svg.append('</svg>')
    with open(out, "w") as f:
        f.write("\n".join(svg) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
