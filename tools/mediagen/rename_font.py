"""Gives the subset font its own name, as the Bitstream Vera licence asks of changed fonts.

    rename_font.py SUBSET.ttf OUTPUT.TTF
"""
import sys

from fontTools.ttLib import TTFont

FAMILY = "Urma"
STYLE = "Bold"
ORIGIN = "DejaVu Sans Bold 2.37"


def main(source, target):
    # The source's own time stamp is kept, so that the output does not change between runs.
    font = TTFont(source, recalcTimestamp=False)
    name = font["name"]
    for record in list(name.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17):
            name.removeNames(nameID=record.nameID)
    for name_id, text in (
        (1, FAMILY),
        (2, STYLE),
        (3, f"{FAMILY} {STYLE}: subset of {ORIGIN}"),
        (4, f"{FAMILY} {STYLE}"),
        (6, f"{FAMILY}-{STYLE}"),
    ):
        name.setName(text, name_id, 3, 1, 0x409)
    cmap = font.getBestCmap()
    if 9 in cmap:
        sys.exit("the subset maps the tab character")
    font.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
