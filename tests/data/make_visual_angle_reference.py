#!/usr/bin/python3
"""Writes the reference tables that tst_visual_angle checks the measures in
degrees of visual angle against. Not run by the build: the tables are
committed.

  visual_angle_items.csv     one item a line: its research, the geometry,
                             the positions in pixels and the seven measures
  visual_angle_research.csv  one research a line: its measures

Computed with Python's math module in another way than the program: every
line of sight is made a unit vector and the angle between two of them is
2 asin(|u - v| / 2), the chord between them on the unit sphere. An empty
field is a measure that is undefined (no polar angle of a point on the
centre, no gain of a stimulus there).
"""

import csv
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Researches: (name, width_px, height_px, width_mm, height_mm, distance_mm,
# centre_x, centre_y, radius, items as (sx, sy, rx, ry)).
RESEARCHES = [
    # 1920 x 1080 on a 531 x 299 mm screen at 570 mm: square pixels.
    ("square", 1920, 1080, 531.0, 298.6875, 570.0, 960, 540, 13, [
        (960, 540, 1000, 560),     # the stimulus on the centre
        (1400, 540, 1380, 540),    # on the x axis, right, short of it
        (960, 100, 960, 80),       # on the y axis, up, beyond it
        (500, 540, 520, 545),      # left, a little down
        (960, 1000, 968, 1003),    # down, inside the circle
        (1500, 100, 1460, 130),    # a diagonal, up right
        (300, 900, 960, 540),      # the response on the centre
        (420, 1000, 400, 1010),    # down left
    ]),
    # A point 40 degrees out: 570 tan 40 = 478.3 mm from the centre.
    ("wide", 3840, 1080, 1200.0, 337.5, 570.0, 1920, 540, 20, [
        (1920 + 1530, 540, 1920 + 1480, 560),
        (1920 - 1530, 540, 1920 - 1500, 520),
        (1920 + 1082, 540 - 400, 1920 + 1050, 540 - 380),
        (1920 - 1082, 540 + 400, 1920 - 1100, 540 + 430),
    ]),
    # Non-square pixels: 1280 x 1024 on 376 x 301 mm at 500 mm, and a
    # window whose centre is not the screen's pixel centre.
    ("nonsquare", 1280, 1024, 376.0, 301.0, 500.0, 639, 511, 13, [
        (200, 100, 210, 120),
        (1100, 900, 1090, 905),
        (639, 900, 700, 880),
        (1000, 511, 1001, 512),
        (300, 800, 300, 800),
    ]),
]


def sight(x_mm, y_mm, d):
    n = math.sqrt(x_mm * x_mm + y_mm * y_mm + d * d)
    return (x_mm / n, y_mm / n, d / n)


def angle(p, q, d):
    u = sight(p[0], p[1], d)
    v = sight(q[0], q[1], d)
    chord = math.sqrt(sum((a - b) ** 2 for a, b in zip(u, v)))
    return math.degrees(2.0 * math.asin(min(1.0, chord / 2.0)))


def main():
    items_out = []
    research_out = []
    for name, wpx, hpx, wmm, hmm, d, cx, cy, radius, items in RESEARCHES:
        px, py = wmm / wpx, hmm / hpx

        def mm(x, y):
            return ((x - cx) * px, (cy - y) * py)

        distances, angular, gains, offsets = [], [], [], []
        for sx, sy, rx, ry in items:
            s, r = mm(sx, sy), mm(rx, ry)
            centre = (0.0, 0.0)
            se = angle(centre, s, d)
            re = angle(centre, r, d)
            dist = angle(r, s, d)
            pixels = math.hypot(rx - sx, ry - sy)
            if radius >= pixels:
                err = 0.0
            else:
                ex = sx + (rx - sx) * radius / pixels
                ey = sy + (ry - sy) * radius / pixels
                err = angle(r, mm(ex, ey), d)
            gain = re / se if s != centre else None
            if s != centre and r != centre:
                turn = math.degrees(math.atan2(r[1], r[0]) - math.atan2(s[1], s[0]))
                turn = (turn + 180.0) % 360.0 - 180.0
                if turn == -180.0:
                    turn = 180.0
                angular.append(abs(turn))
            else:
                turn = None
            distances.append(dist)
            if gain is not None:
                gains.append(gain)
            offsets.append((math.degrees(math.atan(r[0] / d)) - math.degrees(math.atan(s[0] / d)),
                            math.degrees(math.atan(r[1] / d)) - math.degrees(math.atan(s[1] / d))))
            items_out.append([name, wpx, hpx, wmm, hmm, d, cx, cy, radius, sx, sy, rx, ry,
                              se, re, dist, err, re - se, gain, turn])
        mx = sum(o[0] for o in offsets) / len(offsets)
        my = sum(o[1] for o in offsets) / len(offsets)
        variable = math.sqrt(sum((o[0] - mx) ** 2 + (o[1] - my) ** 2 for o in offsets) / len(offsets))
        one = math.tan(math.radians(1.0)) * d
        research_out.append([name, one / px, one / py, sum(distances) / len(distances), mx, my,
                             math.hypot(mx, my), variable,
                             sum(angular) / len(angular) if angular else None,
                             sum(gains) / len(gains) if gains else None])

    def cell(v):
        if v is None:
            return ""
        return repr(v) if isinstance(v, float) else str(v)

    with open(os.path.join(HERE, "visual_angle_items.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["research", "width_px", "height_px", "width_mm", "height_mm", "distance_mm",
                    "centre_x", "centre_y", "radius", "stimulus_x", "stimulus_y", "response_x",
                    "response_y", "stimulus_eccentricity_deg", "response_eccentricity_deg",
                    "distance_deg", "error_deg", "radial_error_deg", "gain", "angular_error_deg"])
        for row in items_out:
            w.writerow([cell(v) for v in row])
    with open(os.path.join(HERE, "visual_angle_research.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["research", "px_per_deg_x", "px_per_deg_y", "mean_distance_deg",
                    "systematic_x_deg", "systematic_y_deg", "systematic_error_deg",
                    "variable_error_deg", "mean_abs_angular_error_deg", "mean_gain"])
        for row in research_out:
            w.writerow([cell(v) for v in row])


if __name__ == "__main__":
    main()
