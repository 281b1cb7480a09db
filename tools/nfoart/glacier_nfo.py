#!/usr/bin/env python3
"""Writes the demo release's NFO (demo/glacier.nfo) in IBM PC code page 437.

The art is drawn here in Unicode and encoded with Python's cp437 codec, so the
committed file holds the bytes an NFO viewer expects. Run it again after editing:
    python3 tools/nfoart/glacier_nfo.py demo/glacier.nfo
"""
import sys

WIDTH = 76
OEM_LOW = {"\u25BA": b"\x10", "\u25B2": b"\x1e"}

# A 5 x 7 pixel font for the logo; each pixel is drawn two columns wide.
FONT = {
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
}

# The rows of a letter darken from its snowy top to its icy foot.
ROW_FILL = ["\u2588"] * 5 + ["\u2593"] * 2
SHADOW = "\u2591"


def logo_word(word):
    mask = [""] * 7
    for i, ch in enumerate(word):
        for r in range(7):
            mask[r] += (" " if i else "") + "".join("##" if p == "#" else "  " for p in FONT[ch][r])
    width = len(mask[0]) + 1
    mask = [m.ljust(width) for m in mask] + [" " * width]
    # A drop shadow one column right and one row down, wherever the letter leaves room.
    rows = []
    for r in range(len(mask)):
        row = ""
        for c in range(width):
            if mask[r][c] == "#":
                row += ROW_FILL[r]
            elif r > 0 and c > 0 and mask[r - 1][c - 1] == "#":
                row += SHADOW
            else:
                row += " "
        rows.append(row.rstrip())
    return rows


def centre(text, width=WIDTH):
    pad = (width - len(text)) // 2
    return (" " * pad + text).rstrip()


def mountains():
    # A ridge of peaks drawn with half blocks, snow on the summits.
    heights = [0, 1, 2, 3, 4, 5, 4, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5,
               6, 7, 8, 7, 6, 5, 4, 5, 6, 7, 6, 5, 4, 3, 4, 5, 6, 5, 4, 3, 2, 3, 4, 5, 6, 7, 6, 5, 4,
               3, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3, 4, 3, 2, 1, 0, 0]
    rows = 4
    lines = []
    for row in range(rows):
        top = (rows - row) * 2       # the half-row heights this text row covers
        line = ""
        for i, h in enumerate(heights):
            upper = h >= top
            lower = h >= top - 1
            peak = i > 0 and i + 1 < len(heights) and h > heights[i - 1] and h > heights[i + 1]
            if upper and lower:
                line += "\u2593" if h - top >= 3 else "\u2591" if h - top < 1 else "\u2592"
            elif lower:
                line += "\u25B2" if peak else "\u2584"
            else:
                line += " "
        lines.append(line.rstrip())
    return lines


def box(title, body):
    inner = WIDTH - 4
    out = ["\u2554\u2550\u2561 " + title + " \u255E" + "\u2550" * (WIDTH - 7 - len(title)) + "\u2557"]
    for line in body:
        out.append("\u2551 " + line.ljust(inner) + " \u2551")
    out.append("\u255A" + "\u2550" * (WIDTH - 2) + "\u255D")
    return out


def main():
    out = []
    out += [""] + mountains()
    out += ["  " + row for row in logo_word("GLACIER")]
    word = logo_word("RUN")
    out += [centre(row.rstrip()) if row.strip() else "" for row in word]
    out += [centre("\u2591\u2592\u2593\u2588  v 1 . 0  \u2588\u2593\u2592\u2591"), ""]
    out += [centre("\u2500\u2500\u2500\u2500\u2500\u2500  a downhill racer across frozen peaks  \u2500\u2500\u2500\u2500\u2500\u2500"), ""]

    out += box("RELEASE INFO", [
        "Title ........ Glacier Run v1.0         Genre ........ Racing",
        "Size ......... 5 MB in 5 volumes        Players ...... 1-2 split-screen",
        "Language ..... English                  Platform ..... Windows / Linux",
    ])
    out.append("")
    out += box("RELEASE NOTES", [
        "Strap in and point your skis downhill: Glacier Run throws you down",
        "twelve tracks of ice, powder and crevasses, from the gentle Bluefield",
        "slopes to the knife-edge ridge of the Frostspire. Tuck for speed, jump",
        "the gaps, and keep your line through the seracs.",
        "",
        "  \u25BA 12 tracks that unlock one after another: finish in the top three",
        "  \u25BA split-screen races for two players on one machine",
        "  \u25BA ghost replays of your best run, kept in ghosts/",
        "  \u25BA an original soundtrack and falling snow on every track",
    ])
    out.append("")
    out += box("INSTALL", [
        "1. Click INSTALL in the installer window.",
        "2. Pick a drive and a folder (NEW DIR makes one); the installer shows",
        "   the free space and allows the install once there is enough.",
        "3. Click Install, then Extract, and wait for both gauges to fill.",
        "4. Start the game with glacier-run (glacier-run.exe on Windows).",
    ])
    out.append("")
    out += box("CONTROLS", [
        "Arrow keys ...... steer, brake, tuck      Space ....... jump",
        "R ............... restart the run         Esc ......... pause menu",
    ])
    out.append("")
    out += [centre("\u2591\u2592\u2593 greetings to everybody who still reads the NFO \u2593\u2592\u2591"), ""]
    out += [centre("\u2584\u2584\u2584 QVZ \u2584\u2584\u2584"), ""]

    for line in out:
        if len(line) > WIDTH + 2:
            sys.exit("line too wide (%d): %s" % (len(line), line))
    text = "\r\n".join(out) + "\r\n"
    # The codec keeps bytes below 0x20 for controls; the OEM font draws these two glyphs there.
    data = b"".join(OEM_LOW.get(ch) or ch.encode("cp437") for ch in text)
    with open(sys.argv[1] if len(sys.argv) > 1 else "glacier.nfo", "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
