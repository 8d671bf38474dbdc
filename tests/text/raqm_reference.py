#!/usr/bin/python3
# Draws a line of text as Pillow lays it out, for the text tests to compare
# with: white on black, 8-bit PGM.
#   raqm_reference.py FONT_FILE EM_PIXELS TEXT_FILE OUT.pgm raqm|basic
# "raqm" shapes and orders the text (FriBidi + HarfBuzz through libraqm);
# "basic" places the characters one after another in logical order.
import sys

from PIL import Image, ImageDraw, ImageFont, features

font_file, em, text_file, out, engine = sys.argv[1:6]
if engine == "raqm" and not features.check("raqm"):
    sys.exit("Pillow has no Raqm layout (libraqm0 missing)")
layout = ImageFont.Layout.RAQM if engine == "raqm" else ImageFont.Layout.BASIC
font = ImageFont.truetype(font_file, int(em), layout_engine=layout)
with open(text_file, encoding="utf-8") as f:
    text = f.read()
width = int(font.getlength(text)) + 4 * int(em)
image = Image.new("L", (width, 3 * int(em)), 0)
ImageDraw.Draw(image).text((int(em), int(em) // 2), text, font=font, fill=255)
image.save(out)
