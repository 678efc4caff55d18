#!/usr/bin/python3
"""Draws the program's artwork into resources/images/.

The PNGs are committed; run this again only to change the artwork:
    /usr/bin/python3 scripts/make_artwork.py
Needs python3-pil and fonts-dejavu-core (both Debian packages).

Shapes are drawn on a 16-unit design grid at a large scale and reduced, so the
edges come out smooth; labels on the 16-pixel icons use a 3x5 pixel font that
stays crisp at that size. Output is deterministic.
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
SUPER = 16  # supersampling factor per design unit at 16 px

INK = (58, 66, 79, 255)
PAGE = (255, 255, 255, 255)
FOLD = (214, 220, 228, 255)
BLUE = (47, 111, 179, 255)
LIGHT_BLUE = (120, 170, 222, 255)
ORANGE = (232, 137, 28, 255)
AMBER = (240, 168, 48, 255)
AMBER_LIGHT = (248, 196, 96, 255)
GREEN = (60, 154, 74, 255)
RED = (201, 52, 43, 255)
TEAL = (24, 138, 150, 255)
PURPLE = (112, 72, 160, 255)
GRAY = (138, 144, 153, 255)
LINE_GRAY = (150, 158, 170, 255)
WHITE = (255, 255, 255, 255)

# 3x5 pixel glyphs for the labels of the file-type icons.
GLYPHS = {
    "P": ["##.", "#.#", "##.", "#..", "#.."],
    "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "F": ["###", "#..", "##.", "#..", "#.."],
    "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "S": [".##", "#..", ".#.", "..#", "##."],
}


class Canvas:
    """A drawing surface in design units; size is the output size in pixels."""

    def __init__(self, size, units=16):
        self.size = size
        self.scale = size * SUPER // units if size <= 32 else size * 4 // units
        self.image = Image.new("RGBA", (units * self.scale, units * self.scale), (0, 0, 0, 0))

    def _pts(self, points):
        return [(x * self.scale, y * self.scale) for x, y in points]

    def layer(self):
        return Image.new("RGBA", self.image.size, (0, 0, 0, 0))

    def add(self, layer):
        self.image = Image.alpha_composite(self.image, layer)

    def polygon(self, points, fill, outline=None, width=1.0):
        layer = self.layer()
        draw = ImageDraw.Draw(layer)
        draw.polygon(self._pts(points), fill=fill)
        if outline:
            pts = self._pts(points)
            draw.line(pts + [pts[0]], fill=outline, width=max(1, round(width * self.scale)), joint="curve")
        self.add(layer)

    def rect(self, x0, y0, x1, y1, fill, radius=0.0, outline=None, width=1.0):
        layer = self.layer()
        draw = ImageDraw.Draw(layer)
        box = [x0 * self.scale, y0 * self.scale, x1 * self.scale, y1 * self.scale]
        w = max(1, round(width * self.scale)) if outline else 0
        draw.rounded_rectangle(box, radius=radius * self.scale, fill=fill, outline=outline, width=w)
        self.add(layer)

    def circle(self, cx, cy, r, fill, outline=None, width=1.0):
        layer = self.layer()
        draw = ImageDraw.Draw(layer)
        box = [(cx - r) * self.scale, (cy - r) * self.scale, (cx + r) * self.scale, (cy + r) * self.scale]
        w = max(1, round(width * self.scale)) if outline else 0
        draw.ellipse(box, fill=fill, outline=outline, width=w)
        self.add(layer)

    def line(self, points, fill, width=1.0):
        layer = self.layer()
        draw = ImageDraw.Draw(layer)
        draw.line(self._pts(points), fill=fill, width=max(1, round(width * self.scale)), joint="curve")
        self.add(layer)

    def result(self):
        return self.image.resize((self.size, self.size), Image.LANCZOS)


def pixel_label(image, text, x, y, colour):
    """Sets the pixels of text in the 3x5 font with its top left at (x, y)."""
    px = image.load()
    for i, ch in enumerate(text):
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "#":
                    px[x + i * 4 + col, y + row] = colour
    return image


# --- file types (16 px) -----------------------------------------------------

PAGE_OUTLINE = [(2.5, 0.5), (9.5, 0.5), (13.5, 4.5), (13.5, 15.5), (2.5, 15.5)]


def page(c):
    c.polygon(PAGE_OUTLINE, PAGE, INK, 1.0)
    c.polygon([(9.5, 0.5), (9.5, 4.5), (13.5, 4.5)], FOLD, INK, 1.0)


def text_lines(c, colour, lengths, top=6.0):
    for i, length in enumerate(lengths):
        y = top + i * 2.0
        c.line([(4.5, y), (4.5 + length, y)], colour, 1.0)


def labelled_page(colour, label):
    c = Canvas(16)
    page(c)
    c.rect(0.5, 8.0, 13.0, 15.0, colour, radius=1.0)
    return pixel_label(c.result(), label, 1 + (12 - (4 * len(label) - 1)) // 2 + 0, 9, WHITE)


def picture_page():
    c = Canvas(16)
    page(c)
    c.rect(4.0, 6.0, 12.0, 13.5, LIGHT_BLUE)
    c.polygon([(4.0, 13.5), (7.0, 9.0), (9.0, 11.5), (10.5, 10.0), (12.0, 12.0), (12.0, 13.5)], GREEN)
    c.circle(10.0, 8.0, 1.2, AMBER)
    return c.result()


def printer_language_page():
    c = Canvas(16)
    page(c)
    text_lines(c, PURPLE, [3.0, 5.0, 2.0], top=6.0)
    c.line([(6.5, 12.0), (11.5, 12.0)], PURPLE, 1.0)
    c.line([(4.5, 12.0), (5.0, 12.0)], PURPLE, 1.0)
    return c.result()


def text_page():
    c = Canvas(16)
    page(c)
    text_lines(c, LINE_GRAY, [5.0, 7.0, 6.0, 7.0, 4.0], top=5.0)
    return c.result()


def zip_page():
    c = Canvas(16)
    page(c)
    for i in range(6):
        y = 2.0 + i * 1.5
        c.rect(7.0 if i % 2 else 8.0, y, 8.0 if i % 2 else 9.0, y + 1.0, INK)
    c.rect(6.5, 11.0, 9.5, 14.5, AMBER, radius=0.6, outline=INK, width=0.8)
    return c.result()


# --- named settings (16 px): sliders ----------------------------------------


def sliders(knob):
    c = Canvas(16)
    for i, pos in enumerate([10.0, 5.0, 8.0]):
        y = 3.5 + i * 4.5
        c.line([(1.5, y), (14.5, y)], GRAY, 1.2)
        c.circle(pos, y, 2.0, knob, INK, 0.8)
    return c.result()


# --- busy ring (16 px, 15 frames) -------------------------------------------


def ring_frame(frame, count=15):
    c = Canvas(16)
    for i in range(count):
        angle = (i * 360.0 / count - 90.0) * math.pi / 180.0
        # The head is the frame's dot; the eight dots behind it fade out.
        age = (frame - i) % count
        alpha = max(0.2, 1.0 - age / 8.0)
        colour = BLUE[:3] + (round(255 * alpha),)
        c.circle(8.0 + 5.8 * math.cos(angle), 8.0 + 5.8 * math.sin(angle), 1.3, colour)
    return c.result()


# --- program glyph: a folder with a page going in ----------------------------


def grayed(colour):
    g = round(0.3 * colour[0] + 0.59 * colour[1] + 0.11 * colour[2])
    g = (g + 160) // 2
    return (g, g, g, colour[3])


def program_glyph(c, gray=False):
    back = grayed(AMBER) if gray else AMBER
    front = grayed(AMBER_LIGHT) if gray else AMBER_LIGHT
    arrow = grayed(BLUE) if gray else BLUE
    # back of the folder with its tab
    c.polygon([(0.8, 3.0), (5.5, 3.0), (7.0, 4.5), (15.2, 4.5), (15.2, 14.5), (0.8, 14.5)], back, INK, 0.8)
    # the page going in
    c.polygon([(4.0, 1.0), (11.0, 1.0), (12.5, 2.5), (12.5, 10.0), (4.0, 10.0)], PAGE, INK, 0.8)
    c.line([(5.8, 4.0), (10.5, 4.0)], LINE_GRAY, 0.8)
    c.line([(5.8, 5.8), (9.5, 5.8)], LINE_GRAY, 0.8)
    # front of the folder
    c.polygon([(0.8, 7.5), (15.2, 7.5), (15.2, 14.5), (0.8, 14.5)], front, INK, 0.8)
    # print arrow on the front
    c.polygon([(6.7, 8.6), (9.3, 8.6), (9.3, 10.8), (10.8, 10.8), (8.0, 13.6), (5.2, 10.8), (6.7, 10.8)], arrow)


def program_icon(size):
    c = Canvas(size)
    program_glyph(c)
    return c.result()


def tray_icon(size, state):
    c = Canvas(size)
    program_glyph(c, gray=(state == "off"))
    badge = {"idle": GREEN, "busy": BLUE, "off": RED}[state]
    c.circle(12.0, 12.0, 3.8, badge, WHITE, 1.0)
    if state == "idle":
        c.line([(10.2, 12.1), (11.5, 13.4), (13.9, 10.8)], WHITE, 1.0)
    elif state == "busy":
        c.polygon([(11.0, 10.0), (14.0, 12.0), (11.0, 14.0)], WHITE)
    else:
        c.line([(10.2, 12.0), (13.8, 12.0)], WHITE, 1.2)
    return c.result()


# --- about picture ------------------------------------------------------------


def about_picture(width=480, height=200):
    top = (255, 255, 255)
    bottom = (225, 234, 244)
    image = Image.new("RGBA", (width, height))
    px = image.load()
    fade = height - 40  # the last rows are one colour, so stretching the bottom row shows no seam
    for y in range(height):
        t = min(1.0, y / fade)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
        for x in range(width):
            px[x, y] = colour
    # rounded top corners are transparent
    mask = Image.new("L", (width * 4, height * 4), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, width * 4, height * 4 + 80], radius=48, fill=255)
    image.putalpha(mask.resize((width, height), Image.LANCZOS))

    glyph = Canvas(128)
    program_glyph(glyph)
    image.alpha_composite(glyph.result(), (28, 36))

    font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
    text = Image.new("RGBA", (width * 2, height * 2), (0, 0, 0, 0))
    draw = ImageDraw.Draw(text)
    draw.text((188 * 2, 62 * 2), "Corvada", font=ImageFont.truetype(font_path, 80), fill=BLUE)
    draw.text((188 * 2, 112 * 2), "Hot Folder", font=ImageFont.truetype(font_path, 56), fill=INK)
    image.alpha_composite(text.resize((width, height), Image.LANCZOS))
    return image


# --- main window tool buttons (48 px, four states each) -----------------------

BUTTON_STATES = ("normal", "selected", "focus", "disabled")


def state_colour(colour, state):
    if state == "disabled":
        return grayed(colour)
    if state == "selected":
        return tuple(round(v * 0.82) for v in colour[:3]) + (colour[3],)
    return colour


def badge(c, state, colour, mark):
    """A round badge at the lower right with a white mark: plus, minus, cross, star, pen or arrow."""
    c.circle(11.5, 11.5, 4.0, state_colour(colour, state), WHITE, 0.8)
    if mark == "plus":
        c.line([(9.5, 11.5), (13.5, 11.5)], WHITE, 1.2)
        c.line([(11.5, 9.5), (11.5, 13.5)], WHITE, 1.2)
    elif mark == "minus":
        c.line([(9.5, 11.5), (13.5, 11.5)], WHITE, 1.2)
    elif mark == "cross":
        c.line([(9.8, 9.8), (13.2, 13.2)], WHITE, 1.2)
        c.line([(13.2, 9.8), (9.8, 13.2)], WHITE, 1.2)
    elif mark == "star":
        pts = []
        for i in range(10):
            r = 2.6 if i % 2 == 0 else 1.1
            a = math.pi / 2 + i * math.pi / 5
            pts.append((11.5 + r * math.cos(a), 11.7 - r * math.sin(a)))
        c.polygon(pts, WHITE)
    elif mark == "pen":
        c.polygon([(9.6, 13.4), (10.0, 12.0), (12.6, 9.4), (13.6, 10.4), (11.0, 13.0)], WHITE)
    elif mark == "arrow":
        c.line([(9.6, 13.4), (13.0, 10.0)], WHITE, 1.1)
        c.polygon([(10.8, 9.4), (13.6, 9.4), (13.6, 12.2)], WHITE)


def tool_button(kind, state):
    c = Canvas(48)
    if state == "focus":
        c.rect(0.3, 0.3, 15.7, 15.7, (220, 232, 246, 255), radius=2.0)
    ink = grayed(INK) if state == "disabled" else INK
    if kind in ("add", "remove"):
        # a page: files of the list
        c.polygon([(2.5, 1.0), (8.5, 1.0), (11.5, 4.0), (11.5, 14.5), (2.5, 14.5)], PAGE, ink, 0.6)
        text_lines(c, state_colour(LINE_GRAY, state), [5.0, 4.0, 5.0], top=6.0)
        badge(c, state, GREEN if kind == "add" else RED, "plus" if kind == "add" else "minus")
    elif kind in ("folder_new", "folder_delete"):
        # a folder: a hot folder of the configuration
        folder_ink = state_colour(AMBER, state)
        c.polygon([(1.0, 3.0), (5.5, 3.0), (7.0, 4.5), (13.5, 4.5), (13.5, 13.5), (1.0, 13.5)],
                  folder_ink, ink, 0.6)
        c.polygon([(1.0, 6.5), (13.5, 6.5), (13.5, 13.5), (1.0, 13.5)], state_colour(AMBER_LIGHT, state),
                  ink, 0.6)
        badge(c, state, GREEN if kind == "folder_new" else RED,
              "plus" if kind == "folder_new" else "cross")
    else:
        # sliders: a named print setting
        c.rect(1.5, 1.5, 12.0, 13.5, PAGE, radius=1.0, outline=ink, width=0.6)
        for i, x in enumerate((7.5, 4.5, 9.0)):
            y = 4.0 + i * 3.5
            c.line([(3.0, y), (10.5, y)], state_colour(LINE_GRAY, state), 0.6)
            c.circle(x, y, 1.0, state_colour(BLUE, state))
        mark = {"new": ("star", ORANGE), "edit": ("pen", BLUE), "delete": ("cross", RED),
                "link": ("arrow", TEAL)}[kind]
        badge(c, state, mark[1], mark[0])
    if state == "selected":
        # pressed: one pixel down and right
        image = c.result()
        moved = Image.new("RGBA", image.size, (0, 0, 0, 0))
        moved.alpha_composite(image, (1, 1))
        return moved
    return c.result()


def main():
    os.makedirs(OUT, exist_ok=True)
    images = {
        "type_picture.png": picture_page(),
        "type_printer_language.png": printer_language_page(),
        "type_pdf.png": labelled_page(RED, "PDF"),
        "type_text.png": text_page(),
        "type_xps.png": labelled_page(TEAL, "XPS"),
        "type_zip.png": zip_page(),
        "setting_1.png": sliders(GRAY),
        "setting_2.png": sliders(BLUE),
        "setting_3.png": sliders(GREEN),
        "app_icon_32.png": program_icon(32),
        "about_logo.png": about_picture(),
    }
    for frame in range(15):
        images["ring_%02d.png" % frame] = ring_frame(frame)
    for state in ("busy", "idle", "off"):
        images["tray_%s_16.png" % state] = tray_icon(16, state)
        images["tray_%s_32.png" % state] = tray_icon(32, state)
    for kind in ("add", "remove", "new", "edit", "delete", "link", "folder_new", "folder_delete"):
        for state in BUTTON_STATES:
            images["button_%s_%s.png" % (kind, state)] = tool_button(kind, state)
    for name, image in sorted(images.items()):
        image.save(os.path.join(OUT, name), optimize=True)
    print("wrote %d images to %s" % (len(images), os.path.normpath(OUT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
