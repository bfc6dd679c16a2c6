#!/usr/bin/env bash
# Makes the desktop icon packaging/tarvelo.png from the board's window icon assets/icono.gif (the
# same 32 × 32 picture, as PNG: desktops do not read GIF icons). Run it again after changing the
# icon; the output carries no time stamp, so an unchanged icon gives a byte-identical file.
# Needs ImageMagick (Debian 12: apt-get install imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
convert assets/icono.gif -strip -define png:exclude-chunks=date,time,tIME packaging/tarvelo.png
identify packaging/tarvelo.png
