#!/usr/bin/python3
"""Draws the board's background pictures and window icon and writes them as GIF89a files.

Run from anywhere:  /usr/bin/python3 assets/make_pictures.py
(Debian 12: Python 3 with Pillow from the `python3-pil` package.)

Every picture is drawn from scratch here: soft gradients, a faint herringbone parquet, gold
ribbon lines and a dancing-couple silhouette. The output is deterministic (fixed seeds, no
dates), so running the script twice gives identical bytes. The GIF container is written by
this script itself, so the header, the colour-table size and the single image are exactly
what the board expects. At the end every file is read back and checked; any mismatch stops
the script with a non-zero exit status.
"""

from __future__ import annotations

import math
import random
import struct
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

HERE = Path(__file__).resolve().parent

# Palette of the board's surfaces.
IVORY = (252, 249, 242)
IVORY_WARM = (249, 244, 232)
CHAMPAGNE = (241, 232, 212)
CHAMPAGNE_DEEP = (233, 221, 196)
SILVER_LIGHT = (244, 244, 246)
GOLD = (184, 150, 90)
GOLD_SOFT = (204, 178, 128)
TAUPE = (150, 128, 100)

# Text colours the board paints on the pictures (used by the readability checks).
TEXT_BLACK = (0, 0, 0)
TEXT_NAVY = (0, 0, 128)
TEXT_DARK_RED = (128, 0, 0)
TEXT_OLIVE = (128, 128, 0)
TEXT_DARK_GREEN = (0, 64, 0)

MAX_FILE_BYTES = 300 * 1024


# --------------------------------------------------------------------------------------------
# Drawing helpers
# --------------------------------------------------------------------------------------------


def solid(size: tuple[int, int], colour: tuple[int, int, int]) -> Image.Image:
    return Image.new("RGB", size, colour)


def ramp(size: tuple[int, int], horizontal: bool = False) -> Image.Image:
    """An "L" ramp 0..255 from top to bottom (or left to right)."""
    g = Image.linear_gradient("L")
    if horizontal:
        g = g.rotate(90, expand=True).transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    return g.resize(size, Image.Resampling.BICUBIC)


def eased(mask: Image.Image) -> Image.Image:
    """Smoothstep applied to an "L" mask, for gentler starts and ends of a gradient."""
    lut = []
    for v in range(256):
        t = v / 255.0
        lut.append(round(255 * t * t * (3 - 2 * t)))
    return mask.point(lut)


def scaled(mask: Image.Image, strength: float) -> Image.Image:
    """Multiply an "L" mask by strength (0..1)."""
    return mask.point([round(v * strength) for v in range(256)])


def gradient(size, top, bottom, horizontal=False) -> Image.Image:
    return Image.composite(solid(size, bottom), solid(size, top), eased(ramp(size, horizontal)))


def radial_mask(size, centre, radius_x, radius_y) -> Image.Image:
    """An "L" mask that is 0 at centre and rises smoothly to 255 at the given radii."""
    small_w, small_h = max(2, size[0] // 4), max(2, size[1] // 4)
    m = Image.new("L", (small_w, small_h))
    px = m.load()
    cx, cy = centre[0] / 4.0, centre[1] / 4.0
    rx, ry = radius_x / 4.0, radius_y / 4.0
    for y in range(small_h):
        for x in range(small_w):
            d = math.hypot((x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry)
            t = min(1.0, d)
            px[x, y] = round(255 * t * t * (3 - 2 * t))
    return m.resize(size, Image.Resampling.BICUBIC)


def tint(base: Image.Image, colour, mask: Image.Image) -> Image.Image:
    """Lay colour over base wherever mask is set (mask value = opacity)."""
    return Image.composite(solid(base.size, colour), base, mask)


def ribbon_mask(size, centre_y, amplitude, wavelength, phase, width, twist_wavelength,
                twist_phase, strands=9, slope=0.0, ss=3) -> Image.Image:
    """A satin ribbon following a sine wave and turning over along its length: a translucent
    body, two crisp edges and a few fine strands. Its apparent width follows the cosine of the
    turn, so the edges cross where the ribbon is seen edge-on.

    Drawn supersampled by ss and scaled down, so the lines come out anti-aliased."""
    w, h = size
    big = Image.new("L", (w * ss, h * ss), 0)
    d = ImageDraw.Draw(big)
    xs = list(range(-40, w + 41, 3))

    def centre(x):
        return centre_y + slope * x + amplitude * math.sin(2 * math.pi * x / wavelength + phase)

    def half(x):
        return 0.5 * width * math.cos(2 * math.pi * x / twist_wavelength + twist_phase)

    # Body: one quad per step, brighter where the ribbon faces the viewer.
    for x0, x1 in zip(xs, xs[1:]):
        c0, c1, h0, h1 = centre(x0), centre(x1), half(x0), half(x1)
        face = abs(math.cos(2 * math.pi * (x0 + x1) / 2 / twist_wavelength + twist_phase))
        d.polygon([(x0 * ss, (c0 - h0) * ss), (x1 * ss, (c1 - h1) * ss),
                   (x1 * ss, (c1 + h1) * ss), (x0 * ss, (c0 + h0) * ss)],
                  fill=round(40 + 55 * face))
    for i in range(strands):
        t = i / (strands - 1) * 2 - 1
        edge = abs(t) > 0.99
        pts = [(x * ss, (centre(x) + half(x) * t) * ss) for x in xs]
        d.line(pts, fill=255 if edge else 120, width=ss if edge else max(1, ss - 2),
               joint="curve")
    small = big.resize(size, Image.Resampling.LANCZOS)
    return small.filter(ImageFilter.GaussianBlur(0.5))


def couple_mask(height: int, ss: int = 4) -> Image.Image:
    """Silhouette of a ballroom couple in closed hold, the lady leaning back with a flowing
    skirt. Returns an "L" mask 0.82 * height wide."""
    gentleman, lady = couple_masks(height, ss)
    return ImageChops.lighter(gentleman, lady)


def couple_masks(height: int, ss: int = 4) -> tuple[Image.Image, Image.Image]:
    """The gentleman and the lady of the couple as two separate "L" masks of the same size."""
    W, H = int(height * 0.82), height
    big_gentleman = Image.new("L", (W * ss, H * ss), 0)
    big_lady = Image.new("L", (W * ss, H * ss), 0)
    d = ImageDraw.Draw(big_gentleman)

    def P(x, y):
        return (x * W * ss, y * H * ss)

    def dot(x, y, r):
        cx, cy = P(x, y)
        r *= H * ss
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=255)

    def taper(points):
        """A limb through (x, y, width) points: a quad per segment, round joints."""
        for (xa, ya, wa), (xb, yb, wb) in zip(points, points[1:]):
            ax, ay = P(xa, ya)
            bx, by = P(xb, yb)
            length = math.hypot(bx - ax, by - ay) or 1.0
            nx, ny = -(by - ay) / length, (bx - ax) / length
            ra, rb = wa * H * ss / 2, wb * H * ss / 2
            d.polygon([(ax + nx * ra, ay + ny * ra), (bx + nx * rb, by + ny * rb),
                       (bx - nx * rb, by - ny * rb), (ax - nx * ra, ay - ny * ra)], fill=255)
        for x, y, wd in points:
            dot(x, y, wd / 2)

    def ellipse(cx, cy, rx, ry):
        x, y = P(cx, cy)
        d.ellipse([x - rx * W * ss, y - ry * H * ss, x + rx * W * ss, y + ry * H * ss],
                  fill=255)

    # Gentleman: upright, facing right, back leg stretched behind him.
    ellipse(0.375, 0.080, 0.050, 0.043)                                  # head
    taper([(0.378, 0.11, 0.040), (0.382, 0.15, 0.045)])                 # neck
    d.polygon([P(0.27, 0.165), P(0.33, 0.150), P(0.45, 0.155), P(0.49, 0.175),
               P(0.46, 0.26), P(0.44, 0.36), P(0.445, 0.45), P(0.30, 0.45),
               P(0.31, 0.34), P(0.29, 0.25)], fill=255)                   # jacket
    taper([(0.335, 0.44, 0.085), (0.29, 0.66, 0.062), (0.205, 0.915, 0.045)])  # back leg
    taper([(0.405, 0.44, 0.085), (0.455, 0.67, 0.064), (0.455, 0.915, 0.046)])  # front leg
    taper([(0.175, 0.945, 0.030), (0.225, 0.925, 0.036)])               # back shoe
    taper([(0.445, 0.935, 0.036), (0.525, 0.945, 0.030)])               # front shoe
    taper([(0.29, 0.18, 0.050), (0.175, 0.175, 0.040), (0.115, 0.085, 0.034)])  # raised arm
    taper([(0.46, 0.19, 0.045), (0.54, 0.25, 0.036), (0.60, 0.26, 0.030)])      # arm round her

    # Lady: leaning back to the right, head turned away, skirt swinging out behind her.
    d = ImageDraw.Draw(big_lady)
    ellipse(0.660, 0.090, 0.045, 0.040)                                  # head
    ellipse(0.705, 0.068, 0.032, 0.027)                                  # hair in a bun
    taper([(0.640, 0.12, 0.034), (0.615, 0.15, 0.036)])                 # neck
    d.polygon([P(0.51, 0.165), P(0.58, 0.150), P(0.65, 0.165), P(0.62, 0.26),
               P(0.575, 0.34), P(0.56, 0.39), P(0.47, 0.39), P(0.485, 0.30),
               P(0.49, 0.22)], fill=255)                                  # bodice
    taper([(0.53, 0.17, 0.034), (0.33, 0.125, 0.028), (0.115, 0.080, 0.024)])  # arm in his
    taper([(0.51, 0.18, 0.030), (0.44, 0.205, 0.026), (0.40, 0.185, 0.022)])   # hand on him
    ellipse(0.105, 0.078, 0.026, 0.022)                                  # the joined hands
    # Skirt: fitted at the waist, then a wide swirl flowing back to the right in soft waves.
    skirt = [P(0.47, 0.385), P(0.565, 0.385)]
    for i in range(1, 41):
        a = i / 40.0
        skirt.append(P(0.565 + 0.415 * a ** 1.2,
                       0.385 + 0.46 * a ** 0.75 + 0.02 * math.sin(a * math.pi * 3)))
    for i in range(1, 41):
        a = i / 40.0
        skirt.append(P(0.98 - 0.50 * a,
                       0.845 + 0.105 * a ** 0.9 + 0.028 * math.sin(a * math.pi * 5 + 0.6)))
    skirt += [P(0.475, 0.80), P(0.455, 0.60)]
    d.polygon(skirt, fill=255)
    taper([(0.56, 0.93, 0.028), (0.60, 0.965, 0.024)])                  # her foot at the hem
    return (big_gentleman.resize((W, H), Image.Resampling.LANCZOS),
            big_lady.resize((W, H), Image.Resampling.LANCZOS))


def herringbone(size, plank_w, plank_ratio, base, spread, gap_darker, seed) -> Image.Image:
    """A herringbone parquet: planks plank_w wide and plank_ratio times as long, laid at 45
    degrees, each with its own slight tone, separated by slightly darker joints.

    Returns an RGB image; tones vary by +-spread levels around base."""
    rng = random.Random(seed)
    w, h = size
    ss = 2
    img = Image.new("RGB", (w * ss, h * ss), base)
    d = ImageDraw.Draw(img)
    W = plank_w * ss
    L = plank_w * plank_ratio * ss
    c, s = math.cos(math.pi / 4), math.sin(math.pi / 4)

    def rot(x, y):
        return (x * c - y * s, x * s + y * c)

    # The planks form staircases: horizontal plank H_k = [kW, kW+L] x [kW, kW+W] and vertical
    # plank V_k = [kW, kW+W] x [kW+W, kW+W+L]; neighbouring staircases are (L, -L) apart.
    reach = int((w + h) * ss / W) + 8
    m_reach = int((w + h) * ss / L) + 4
    joint = tuple(max(0, v - gap_darker) for v in base)
    for m in range(-m_reach, m_reach + 1):
        for k in range(-reach, reach + 1):
            tx, ty = m * L, -m * L
            for rect in ((k * W, k * W, k * W + L, k * W + W),
                         (k * W, k * W + W, k * W + W, k * W + W + L)):
                x0, y0, x1, y1 = rect
                corners = [rot(x0 + tx, y0 + ty), rot(x1 + tx, y0 + ty),
                           rot(x1 + tx, y1 + ty), rot(x0 + tx, y1 + ty)]
                xs = [p[0] for p in corners]
                ys = [p[1] for p in corners]
                shade = rng.randint(-spread, spread)
                if max(xs) < 0 or min(xs) > w * ss or max(ys) < 0 or min(ys) > h * ss:
                    continue
                tone = tuple(min(255, max(0, v + shade)) for v in base)
                d.polygon(corners, fill=tone, outline=joint, width=1)
    return img.resize(size, Image.Resampling.LANCZOS)


# --------------------------------------------------------------------------------------------
# The pictures
# --------------------------------------------------------------------------------------------


def draw_fondo() -> Image.Image:
    """Window background: warm ivory to champagne, a parquet floor rising from the bottom,
    two gold ribbons sweeping across and a faint couple in the lower right corner."""
    size = (800, 600)
    img = gradient(size, IVORY, CHAMPAGNE)
    floor = herringbone(size, 22, 4, CHAMPAGNE_DEEP, 3, 6, seed=11)
    floor_mask = scaled(eased(ramp(size)), 0.55)
    img = Image.composite(floor, img, floor_mask)
    glow = radial_mask(size, (400, 250), 520, 420)
    img = Image.composite(img, solid(size, IVORY), scaled(glow, 1.0).point(
        lambda v: 255 - round((255 - v) * 0.6)))
    r1 = ribbon_mask(size, 130, 55, 900, 0.6, 34, 520, 0.3, slope=0.18)
    r2 = ribbon_mask(size, 470, 40, 760, 2.4, 24, 430, 1.7, slope=-0.12)
    img = tint(img, GOLD_SOFT, scaled(r1, 0.42))
    img = tint(img, GOLD_SOFT, scaled(r2, 0.32))
    couple = couple_mask(230)
    layer = Image.new("L", size, 0)
    layer.paste(couple, (size[0] - couple.width - 28, size[1] - couple.height - 18))
    img = tint(img, TAUPE, scaled(layer, 0.10))
    return img


def draw_mensaje() -> Image.Image:
    """Message screen: a clear, bright ivory centre for the huge text, champagne towards the
    edges, ribbons along the top and bottom and a faint couple in the lower right corner."""
    size = (800, 600)
    img = solid(size, IVORY)
    edge = radial_mask(size, (400, 300), 560, 430)
    img = Image.composite(solid(size, CHAMPAGNE), img, edge)
    top = ribbon_mask(size, 42, 20, 820, 0.2, 26, 470, 0.9, slope=0.0)
    bottom = ribbon_mask(size, 560, 22, 880, 2.9, 30, 500, 2.2, slope=0.0)
    img = tint(img, GOLD_SOFT, scaled(top, 0.45))
    img = tint(img, GOLD_SOFT, scaled(bottom, 0.45))
    couple = couple_mask(200)
    layer = Image.new("L", size, 0)
    layer.paste(couple, (size[0] - couple.width - 24, size[1] - couple.height - 10))
    img = tint(img, TAUPE, scaled(layer, 0.09))
    return img


def draw_cabecera() -> Image.Image:
    """Header strip: champagne fading into ivory, a fine gold double rule under the text and a
    light ribbon running through; only the top 61 pixels are on screen."""
    size = (900, 150)
    img = gradient(size, CHAMPAGNE, IVORY, horizontal=False)
    side = eased(ramp(size, horizontal=True))
    img = Image.composite(solid(size, IVORY_WARM), img, scaled(side, 0.5))
    r = ribbon_mask(size, 30, 14, 700, 1.1, 18, 380, 0.4, strands=12)
    img = tint(img, GOLD_SOFT, scaled(r, 0.30))
    d = ImageDraw.Draw(img)
    d.line([(0, 56), (size[0], 56)], fill=GOLD, width=2)
    d.line([(0, 59), (size[0], 59)], fill=GOLD_SOFT, width=1)
    # Below the visible part the strip just continues quietly.
    d.rectangle([0, 61, size[0], size[1]], fill=IVORY_WARM)
    return img


def draw_barra() -> Image.Image:
    """Bottom bar: a gold rule along the top edge, pale silver into champagne, and a light
    ribbon; only the top 79 pixels are on screen."""
    size = (900, 150)
    img = gradient(size, SILVER_LIGHT, CHAMPAGNE)
    img = Image.composite(solid(size, IVORY), img, scaled(eased(ramp(size, True)), 0.45))
    r = ribbon_mask(size, 52, 16, 760, 2.0, 20, 410, 1.2, strands=12)
    img = tint(img, GOLD_SOFT, scaled(r, 0.26))
    d = ImageDraw.Draw(img)
    d.line([(0, 0), (size[0], 0)], fill=GOLD, width=2)
    d.line([(0, 3), (size[0], 3)], fill=GOLD_SOFT, width=1)
    return img


def draw_grupos() -> Image.Image:
    """Ticker surfaces: a very light silver-grey herringbone parquet, brightest in the middle
    of the width where the text runs, so the coloured lines stay crisp."""
    size = (800, 1200)
    floor = herringbone(size, 26, 5, (240, 240, 243), 3, 7, seed=23)
    sheen = gradient(size, (248, 248, 250), (243, 243, 246))
    return Image.composite(sheen, floor, Image.new("L", size, 120))


# The icon's 16 colours: navy tile, gold ring, ivory gentleman, red skirt, and in-between
# shades so the edges are smooth at 32 x 32.
ICON_PALETTE = [
    (8, 12, 60), (14, 24, 92), (22, 38, 124), (34, 56, 158),     # navy, dark to light
    (120, 96, 60), (176, 140, 70), (224, 188, 98), (246, 220, 150),  # gold
    (92, 96, 130), (170, 168, 170), (252, 246, 228),               # navy to ivory
    (96, 22, 60), (150, 20, 38), (204, 32, 44), (236, 96, 90),     # navy to red
    (0, 0, 0),
]


def draw_icono() -> Image.Image:
    """Window icon: a navy tile with a gold clock ring and a dancing couple inside it, the
    gentleman in ivory and the lady in red."""
    size = 32
    ss = 8
    S = size * ss
    img = Image.new("RGB", (S, S))
    d = ImageDraw.Draw(img)
    for y in range(S):                       # navy tile, lighter towards the top
        t = y / (S - 1)
        d.line([(0, y), (S, y)], fill=(round(30 - 20 * t), round(50 - 34 * t),
                                        round(150 - 60 * t)))
    gold = (224, 188, 98)
    m = 1.0 * ss
    d.ellipse([m, m, S - m, S - m], outline=gold, width=round(1.9 * ss))
    gentleman, lady = couple_masks(round(S * 0.74), ss=2)
    ox = (S - gentleman.width) // 2 + round(0.4 * ss)
    oy = (S - gentleman.height) // 2 + round(0.2 * ss)
    for mask, colour in ((lady, (204, 32, 44)), (gentleman, (252, 246, 228))):
        layer = Image.new("L", (S, S), 0)
        layer.paste(mask, (ox, oy))
        img = Image.composite(solid((S, S), colour), img, layer)
    small = img.resize((size, size), Image.Resampling.LANCZOS)
    return snap_to_palette(small, ICON_PALETTE)


def snap_to_palette(img: Image.Image, palette) -> Image.Image:
    """Replace every pixel by the nearest palette colour (weighted RGB distance)."""
    out = img.copy()
    px = out.load()
    cache = {}
    for y in range(img.height):
        for x in range(img.width):
            c = px[x, y]
            if c not in cache:
                cache[c] = min(palette, key=lambda p: 2 * (p[0] - c[0]) ** 2
                               + 4 * (p[1] - c[1]) ** 2 + 3 * (p[2] - c[2]) ** 2)
            px[x, y] = cache[c]
    return out


# --------------------------------------------------------------------------------------------
# GIF89a writer
# --------------------------------------------------------------------------------------------


def to_indexed(img: Image.Image, colours: int) -> tuple[bytes, list[tuple[int, int, int]]]:
    """Reduce an RGB image to at most `colours` colours (median cut, no dithering, so flat
    areas stay flat and compress well). Returns pixel indices and the used palette."""
    q = img.quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    raw_pal = q.getpalette()[: 3 * colours]
    pal = [tuple(raw_pal[i: i + 3]) for i in range(0, len(raw_pal), 3)]
    data = q.tobytes()
    # Sort the palette by brightness so the files are tidy and easy to read back.
    order = sorted(range(len(pal)), key=lambda i: (sum(pal[i]), pal[i]))
    remap = bytearray(256)
    for new, old in enumerate(order):
        remap[old] = new
    return data.translate(bytes(remap)), [pal[i] for i in order]


def lzw(data: bytes, min_code_size: int) -> bytes:
    """GIF variant of LZW: variable code width up to 12 bits, clear code when the table fills."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def emit(code: int, width: int) -> None:
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    width = min_code_size + 1
    next_code = end + 1
    table: dict[int, int] = {}
    emit(clear, width)
    prefix = data[0]
    for byte in data[1:]:
        key = (prefix << 8) | byte
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix, width)
        table[key] = next_code
        next_code += 1
        if next_code > (1 << width) and width < 12:
            width += 1
        if next_code == 4096:
            emit(clear, width)
            table.clear()
            width = min_code_size + 1
            next_code = end + 1
        prefix = byte
    emit(prefix, width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(path: Path, width: int, height: int, indices: bytes,
              palette: list[tuple[int, int, int]], table_entries: int) -> None:
    """One image, a global colour table of exactly table_entries entries, no extensions."""
    assert len(indices) == width * height
    assert len(palette) <= table_entries and table_entries in (2, 4, 8, 16, 32, 64, 128, 256)
    size_field = table_entries.bit_length() - 2          # entries = 2 ** (size_field + 1)
    min_code_size = max(2, table_entries.bit_length() - 1)
    table = bytearray()
    for colour in palette:
        table += bytes(colour)
    table += bytes(3 * (table_entries - len(palette)))    # unused entries are black
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | (7 << 4) | size_field, 0, 0)
    out += table
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out.append(min_code_size)
    stream = lzw(indices, min_code_size)
    for i in range(0, len(stream), 255):
        chunk = stream[i: i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    out.append(0x3B)
    path.write_bytes(bytes(out))


# --------------------------------------------------------------------------------------------
# Checks
# --------------------------------------------------------------------------------------------


class CheckFailed(Exception):
    pass


def gif_blocks(data: bytes) -> dict:
    """Walks the GIF blocks and reports what the board cares about."""
    if data[:6] != b"GIF89a":
        raise CheckFailed(f"header is {data[:6]!r}, not GIF89a")
    width, height, packed, _bg, _ratio = struct.unpack("<HHBBB", data[6:13])
    if not packed & 0x80:
        raise CheckFailed("no global colour table")
    entries = 2 ** ((packed & 7) + 1)
    pos = 13 + 3 * entries
    images = 0
    extensions = []
    while True:
        if pos >= len(data):
            raise CheckFailed("file ends without trailer")
        block = data[pos]
        if block == 0x3B:
            pos += 1
            break
        if block == 0x21:
            extensions.append(data[pos + 1])
            pos += 2
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif block == 0x2C:
            images += 1
            ipacked = data[pos + 9]
            if ipacked & 0x80:
                raise CheckFailed("image has a local colour table")
            pos += 11
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        else:
            raise CheckFailed(f"unexpected block 0x{block:02x} at {pos}")
    if pos != len(data):
        raise CheckFailed("bytes after trailer")
    return {"width": width, "height": height, "entries": entries, "images": images,
            "extensions": extensions}


def luminance(rgb) -> float:
    def lin(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)


def contrast(a, b) -> float:
    la, lb = luminance(a), luminance(b)
    hi, lo = max(la, lb), min(la, lb)
    return (hi + 0.05) / (lo + 0.05)


def worst_contrast(img: Image.Image, box, text_colour) -> float:
    """Lowest contrast between text_colour and any background colour inside box."""
    region = img.convert("RGB").crop(box)
    colours = region.getcolors(maxcolors=1 << 20)
    return min(contrast(text_colour, c) for _n, c in colours)


# --------------------------------------------------------------------------------------------


# name, drawing, colour-table entries, colours used, readability checks:
#   (area (left, top, right, bottom), text colour, minimum contrast ratio)
PICTURES = [
    ("fondo.gif", draw_fondo, 256, 256,
     [((0, 0, 800, 600), TEXT_BLACK, 12.0)]),
    ("mensaje.gif", draw_mensaje, 256, 256,
     [((0, 0, 800, 600), TEXT_BLACK, 14.0), ((60, 120, 740, 480), TEXT_BLACK, 16.0)]),
    ("cabecera.gif", draw_cabecera, 256, 256,
     [((0, 0, 900, 55), TEXT_BLACK, 15.0)]),
    ("barra.gif", draw_barra, 256, 256,
     [((0, 5, 900, 79), TEXT_NAVY, 12.0), ((0, 5, 900, 79), TEXT_BLACK, 15.0)]),
    ("grupos.gif", draw_grupos, 256, 256,
     [((0, 0, 800, 1200), TEXT_DARK_RED, 9.4), ((0, 0, 800, 1200), TEXT_OLIVE, 3.6),
      ((0, 0, 800, 1200), TEXT_DARK_GREEN, 10.4)]),
    ("icono.gif", draw_icono, 16, 16, []),
]


def main() -> int:
    failures = []
    for name, draw, entries, colours, readability in PICTURES:
        path = HERE / name
        rgb = draw()
        indices, palette = to_indexed(rgb, colours)
        write_gif(path, rgb.width, rgb.height, indices, palette, entries)

        data = path.read_bytes()
        try:
            info = gif_blocks(data)
            if (info["width"], info["height"]) != rgb.size:
                raise CheckFailed(f"size {info['width']}x{info['height']}, want {rgb.size}")
            if info["entries"] != entries:
                raise CheckFailed(f"colour table has {info['entries']} entries, want {entries}")
            if info["images"] != 1 or info["extensions"]:
                raise CheckFailed(f"{info['images']} images, extensions {info['extensions']}")
            if len(data) > MAX_FILE_BYTES:
                raise CheckFailed(f"{len(data)} bytes, limit {MAX_FILE_BYTES}")
            with Image.open(path) as back:
                if back.format != "GIF" or getattr(back, "n_frames", 1) != 1:
                    raise CheckFailed("does not read back as a single-frame GIF")
                if back.mode != "P" or back.tobytes() != indices:
                    raise CheckFailed("decoded pixels differ from the drawn ones")
                shown = back.convert("RGB")
            used = len(set(indices))
            if used > colours:
                raise CheckFailed(f"{used} colours used, at most {colours} allowed")
            for box, text, minimum in readability:
                got = worst_contrast(shown, box, text)
                if got < minimum:
                    raise CheckFailed(f"text {text} in {box}: contrast {got:.2f} < {minimum}")
        except CheckFailed as e:
            failures.append(f"{name}: {e}")
            print(f"FAIL {name}: {e}", file=sys.stderr)
            continue
        print(f"ok   {name:13} {info['width']:4}x{info['height']:<5} {len(data):7} bytes  "
              f"{data[:6].decode()}  colour table {info['entries']:3} entries, {used:3} used")
    if failures:
        print(f"{len(failures)} picture(s) failed their checks", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
