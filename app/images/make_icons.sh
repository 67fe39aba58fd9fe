#!/bin/sh
# Draws the play/pause icons of the live plot (32x32, transparent background).
# Needs ImageMagick; run from this folder. The PNGs are kept in the repository.
set -e
IM=/usr/bin/convert
$IM -size 32x32 xc:none -fill '#2e7d32' -stroke '#1b5e20' -strokewidth 1 \
    -draw 'polygon 9,5 27,16 9,27' -strip -depth 8 PNG32:Play.png
$IM -size 32x32 xc:none -fill '#37474f' -stroke '#263238' -strokewidth 1 \
    -draw 'roundrectangle 7,5 13,27 1,1' -draw 'roundrectangle 19,5 25,27 1,1' \
    -strip -depth 8 PNG32:Pause.png
