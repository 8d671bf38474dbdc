#!/usr/bin/env bash
# Writes the peer corpus: GIF files as other programs write them (gifsicle,
# ImageMagick, Pillow, ffmpeg, giflib's gifbuild). The files are committed; the
# tests need only giflib. Run again by hand after changing this script:
#   apt-get install gifsicle imagemagick python3-pil ffmpeg giflib-tools
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
convert=/usr/bin/convert

# Sources for gifsicle.
$convert -size 16x12 xc:red -fill blue -draw "rectangle 2,2 8,8" a.gif
$convert -size 16x12 xc:red -fill green -draw "circle 8,6 10,8" b.gif
$convert -size 20x10 xc:white -fill black -draw "line 0,0 19,9" c.gif

# gifsicle: frame names (label 0xCE), an extension of label 0x42, a comment,
# an application block, a plain-text block of 13 header bytes, loop count 3,
# a transparent index past the 32-entry table, interlacing, disposals.
gifsicle --loopcount=3 --name "first frame" -d 10 --disposal background a.gif \
  --extension 0x42 "hello ext" --comment "a comment" --app-extension "MYAPP1.0" "app data" \
  --name second -t '#0000FF' -d 25 --disposal previous b.gif \
  --extension 1 "0123456789abc" -i c.gif -o "$out/gifsicle-extensions.gif" 2>/dev/null
# gifsicle: optimised frames (cropped, transparent where unchanged).
gifsicle -O2 --loopcount=forever a.gif -d 5 b.gif c.gif -o "$out/gifsicle-optimized.gif"

# ImageMagick: an animation with a comment, restore-to-previous disposal,
# transparency and a frame placed inside the screen.
$convert -delay 20 -loop 2 -dispose previous -comment "made by convert" \
  -size 24x16 xc:yellow \( -size 8x8 xc:blue -repage 24x16+4+4 \) \
  \( -size 8x8 xc:none -fill red -draw "point 3,3" -repage 24x16+12+6 \) \
  "$out/imagemagick-anim.gif"
# ImageMagick: an image of more than 256 colours in all, one table per frame.
$convert -seed 3 -size 32x32 plasma: plasma:red-blue plasma:green-yellow -delay 10 -loop 0 \
  "$out/imagemagick-colours.gif"

# Pillow: a 4-entry table with pixels 0 to 5 and a transparent index past
# the table (Pillow writes what it is given).
/usr/bin/python3 - "$out" <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
im = Image.new("P", (6, 3))
im.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
im.putdata([0, 1, 2, 3, 4, 5] * 3)
im.save(out + "/pillow-past-table.gif", optimize=False)
frames = []
for k in range(3):
    f = Image.new("P", (8, 8), k)
    f.putpalette([0, 0, 0, 255, 255, 255, 200, 10, 10, 10, 200, 10])
    f.putpixel((k, k), 7)
    frames.append(f)
frames[0].save(out + "/pillow-anim.gif", save_all=True, append_images=frames[1:], duration=[100, 50, 70],
               loop=0, transparency=7, disposal=2, comment=b"pillow comment", optimize=False)
PY

# ffmpeg: a short test pattern, one palette per frame.
ffmpeg -loglevel error -f lavfi -i testsrc=size=32x24:rate=5:duration=0.6 \
  -filter_complex "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
  -loop 0 -y "$out/ffmpeg-testsrc.gif"

# gifbuild: sorted tables, a colour resolution of 5 bits, an aspect byte, a
# plain-text block, an extension of label 0x77 and a loop block.
gifbuild > "$out/gifbuild-sorted.gif" <<'TXT'
screen width 8
screen height 4
screen colors 32
screen background 1
pixel aspect byte 49
screen map
	sort flag on
	rgb 0 0 0 is a
	rgb 255 255 255 is b
	rgb 255 0 0 is c
	rgb 0 255 0 is d
end

netscape loop 5

plaintext
\x00\x00\x00\x00\x08\x00\x04\x00\x04\x04\x01\x00
end

extension 77
some data
more data
end

image
image left 0
image top 0
image bits 8 by 4
abcdabcd
bbbbcccc
dddddddd
aaaabbbb

comment
second comment
end

image
image left 2
image top 1
image map
	sort flag on
	rgb 10 20 30 is x
	rgb 40 50 60 is y
end
image bits 4 by 2
xyyx
yxxy
TXT

# Crafted from the files above where no program writes such blocks: a graphic
# control block of size 5 and one with an extra sub-block, application blocks
# of 5, 10 and 12 identifier bytes, a looping block with buffering (id 2), id 7
# and short sub-blocks, and a file without any colour table. (An extension
# without any sub-block, 21 xx 00, is legal but giflib misreads it.)
/usr/bin/python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
src = open(out + "/pillow-anim.gif", "rb").read()
gce = src.index(b"\x21\xf9\x04")
body = src[gce + 3:gce + 7]
odd = (src[:gce] + b"\x21\xf9\x05" + body + b"\x77\x00" + src[gce + 8:])
gce2 = odd.index(b"\x21\xf9\x04")
odd = odd[:gce2] + b"\x21\xf9\x04" + odd[gce2 + 3:gce2 + 7] + b"\x02\xaa\xbb\x00" + odd[gce2 + 8:]
open(out + "/crafted-graphic-control-sizes.gif", "wb").write(odd)

first = src.index(b"\x21\xf9")
blocks = (b"\x21\xff\x05ABCDE\x02hi\x00"
          b"\x21\xff\x0aABCDEFGH12\x01\x2a\x00"
          b"\x21\xff\x0cABCDEFGH1234\x01\x2a\x00"
          b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x04\x00\x05\x02\x00\x10\x00\x00\x02\x07\x55\x01\x01\x00")
loop = src.index(b"\x21\xff\x0bNETSCAPE2.0")
end = loop + 14 + 1 + src[loop + 14] + 1
apps = src[:loop] + src[end:]
apps = apps[:apps.index(b"\x21\xf9")] + blocks + apps[apps.index(b"\x21\xf9"):]
open(out + "/crafted-application-blocks.gif", "wb").write(apps)

past = open(out + "/pillow-past-table.gif", "rb").read()
flags = past[10]
table = 3 * (2 << (flags & 7))
bare = past[:10] + bytes([flags & 0x70]) + past[11:13] + past[13 + table:]
open(out + "/crafted-no-colour-table.gif", "wb").write(bare)
PY
