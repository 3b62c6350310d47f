#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders res/icons/tessaline.svg into the PNG sizes the program and the desktop use. Run by
# hand after changing the drawing; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/render.c" <<'C'
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    GError* error = NULL;
    RsvgHandle* svg = rsvg_handle_new_from_file(argv[1], &error);
    if (!svg) {
        fprintf(stderr, "%s\n", error->message);
        return 1;
    }
    const int size = atoi(argv[2]);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport = {0, 0, size, size};
    if (!rsvg_handle_render_document(svg, cr, &viewport, &error)) {
        fprintf(stderr, "%s\n", error->message);
        return 1;
    }
    return cairo_surface_write_to_png(surface, argv[3]) == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
C
cc "$work/render.c" -o "$work/render" $(pkg-config --cflags --libs librsvg-2.0 cairo)
for size in 16 24 32 48 64 128 256; do
  "$work/render" res/icons/tessaline.svg "$size" "res/icons/tessaline-$size.png"
done
echo "render_icons: res/icons/tessaline-{16..256}.png"
