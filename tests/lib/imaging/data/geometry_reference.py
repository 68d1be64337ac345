#!/usr/bin/python3
"""Reference values for the geometry tests, computed from the formulas alone.

Single-precision steps are rounded with struct (f32), integer steps use
Python's unbounded integers, so no intermediate can overflow. Run it and
compare its output with the tables in the tests that cite it.
"""
import math
import struct

INT_MIN = -2**31
INT_MAX = 2**31 - 1


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def trunc(v):
    # towards zero, saturating at the int range as the library's geometry does
    return max(INT_MIN, min(INT_MAX, int(math.trunc(v))))


def float_sum_root(dx, dy):
    # the integer square sum rounded to float, its root kept in double
    return math.sqrt(f32(dx * dx + dy * dy))


def acos_clamped(r):
    return math.acos(max(-1.0, min(1.0, r)))


def angle_degrees(x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    if dx == 0 and dy == 0:
        return 0
    a = f32(acos_clamped(dx / float_sum_root(dx, dy)))
    d = trunc(f32(a * f32(180.0)) * 0.3183098861837907)
    if dy < 0:
        d = 360 - d
    if d >= 360:
        d -= 360
    return d


def angle_radians(x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    if dx == 0 and dy == 0:
        return 0.0
    a = acos_clamped(dx / math.sqrt(dx * dx + dy * dy))
    if dy < 0:
        a = 6.283185307179586 - a
    return a


def sample_line(x1, y1, x2, y2, step):
    dx, dy = x2 - x1, y2 - y1
    length = float_sum_root(dx, dy)
    sx = f32(f32(dx / length) * step)
    sy = f32(f32(dy / length) * step)
    n = trunc(abs(length / step))
    points = []
    ax = ay = 0.0
    for _ in range(n + 1):
        points.append((trunc(f32(f32(x1) + ax)), trunc(f32(f32(y1) + ay))))
        ax = f32(ax + sx)
        ay = f32(ay + sy)
    return points


def perpendicular_lines(x1, y1, x2, y2, step, half=1000.0):
    dx, dy = x2 - x1, y2 - y1
    samples = sample_line(x1, y1, x2, y2, f32(step))
    g = f32(acos_clamped(dx / float_sum_root(dx, dy)))
    h = g + 1.5707963267948966 if dy >= 0 else 1.5707963267948966 - g
    vx = f32(f32(math.cos(h)) * f32(half))
    vy = f32(f32(math.sin(h)) * f32(half))
    return [(trunc(px - vx), trunc(py - vy), trunc(px + vx), trunc(py + vy)) for px, py in samples]


def steep_line_x(seg, y):
    """The line's x on row y of a steep segment (the hit band's centre)."""
    x1, y1, x2, y2 = seg
    xmin, ymin = f32(min(x1, x2)), f32(min(y1, y2))
    w, h = f32(max(x1, x2) - xmin), f32(max(y1, y2) - ymin)
    rises = (min(x1, x2) == x1 and min(y1, y2) == y1) or (min(x1, x2) == x2 and min(y1, y2) == y2)
    v = f32(f32(f32(f32(y) - ymin) / h) * w)
    if not rises:
        v = f32(w - v)
    return math.ceil(f32(v + xmin))


def smooth(points):
    n = len(points)
    last, before = points[-1], points[-2]
    phantom = (2 * last[0] - before[0], 2 * last[1] - before[1])
    out = []
    for i in range(n - 1):
        a = points[0] if i == 0 else points[i - 1]
        b, c = points[i], points[i + 1]
        d = phantom if i == n - 2 else points[i + 2]
        for k in range(1, 101):
            t = f32(k * f32(0.01))
            t2 = f32(t * t)
            t3 = f32(t2 * t)
            b0 = f32(f32(f32(0.75) * f32(f32(2.0 * t2) - t3)) - f32(f32(0.75) * t))
            b1 = f32(f32(f32(f32(1.25) * t3) - f32(f32(2.25) * t2)) + 1.0)
            b2 = f32(f32(f32(f32(1.5) * t2) - f32(f32(1.25) * t3)) + f32(f32(0.75) * t))
            b3 = f32(f32(f32(0.75) * t3) - f32(f32(0.75) * t2))

            def blend(pa, pb, pc, pd):
                v = f32(f32(f32(f32(b0 * pa) + f32(b1 * pb)) + f32(b2 * pc)) + f32(b3 * pd))
                return trunc(v)
            out.append((blend(a[0], b[0], c[0], d[0]), blend(a[1], b[1], c[1], d[1])))
    return out


def ellipse_perimeter(d1, d2):
    a, b = f32(max(d1, d2) * 0.5), f32(min(d1, d2) * 0.5)
    if a == b:
        return f32(a * 6.283185307179586)
    if b == 0:
        return f32(4 * a)
    return f32(math.sqrt(3.739208802178716 * (a * b - b ** 3 / a) + 16 * a * a + 23.478417604357432 * b * b))


def int_length(x1, y1, x2, y2):
    dx, dy = f32(x2 - x1), f32(y2 - y1)
    return trunc(math.sqrt(f32(f32(dx * dx) + f32(dy * dy))))


def ellipse_outline(axis, semi_minor, k):
    x1, y1, x2, y2 = axis
    a = f32(int_length(*axis) * f32(0.5))
    if a == 0:
        a = f32(0.1)
    b = f32(semi_minor)
    # the centre halves the sums rounding down, so that a shape keeps its
    # pixels when moved across zero
    cx, cy = (x1 + x2) // 2, (y1 + y2) // 2
    cos_phi = f32((x2 - x1) / (2.0 * a))
    sin_phi = f32((y2 - y1) / (2.0 * a))
    perimeter = ellipse_perimeter(f32(2 * a), f32(2 * b))
    s = f32(f32(0.25) / f32(perimeter * f32(0.25)))
    n = trunc(f32(1.0 / s) * 1.5707963267948966)
    fcx, fcy = f32(cx), f32(cy)

    def point_at(theta):
        X = f32(f32(math.cos(theta)) * a)
        Y = f32(b * f32(math.sin(theta)))
        return (trunc(f32(f32(f32(X * cos_phi) + fcx) - f32(Y * sin_phi))),
                trunc(f32(f32(f32(X * sin_phi) + f32(Y * cos_phi)) + fcy)))
    work = [(cx, cy)]
    angles = []
    c = 0
    for i in range(n, -1, -1):
        theta = f32(i * s)
        p = point_at(theta)
        if p != work[-1]:
            if c % k == 0:
                angles.append(theta)
            work.append(p)
            c += 1
    m, e = len(work), len(angles)
    for j in range(e - 1):
        theta = f32(angles[j] - 1.5707963267948966)
        angles.append(theta)
        work.append(point_at(theta))

    def reflect(p):
        return (2 * cx - p[0] - 1, 2 * cy - p[1] - 1)
    for j in range(1, m, k):
        work.append(reflect(work[j]))
    for j in range(m, m + e):
        work.append(reflect(work[j]))
    out = [work[j] for j in range(1, m, k)] + work[m:]
    return out, m - 1, e


def main2():
    print('# HitTest steep branch: line x per row of (20, 10) -> (120, 183) and (120, 10) -> (20, 183)')
    for seg in [(20, 10, 120, 183), (120, 10, 20, 183)]:
        print(seg, [(y, steep_line_x(seg, y)) for y in range(10, 184, 13)])
    print('# Smooth of (0, 0), (40, 10), (50, 60), (10, 90): points 1, 37, 150, 263 (0-based)')
    sm = smooth([(0, 0), (40, 10), (50, 60), (10, 90)])
    print(len(sm), [(i, sm[i]) for i in (0, 36, 49, 99, 149, 199, 262, 299)])
    print('# EllipsePerimeter')
    for d1, d2 in [(100, 46), (200, 20), (7, 60)]:
        print(d1, d2, repr(ellipse_perimeter(d1, d2)))
    print('# Outline of (0, 0, 20, 0) semi-minor 5, steps 1 and 3')
    for k in (1, 3):
        out, first_quarter, e = ellipse_outline((0, 0, 20, 0), 5, k)
        print(k, len(out), first_quarter, e, out)
    print('# Outline of (-21, -10, -2, -10) semi-minor 3 (odd negative sum)')
    out, _, _ = ellipse_outline((-21, -10, -2, -10), 3, 1)
    print(len(out), out[:4], out[-1])
    out, _, _ = ellipse_outline((1, 10, 20, 10), 3, 1)
    print('  moved by +22, +20:', out[:4])


def grid_cells(rect, n, m, g, k):
    left, top, right, bottom = rect
    n, m = max(n, 1), max(m, 1)
    cw = int((right - 2 * k * n - g * (n + 1) - left) / n)
    ch = int((bottom - 2 * k * m - g * (m + 1) - top) / m)
    cells = []
    for i in range(m):
        for j in range(n):
            l = left + j * (2 * k + cw + g) + g + k
            t = top + i * (ch + 2 * k + g) + g + k
            r = right - g - k if j == n - 1 else l + cw
            b = bottom - g - k if i == m - 1 else t + ch
            cells.append((l, t, r, b))
    return cells


def box_plane_section_general(extent, plane, stable=False, centre_of_all=False):
    """The section outline of the branch where a, b and c all reach 0.017."""
    W, H, Dp = extent
    a, b, c, d = (f32(v) for v in plane)
    crossings = []
    for x, y in [(0, 0), (W, 0), (W, H), (0, H)]:
        z = trunc(f32(-f32(f32(f32(a * x) + f32(b * y)) + d) / c))
        if 0 <= z <= Dp:
            crossings.append((x, y, z))
    for y, z in [(0, 0), (0, Dp), (H, Dp), (H, 0)]:
        x = trunc(f32(-f32(f32(f32(b * y) + f32(c * z)) + d) / a))
        if 0 <= x <= W:
            crossings.append((x, y, z))
    for x, z in [(0, 0), (0, Dp), (W, Dp), (W, 0)]:
        y = trunc(f32(-f32(f32(f32(a * x) + f32(c * z)) + d) / b))
        if 0 <= y <= H:
            crossings.append((x, y, z))
    projected = [(x + trunc(z * 0.707), y - trunc(z * 0.707)) for x, y, z in crossings]
    first = projected if centre_of_all else projected[:4]
    count = len(projected) if centre_of_all else 4
    cx = int(sum(p[0] for p in first) / count)
    cy = int(sum(p[1] for p in first) / count)
    angles = []
    for px, py in projected:
        dx, dy = f32(px - cx), f32(py - cy)
        if dx == 0 and dy == 0:
            ang = math.acos(0.0)
        else:
            ang = math.acos(f32(dx / f32(math.sqrt(f32(f32(dx * dx) + f32(dy * dy))))))
        if dy < 0:
            ang = 6.283185307179586 - ang
        angles.append(ang)
    order = list(range(len(projected)))
    if stable:
        order.sort(key=lambda i: angles[i])
        return [projected[i] for i in order]
    pts = list(projected)
    for i in range(len(pts)):
        for j in range(i + 1, len(pts)):
            if angles[j] < angles[i]:
                angles[i], angles[j] = angles[j], angles[i]
                pts[i], pts[j] = pts[j], pts[i]
    return pts


def main3():
    print('# GridCells of (5, 7, 308, 208), 3 x 2, gap 10, margin 3')
    print(grid_cells((5, 7, 308, 208), 3, 2, 10, 3))
    print('# BoxPlaneSection, extent (100, 80, 40)')
    for plane in [(1, 1, 1, -110), (1, 2, 3, -60), (3, 1, 2, -140), (1, -1, 2, -10), (2, 1, -1, -100), (1, 1, 1, -5)]:
        ref = box_plane_section_general((100, 80, 40), plane)
        print(plane, ref, 'stable differs' if box_plane_section_general((100, 80, 40), plane, stable=True) != ref else '',
              'centre-of-all differs' if box_plane_section_general((100, 80, 40), plane, centre_of_all=True) != ref else '')


def normalize(seg):
    x1, y1, x2, y2 = seg
    if y2 < y1 or (y1 == y2 and x2 < x1):
        return (x2, y2, x1, y1)
    return seg


def align_with(seg, ref):
    if seg[0] == seg[2] and seg[1] == seg[3]:
        return seg
    d = angle_degrees(*seg) - angle_degrees(*ref)
    if abs(d + 360) < 60 or abs(d - 360) < 60 or abs(d) < 60:
        return seg
    return (seg[2], seg[3], seg[0], seg[1])


def set_line_with_slope(extent, p, s):
    """(result, segment); the slope threshold compares in double."""
    w, h = extent
    if abs(s) < 0.00001:
        return False, None
    px, py, fw, fh = f32(p[0]), f32(p[1]), f32(w), f32(h)
    x0 = f32(px - f32(py / s))
    xh = f32(f32(f32(fh - py) / s) + px)
    y0 = f32(py - f32(px * s))
    yw = f32(f32(f32(fw - px) * s) + py)
    top, bottom, left, right = (trunc(x0), 0), (trunc(xh), h), (0, trunc(y0)), (w, trunc(yw))
    zero = (0, 0, 0, 0)
    if s > 0:
        if x0 > fw:
            return False, zero
        if x0 >= 0:
            if yw > fh:
                seg = top + bottom
            elif yw < 0:
                return False, zero
            else:
                seg = top + right
        else:
            if y0 < 0 or y0 > fh or yw < 0:
                return False, zero
            seg = left + (bottom if yw >= fh else right)
    else:
        if x0 < 0:
            return False, zero
        if x0 <= fw:
            if y0 < 1:
                return False, zero
            seg = top + (bottom if y0 > fh else left)
        else:
            if yw < 0 or yw > fh or y0 < 1:
                return False, zero
            seg = right + (bottom if y0 > fh else left)
    return True, normalize(seg)


def offset_parallel(extent, seg, angle, distance):
    x1, y1, x2, y2 = seg
    r = angle % 360
    if (x1 == x2 and y1 == y2) or r in (0, 90, 270):
        return seg
    old = seg
    seg = normalize(seg)
    x1, y1, x2, y2 = seg
    d = f32(f32(math.tan(f32(r * 0.017453292519943295))) * f32(distance))
    if x1 == x2:
        return (x1 - trunc(d), y1, x2 - trunc(d), y2)
    if y1 == y2:
        return (x1, y1 - trunc(d), x2, y2 - trunc(d))
    s = f32((y2 - y1) / (x2 - x1))
    k = f32(1.0 / f32(math.sqrt(f32(f32(s * s) + 1.0))))
    m = f32(f32(k * s) * d)
    n = f32(k * d)
    if s > 0:
        m = -m
    else:
        n = -n

    def away(v):
        return f32(v + 0.5) if v > 0 else f32(v - 0.5)
    moved = (trunc(f32(f32(x1) + away(m))), trunc(f32(f32(y1) + away(n))))
    if moved != (x1, y1):
        ok, new = set_line_with_slope(extent, moved, s)
        seg = new
    return align_with(normalize(seg), old)


def main4():
    print('# OffsetParallel in (100, 50)')
    for seg, angle, dist in [((60, 40, 20, 0), 45, 11.0), ((60, 40, 20, 0), 45, 10.0), ((60, 40, 20, 0), 180, 10.0),
                             ((20, 40, 60, 0), 180, 10.0), ((30, 10, 30, 40), 180, 1e9), ((60, 40, 20, 0), -135, 11.0)]:
        print(seg, angle, dist, offset_parallel((100, 50), seg, angle, dist))
    print('# SetLineWithSlope in (100, 50) through (10, 10)')
    for slope in [f32(0.00001), f32(1.0000001e-05)]:
        print(repr(slope), set_line_with_slope((100, 50), (10, 10), slope))


def main():
    print('# full-range segments: Length, AngleDegrees, AngleRadians')
    for s in [(INT_MIN, INT_MIN, INT_MAX, INT_MAX), (INT_MIN, INT_MAX, INT_MAX, INT_MIN),
              (INT_MAX, INT_MAX, INT_MIN, INT_MIN), (INT_MIN, 0, INT_MAX, 0), (0, INT_MAX, 0, INT_MIN),
              (INT_MIN, INT_MIN, INT_MAX, INT_MIN + 3000000000)]:
        x1, y1, x2, y2 = s
        print(s, repr(math.sqrt((x2 - x1)**2 + (y2 - y1)**2)), angle_degrees(*s), repr(angle_radians(*s)))
    print('# SampleLine of the full diagonal, step 2^30')
    print(sample_line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, f32(2.0**30)))
    print('# SampleLine of the falling diagonal, step 2^30')
    print(sample_line(INT_MIN, INT_MAX, INT_MAX, INT_MIN, f32(2.0**30)))
    print('# PerpendicularLines of the full diagonal, step 2^31')
    print(perpendicular_lines(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 2.0**31))
    print('# PerpendicularLines (int step) of (3, 4) -> (33, 44), step 10')
    print(perpendicular_lines(3, 4, 33, 44, 10.0))
    print('# PerpendicularLines (int step) of (50, 0) -> (10, -30), step 20')
    print(perpendicular_lines(50, 0, 10, -30, 20.0))


if __name__ == '__main__':
    main()
    main2()
    main3()
    main4()
