#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws Tessaline's demo pictures: a short loop of a ball bouncing over a hill at sunset.

demo_pictures.py FOLDER [COUNT] writes FOLDER/frame01.png ... (COUNT frames, 12 by default,
160 x 120 pixels). Everything is drawn here; nothing is downloaded.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

WIDTH, HEIGHT = 160, 120


def frame(t):
    image = Image.new("RGB", (WIDTH, HEIGHT))
    draw = ImageDraw.Draw(image)
    # Evening sky: deep blue at the top to orange at the horizon.
    for y in range(HEIGHT):
        k = y / (HEIGHT - 1)
        draw.line([(0, y), (WIDTH, y)],
                  fill=(int(40 + 215 * k), int(60 + 110 * k), int(140 - 90 * k)))
    # The sun sinks a little over the loop.
    sun_y = 38 + 10 * t
    draw.ellipse([108, sun_y - 14, 136, sun_y + 14], fill=(255, 236, 150))
    # Two hills.
    draw.polygon([(0, 120), (0, 88), (40, 72), (90, 86), (160, 70), (160, 120)],
                 fill=(34, 120, 70))
    draw.polygon([(0, 120), (0, 100), (60, 90), (120, 104), (160, 96), (160, 120)],
                 fill=(24, 90, 52))
    # The ball: across the picture, one bounce per loop.
    x = 12 + 136 * t
    bounce = abs(math.sin(math.pi * t))
    y = 92 - 62 * bounce
    squash = 1.0 if bounce > 0.08 else 0.75
    rx, ry = 9 / squash ** 0.5, 9 * squash
    draw.ellipse([x - rx + 2, 98, x + rx + 2, 102], fill=(20, 60, 36))  # shadow
    draw.ellipse([x - rx, y - ry, x + rx, y + ry], fill=(230, 60, 80), outline=(120, 20, 40))
    draw.ellipse([x - rx / 2.5, y - ry / 1.6, x, y - ry / 4], fill=(255, 170, 180))
    return image


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: demo_pictures.py FOLDER [COUNT]")
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        frame(i / max(count - 1, 1)).save(os.path.join(folder, "frame%02d.png" % (i + 1)))


if __name__ == "__main__":
    main()
