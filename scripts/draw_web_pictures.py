#!/usr/bin/python3
"""Draws the pictures of the web interface (logo, product photo, front panel
and its port icons). They are committed as files; run this script only to
redraw them:

    /usr/bin/python3 scripts/draw_web_pictures.py web/assets/img

Needs python3-pil; uses the DejaVu fonts when present.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))

NAVY = (18, 38, 84)
DARKBLUE = (24, 52, 112)
STEEL = (70, 78, 92)
PANEL = (52, 58, 70)
SILVER = (196, 202, 210)
WHITE = (255, 255, 255)
GREEN = (40, 200, 70)
AMBER = (240, 170, 20)
RED = (220, 40, 40)
OFF = (60, 66, 60)
BLACK = (12, 12, 14)
GOLD = (200, 170, 60)

PORT_W, PORT_H = 26, 22
SFP_W, SFP_H = 34, 22


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    path = os.path.join("/usr/share/fonts/truetype/dejavu", name)
    try:
        return ImageFont.truetype(path, size)
    except OSError:
        return ImageFont.load_default()


def save_gif(img, name):
    img.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=64).save(
        os.path.join(OUT, name), "GIF")


def rj45(up, state):
    """One copper port. up: the upper row (latch at the top) or the lower row
    (mirrored). state: jack (empty, no cable), rj45 (cable, no link), link,
    err. The LED sits on the outer edge of the jack."""
    img = Image.new("RGB", (PORT_W, PORT_H), PANEL)
    d = ImageDraw.Draw(img)
    d.rectangle([1, 1, PORT_W - 2, PORT_H - 2], fill=SILVER, outline=BLACK)
    # the opening with its latch notch
    d.rectangle([4, 5, PORT_W - 5, PORT_H - 6], fill=BLACK)
    d.rectangle([10, PORT_H - 6, PORT_W - 11, PORT_H - 4], fill=BLACK)
    if state in ("rj45", "link", "err"):
        # a plug in the jack
        d.rectangle([5, 6, PORT_W - 6, PORT_H - 7], fill=(230, 230, 200))
        for x in range(7, PORT_W - 7, 2):
            d.line([x, 6, x, 9], fill=GOLD)
    led = {"jack": OFF, "rj45": OFF, "link": GREEN, "err": AMBER}[state]
    d.rectangle([2, 1, 6, 3], fill=led)
    d.rectangle([PORT_W - 7, 1, PORT_W - 3, 3], fill=RED if state == "err" else OFF)
    if not up:
        img = img.transpose(Image.FLIP_TOP_BOTTOM)
    return img


def sfp(up, link):
    img = Image.new("RGB", (SFP_W, SFP_H), PANEL)
    d = ImageDraw.Draw(img)
    d.rectangle([1, 1, SFP_W - 2, SFP_H - 2], fill=(150, 156, 166), outline=BLACK)
    d.rectangle([5, 6, SFP_W - 6, PORT_H - 6], fill=BLACK)
    d.rectangle([8, 9, 14, 13], fill=(90, 90, 96))
    d.rectangle([SFP_W - 15, 9, SFP_W - 9, 13], fill=(90, 90, 96))
    d.rectangle([2, 1, 8, 3], fill=GREEN if link else OFF)
    if not up:
        img = img.transpose(Image.FLIP_TOP_BOTTOM)
    return img


def arrow(left):
    img = Image.new("RGB", (12, 16), NAVY)
    d = ImageDraw.Draw(img)
    pts = [(9, 2), (3, 8), (9, 14)] if left else [(3, 2), (9, 8), (3, 14)]
    d.polygon(pts, fill=WHITE)
    return img


def gradient(w, h, top, bottom):
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        d.line([0, y, w, y], fill=c)
    return img


def logo():
    img = gradient(200, 100, (30, 64, 140), NAVY)
    d = ImageDraw.Draw(img)
    # an emblem: four linked squares, the idea of a switching fabric
    for i, (x, y) in enumerate([(14, 26), (38, 26), (14, 50), (38, 50)]):
        d.rectangle([x, y, x + 18, y + 18], fill=(80, 160, 230) if i % 3 == 0 else (230, 240, 250))
    d.line([23, 35, 47, 59], fill=NAVY, width=3)
    d.line([47, 35, 23, 59], fill=NAVY, width=3)
    d.text((66, 26), "SWITCH", font=font(22, True), fill=WHITE)
    d.text((67, 54), "Gerenci\u00e1vel L2", font=font(12), fill=(200, 220, 245))
    return img


def panel():
    w, h = 700, 96
    img = gradient(w, h, (78, 86, 100), (44, 50, 60))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, w - 1, h - 1], outline=BLACK)
    d.rectangle([8, 8, w - 9, h - 9], outline=(110, 118, 130))
    # labels of the two port groups
    f = font(9)
    d.text((578, 12), "1000BASE-X / SFP", font=f, fill=SILVER)
    # power and system LEDs
    d.text((22, 28), "PWR", font=f, fill=SILVER)
    d.ellipse([26, 42, 34, 50], fill=GREEN)
    d.text((22, 56), "SYS", font=f, fill=SILVER)
    d.ellipse([26, 70, 34, 78], fill=GREEN)
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    for up in (True, False):
        row = "up" if up else "down"
        for state in ("jack", "rj45", "link", "err"):
            save_gif(rj45(up, state), "sw_%s_%s.gif" % (row, state))
        save_gif(sfp(up, True), "sw_sfp%s_linkup.gif" % row)
        save_gif(sfp(up, False), "sw_sfp%s_nolink.gif" % row)
    save_gif(arrow(True), "sw_larrow.gif")
    save_gif(arrow(False), "sw_rarrow.gif")
    save_gif(Image.new("RGB", (8, 8), DARKBLUE), "sw_darkblue.gif")
    save_gif(gradient(200, 24, (40, 80, 160), NAVY), "sw_lmenu.gif")

    small = Image.new("RGB", (160, 40), NAVY)
    d = ImageDraw.Draw(small)
    d.text((8, 4), "Switch 24+2", font=font(15, True), fill=WHITE)
    d.text((9, 23), "Gigabit Uplink", font=font(10), fill=(190, 210, 240))
    save_gif(small, "sw_logo_qm5931.gif")

    p = panel()
    save_gif(p, "sw_panel_qm5931.gif")
    # the panel as a browser without a session sees it: every LED dark
    dark = p.copy()
    d = ImageDraw.Draw(dark)
    for x0 in range(96, 96 + 12 * 38, 38):
        dark.paste(rj45(True, "jack"), (x0, 28))
        dark.paste(rj45(False, "jack"), (x0, 54))
    dark.paste(sfp(True, False), (580, 28))
    dark.paste(sfp(False, False), (580, 54))
    d.ellipse([26, 42, 34, 50], fill=OFF)
    d.ellipse([26, 70, 34, 78], fill=OFF)
    save_gif(dark, "paneld.gif")

    # the product: a 1U box seen from the front
    prod = Image.new("RGB", (180, 44), WHITE)
    d = ImageDraw.Draw(prod)
    d.rectangle([2, 8, 177, 36], fill=(60, 66, 78), outline=BLACK)
    for i in range(12):
        x = 26 + i * 10
        d.rectangle([x, 13, x + 7, 19], fill=SILVER)
        d.rectangle([x, 25, x + 7, 31], fill=SILVER)
    d.rectangle([152, 13, 166, 19], fill=(150, 156, 166))
    d.rectangle([152, 25, 166, 31], fill=(150, 156, 166))
    d.ellipse([8, 18, 14, 24], fill=GREEN)
    save_gif(prod, "productphoto.gif")

    logo().save(os.path.join(OUT, "wesplau.jpg"), "JPEG", quality=90)


if __name__ == "__main__":
    main()
