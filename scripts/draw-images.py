#!/usr/bin/env python3
"""Draws the program's images and icons into imgs/.

The images are the project's own: simple line icons on a 24-unit grid in the
player's dark style (light strokes, blue accent), rendered to PNG with
rsvg-convert, with the animated loaders and the JPEG backgrounds made by
Pillow. The output is committed; the build never runs this script.
Needs librsvg2-bin and python3-pil (scripts/install-deps.sh); run it with
Debian's /usr/bin/python3, which has them.
"""
import io
import os
import re
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imgs")
LIGHT = "#E0E0E0"
WHITE = "#FFFFFF"
DARK = "#1F1F1F"
BLUE = "#2196F3"
RED = "#E53935"
GREEN = "#43A047"
GREY = "#777777"

# Glyphs: SVG elements on a 24 x 24 grid; "C" is the stroke/fill colour.
GLYPHS = {
    "file": '<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/>',
    "document": '<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4M9 12h6M9 16h6"/>',
    "file_import": '<path d="M8 3h6l4 4v14H8v-4"/><path d="M14 3v4h4M3 13h9M9 10l3 3-3 3"/>',
    "square": '<rect x="5" y="5" width="14" height="14" rx="2"/>',
    "arrow_up": '<path d="M12 19V5M6 11l6-6 6 6"/>',
    "arrow_down": '<path d="M12 5v14M6 13l6 6 6-6"/>',
    "arrow_left": '<path d="M19 12H5M11 6l-6 6 6 6"/>',
    "arrow_right": '<path d="M5 12h14M13 6l6 6-6 6"/>',
    "chev_up": '<path d="M6 15l6-6 6 6"/>',
    "chev_down": '<path d="M6 9l6 6 6-6"/>',
    "chev_left": '<path d="M15 6l-6 6 6 6"/>',
    "chev_right": '<path d="M9 6l6 6-6 6"/>',
    "double_chevron": '<path d="M6 7l6 6 6-6M6 12l6 6 6-6"/>',
    "previous": '<path d="M6 5v14"/><path d="M18 5l-9 7 9 7z" fill="C"/>',
    "next": '<path d="M18 5v14"/><path d="M6 5l9 7-9 7z" fill="C"/>',
    "play": '<path d="M8 5l11 7-11 7z" fill="C"/>',
    "pause": '<rect x="6" y="5" width="4" height="14" rx="1" fill="C"/><rect x="14" y="5" width="4" height="14" rx="1" fill="C"/>',
    "stop": '<rect x="6" y="6" width="12" height="12" rx="2" fill="C"/>',
    "forward": '<path d="M3 6l9 6-9 6zM12 6l9 6-9 6z" fill="C"/>',
    "backward": '<path d="M21 6l-9 6 9 6zM12 6l-9 6 9 6z" fill="C"/>',
    "step_forward": '<path d="M6 6l9 6-9 6z" fill="C"/><path d="M18 6v12"/>',
    "step_backward": '<path d="M18 6l-9 6 9 6z" fill="C"/><path d="M6 6v12"/>',
    "video": '<rect x="3" y="6" width="13" height="12" rx="2"/><path d="M16 10l5-3v10l-5-3z"/>',
    "camera": '<path d="M3 8h4l2-3h6l2 3h4v11H3z"/><circle cx="12" cy="13" r="3.5"/>',
    "player": '<rect x="3" y="4" width="18" height="14" rx="2"/><path d="M10 8l5 3-5 3z" fill="C"/><path d="M7 21h10"/>',
    "playback": '<circle cx="12" cy="12" r="9"/><path d="M10 8l6 4-6 4z" fill="C"/>',
    "info": '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.5"/>',
    "plus": '<path d="M12 5v14M5 12h14"/>',
    "add": '<circle cx="12" cy="12" r="9"/><path d="M12 8v8M8 12h8"/>',
    "minimize": '<path d="M5 18h14"/>',
    "delete": '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"/>',
    "close": '<path d="M6 6l12 12M18 6L6 18"/>',
    "close_circle": '<circle cx="12" cy="12" r="9" fill="C"/><path d="M8.5 8.5l7 7M15.5 8.5l-7 7" stroke="#262626"/>',
    "menu": '<path d="M4 6h16M4 12h16M4 18h16"/>',
    "menu_alt": '<path d="M4 6h16M4 12h11M4 18h7"/>',
    "more": '<circle cx="5" cy="12" r="1.8" fill="C"/><circle cx="12" cy="12" r="1.8" fill="C"/><circle cx="19" cy="12" r="1.8" fill="C"/>',
    "search": '<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>',
    "star": '<path d="M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z" fill="C"/>',
    "star_outline": '<path d="M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z"/>',
    "tag": '<path d="M3 12V4h8l10 10-7 7z"/><circle cx="7.5" cy="8" r="1.5"/>',
    "alarm": '<path d="M6 17v-6a6 6 0 0 1 12 0v6l2 2H4z"/><path d="M10 21h4"/>',
    "alarms": '<path d="M6 17v-6a6 6 0 0 1 12 0v6l2 2H4z"/><path d="M10 21h4M3 6l3-3M21 6l-3-3"/>',
    "lock": '<rect x="5" y="11" width="14" height="10" rx="2" fill="C"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/>',
    "link": '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>',
    "hyperlink": '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/><path d="M3 21l3-3"/>',
    "cloud": '<path d="M7 18h10a4 4 0 0 0 .5-8A6 6 0 0 0 6 9a4.5 4.5 0 0 0 1 9z"/>',
    "cloud_download": '<path d="M7 17a4.5 4.5 0 0 1-1-8.9A6 6 0 0 1 17.5 9a4 4 0 0 1 .5 8"/><path d="M12 11v9M9 17l3 3 3-3"/>',
    "download": '<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>',
    "upload": '<path d="M12 16V5M7 10l5-5 5 5M5 20h14"/>',
    "download_manager": '<rect x="3" y="3" width="18" height="18" rx="3"/><path d="M12 7v8M8.5 11.5L12 15l3.5-3.5M8 18h8"/>',
    "connect": '<path d="M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0z"/><path d="M12 17v4"/>',
    "color": '<path d="M12 3s6 7 6 11a6 6 0 0 1-12 0c0-4 6-11 6-11z"/>',
    "colorwheel": '<circle cx="12" cy="12" r="9" stroke="none" fill="url(#wheel)"/><circle cx="12" cy="12" r="3" fill="#262626" stroke="none"/>',
    "duplicate": '<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"/>',
    "table": '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 10h18M3 15h18M9 4v16"/>',
    "history": '<path d="M3 12a9 9 0 1 0 3-6.7"/><path d="M3 4v5h5M12 7v5l3 3"/>',
    "home": '<path d="M3 11l9-8 9 8M5 9v11h5v-6h4v6h5V9"/>',
    "position": '<path d="M12 21s-7-6.5-7-12a7 7 0 0 1 14 0c0 5.5-7 12-7 12z"/><circle cx="12" cy="9" r="2.5"/>',
    "save": '<path d="M5 3h11l3 3v15H5z"/><path d="M8 3v5h7V3M8 21v-7h8v7"/>',
    "scan": '<circle cx="12" cy="12" r="1.5" fill="C"/><path d="M7.8 16.2a6 6 0 0 1 0-8.4M16.2 7.8a6 6 0 0 1 0 8.4M4.9 19.1a10 10 0 0 1 0-14.2M19.1 4.9a10 10 0 0 1 0 14.2"/>',
    "new_window": '<rect x="3" y="6" width="14" height="14" rx="2"/><path d="M14 3h7v7M21 3l-9 9"/>',
    "tab": '<path d="M3 20V7h7l2 3h9v10z"/>',
    "addtab": '<path d="M3 20V7h7l2 3h9v10z"/><path d="M12 12v6M9 15h6"/>',
    "closetab": '<path d="M3 20V7h7l2 3h9v10z"/><path d="M9.5 12.5l5 5M14.5 12.5l-5 5"/>',
    "globe": '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18"/>',
    "gpu": '<rect x="3" y="7" width="18" height="10" rx="1"/><circle cx="9" cy="12" r="2.5"/><circle cx="16" cy="12" r="2.5"/><path d="M6 17v3M10 17v3M14 17v3M18 17v3"/>',
    "record": '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4.5" fill="' + RED + '" stroke="none"/>',
    "screen_save": '<rect x="3" y="4" width="18" height="13" rx="2"/><path d="M8 21h8M12 7v6M9 10l3 3 3-3"/>',
    "screen_restore": '<rect x="3" y="4" width="18" height="13" rx="2"/><path d="M8 21h8M12 13V7M9 10l3-3 3 3"/>',
    "proxy": '<circle cx="5" cy="12" r="2"/><circle cx="19" cy="6" r="2"/><circle cx="19" cy="18" r="2"/><path d="M7 12h5l5-5M12 12l5 5"/>',
    "header": '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 9h18" stroke-width="3"/>',
    "folder": '<path d="M3 6h6l2 2h10v11H3z"/>',
    "folder_open": '<path d="M3 19V6h6l2 2h8v3"/><path d="M3 19l3-8h16l-3 8z"/>',
    "archive": '<rect x="3" y="4" width="18" height="5" rx="1"/><path d="M5 9v11h14V9M10 13h4"/>',
    "archive_manager": '<rect x="3" y="4" width="18" height="5" rx="1"/><path d="M5 9v11h14V9M10 13h4M10 16h4"/>',
    "export": '<path d="M14 3h7v7M21 3l-9 9M19 14v6H4V5h6"/>',
    "import": '<path d="M12 3v12M7 10l5 5 5-5M4 15v5h16v-5"/>',
    "check": '<path d="M5 12.5l4.5 4.5L19 7"/>',
    "checkbox_unchecked": '<rect x="4" y="4" width="16" height="16" rx="3"/>',
    "checkbox_checked": '<rect x="4" y="4" width="16" height="16" rx="3" fill="' + BLUE + '" stroke="' + BLUE + '"/><path d="M8 12.5l3 3 5-6" stroke="#FFFFFF"/>',
    "refresh": '<path d="M20 12a8 8 0 1 1-2.3-5.7"/><path d="M20 4v5h-5"/>',
    "screenshot": '<path d="M3 8V5a2 2 0 0 1 2-2h3M16 3h3a2 2 0 0 1 2 2v3M21 16v3a2 2 0 0 1-2 2h-3M8 21H5a2 2 0 0 1-2-2v-3"/><circle cx="12" cy="12" r="3.5"/>',
    "settings": '<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9L7 7M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>',
    "mark": '<path d="M5 21V4h11l-2 4 2 4H5"/>',
    "branch_open": '<path d="M6 9l6 6 6-6"/>',
    "branch_closed": '<path d="M9 6l6 6-6 6"/>',
    "mainview": '<rect x="3" y="3" width="8" height="8" rx="1"/><rect x="13" y="3" width="8" height="8" rx="1"/><rect x="3" y="13" width="8" height="8" rx="1"/><rect x="13" y="13" width="8" height="8" rx="1"/>',
    "loupe": '<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5M8 10.5h5M10.5 8v5"/>',
    "light": '<circle cx="12" cy="12" r="8" fill="C" stroke="none"/><circle cx="9.5" cy="9.5" r="2.5" fill="#FFFFFF" fill-opacity="0.35" stroke="none"/>',
    "circle_check": '<circle cx="12" cy="12" r="9"/><path d="M8 12.5l3 3 5-6"/>',
    "video_transmission": '<rect x="3" y="7" width="12" height="10" rx="2"/><path d="M15 11l4-2.5v7L15 13M18 4a8 8 0 0 1 3 3M17 1.5a11 11 0 0 1 5 5"/>',
    "clone_windows": '<rect x="7" y="7" width="14" height="12" rx="2"/><path d="M17 7V5H3v12h4"/>',
    "back_arrow": '<path d="M9 14l-5-5 5-5"/><path d="M4 9h10a6 6 0 0 1 0 12h-3"/>',
    "jump_back": '<path d="M4 12a8 8 0 1 0 2.3-5.7"/><path d="M4 4v5h5"/>',
    "jump_forward": '<path d="M20 12a8 8 0 1 1-2.3-5.7"/><path d="M20 4v5h-5"/>',
    "defaulticon": '<rect x="3" y="3" width="18" height="18" rx="4"/><path d="M8 15l3-4 2 3 1.5-2L17 15z" fill="C"/><circle cx="9" cy="8.5" r="1.5" fill="C"/>',
}

WHEEL = ('<defs><linearGradient id="wheel" x1="0" y1="0" x2="1" y2="1">'
         '<stop offset="0" stop-color="#E53935"/><stop offset=".33" stop-color="#FDD835"/>'
         '<stop offset=".66" stop-color="#43A047"/><stop offset="1" stop-color="#1E88E5"/></linearGradient></defs>')


def svg(glyph, colour=LIGHT, size=24, extra=""):
    body = GLYPHS[glyph].replace('"C"', '"%s"' % colour)
    defs = WHEEL if "url(#wheel)" in body else ""
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 24 24" fill="none" '
            'stroke="%s" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">%s%s%s</svg>\n'
            % (size, size, colour, defs, body, extra))


def label_svg(glyph, text, colour=LIGHT):
    # A jump icon: the arrow with its number of seconds inside.
    extra = ('<text x="12" y="15.5" font-family="DejaVu Sans" font-size="8" font-weight="bold" fill="%s" '
             'stroke="none" text-anchor="middle">%s</text>' % (colour, text))
    return svg(glyph, colour, 24, extra)


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(full, mode) as out:
        out.write(data)


def png(svg_text, size):
    return subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size)], input=svg_text.encode(),
                          stdout=subprocess.PIPE, check=True).stdout


def size_of(name):
    m = re.search(r"(\d+)", name.replace("001", "").replace("002", "").replace("003", "").replace("004", ""))
    if "mdpi" in name:
        return 48
    if m and int(m.group(1)) in (16, 20, 32, 36, 64):
        return int(m.group(1))
    return 32


def colour_of(name):
    if "hoover" in name or "actif" in name:
        return BLUE
    if "black" in name:
        return DARK
    if "white" in name:
        return WHITE
    if "green" in name or "vert" in name:
        return GREEN
    if "red" in name or "rouge" in name:
        return RED
    if "disabled" in name:
        return GREY
    return LIGHT


# Tree 1, "/imgs": file name -> glyph.
IMGS = {
    "001-file.png": "file", "001-square.png": "square", "001-up-arrow.png": "arrow_up",
    "002-previous.png": "previous", "002-video.png": "video", "003-info.png": "info", "003-next.png": "next",
    "004-document.png": "document", "004-right-arrow.png": "arrow_right", "Add.png": "add", "addtab.png": "addtab",
    "alarm.png": "alarm", "alarm20.png": "alarm", "alarme.png": "alarm", "alarms.png": "alarms",
    "archive.png": "archive", "arrow-left-solid.png": "arrow_left", "arrow_down_white.png": "chev_down",
    "arrow_up_white.png": "chev_up", "back.png": "chev_left", "backarrow.png": "arrow_left",
    "br_down.png": "chev_down", "br_up.png": "chev_up", "branch-closed.png": "branch_closed",
    "branch-open.png": "branch_open", "burger-menu.png": "menu", "close-black-solid.png": "close_circle",
    "closetab.png": "closetab", "cloud64.png": "cloud", "color-solid.png": "color", "colorwheel.png": "colorwheel",
    "connect.png": "connect", "defaulticon.png": "defaulticon", "delete.png": "delete", "directory.png": "folder",
    "downarrow.png": "arrow_down", "download.png": "download", "download_manager.png": "download_manager",
    "download_white.png": "download", "duplicate-solid.png": "duplicate", "export-solid.png": "export",
    "export-variant.png": "export", "export.png": "export", "favoris.png": "star", "feu_rouge.png": "light",
    "feu_vert.png": "light", "file-import-outline.png": "file_import", "file.png": "file", "history.png": "history",
    "home_32.png": "home", "hyperlink.png": "hyperlink", "import-solid.png": "import", "leftarrow.png": "arrow_left",
    "link-solid.png": "link", "lock-green-solid.png": "lock", "lock-red-solid.png": "lock",
    "lock-solid-black.png": "lock", "loup64.png": "loupe", "loupe16.png": "search", "loupe32.png": "search",
    "mainview.png": "mainview", "menu-alt.png": "menu_alt", "menu.png": "menu", "more.png": "more",
    "new_window.png": "new_window", "newwindow_32.png": "new_window", "play-solid.png": "play",
    "playback.png": "playback", "playbackmdpi.png": "playback", "player.png": "player", "plus.png": "plus",
    "position.png": "position", "recherche.png": "search", "save36.png": "save", "scan_network.png": "scan",
    "scan_network_black.png": "scan", "scan_network_hoover.png": "scan", "search-solid.png": "search",
    "search.png": "search", "shearch.png": "search", "star-solid.png": "star", "table-solid.png": "table",
    "tag.png": "tag", "uparrow.png": "arrow_up", "upload.png": "upload", "upload_white.png": "upload",
}
IMGS_SVG = {"closesvg.svg": "close", "mainview.svg": "mainview", "xmark-solid.svg": "close",
            "SVG/add.svg": "add", "SVG/delete.svg": "delete"}
BANDEAU = {
    "archive-manager": "archive_manager", "back-arrow": "back_arrow", "clone-windows": "clone_windows",
    "download-manager": "download_manager", "link": "link", "proxy": "proxy", "screen_restore": "screen_restore",
    "screen_save": "screen_save", "search": "search", "tab": "tab", "video-player": "player",
    "video-transmission": "video_transmission",
}
BANDEAU_SVG_ONLY = {"favoris.svg": "star_outline", "favorisactif.svg": "star", "globe.svg": "globe",
                    "gpu-icon.svg": "gpu", "record.svg": "record", "searchengin.svg": "search"}
BANDEAU_PNG_ONLY = {"header.png": "header", "proxy_disabled.png": "proxy"}
UPDATE = {"circle-check.svg": "circle_check", "close.svg": "close", "cloud-download.svg": "cloud_download",
          "download.svg": "download"}
# Tree 4, "/qml/Vedavaza/resources/icons".
QML_ICONS = {
    "alarm": "alarm", "arrow_down": "chev_down", "arrow_up": "chev_up", "backward": "backward", "camera": "camera",
    "check": "check", "checkbox_checked": "checkbox_checked", "checkbox_unchecked": "checkbox_unchecked",
    "double-chevron": "double_chevron", "export": "export", "folder": "folder", "folder_open": "folder_open",
    "forward": "forward", "home": "home", "mark": "mark", "minimize": "minimize", "pause": "pause", "play": "play",
    "refresh": "refresh", "screenshot": "screenshot", "settings": "settings", "step_backward": "step_backward",
    "step_forward": "step_forward", "stop": "stop",
}
QML_WHITE = {"arrow_down_white": "chev_down", "arrow_up_white": "chev_up",
             "checkbox_checked_white": "checkbox_checked", "checkbox_unchecked_white": "checkbox_unchecked",
             "folder_open_white": "folder_open", "folder_white": "folder"}
QML_JUMPS = {"minus-5": ("jump_back", "5"), "minus-10": ("jump_back", "10"), "minus-30": ("jump_back", "30"),
             "more-5": ("jump_forward", "5"), "more-10": ("jump_forward", "10"), "more-30": ("jump_forward", "30")}


def spinner(path, background, size=32, frames=12):
    # An animated ring of dots, the brightest one going round.
    images = []
    import math
    for f in range(frames):
        img = Image.new("RGBA", (size * 4, size * 4), background or (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        c = size * 2
        for i in range(frames):
            a = 2 * math.pi * i / frames
            level = ((i - f) % frames) / frames
            alpha = int(255 * (0.15 + 0.85 * (1 - level)))
            x, y = c + math.cos(a) * size * 1.3, c + math.sin(a) * size * 1.3
            r = size * 0.28
            col = (0x21, 0x96, 0xF3, alpha) if background is None else \
                tuple(int(background[k] + (v - background[k]) * alpha / 255) for k, v in enumerate((0x21, 0x96, 0xF3))) + (255,)
            d.ellipse((x - r, y - r, x + r, y + r), fill=col)
        images.append(img.resize((size, size), Image.LANCZOS))
    out = io.BytesIO()
    if background is None:
        conv = [im.convert("RGBA") for im in images]
        conv[0].save(out, "GIF", save_all=True, append_images=conv[1:], duration=80, loop=0, disposal=2,
                     transparency=0)
    else:
        conv = [im.convert("RGB").convert("P", palette=Image.ADAPTIVE) for im in images]
        conv[0].save(out, "GIF", save_all=True, append_images=conv[1:], duration=80, loop=0)
    write(path, out.getvalue())


def background(path, w, h, top, bottom, accent):
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = y / (h - 1)
        d.line([(0, y), (w, y)], fill=tuple(int(top[k] + (bottom[k] - top[k]) * t) for k in range(3)))
    glow = Image.new("RGB", (w, h), (0, 0, 0))
    ImageDraw.Draw(glow).ellipse((w * 0.55, -h * 0.4, w * 1.3, h * 0.6), fill=accent)
    img = Image.blend(img, Image.composite(glow, img, glow.convert("L")).filter(ImageFilter.GaussianBlur(h // 6)), 0.5)
    out = io.BytesIO()
    img.save(out, "JPEG", quality=85)
    write(path, out.getvalue())


def logo(path, size):
    text = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 64 64">'
            '<rect x="2" y="2" width="60" height="60" rx="12" fill="#1F1F1F" stroke="#2196F3" stroke-width="3"/>'
            '<path d="M14 18l10 28 10-28M34 18h16L34 46h16" fill="none" stroke="#FFFFFF" stroke-width="5" '
            'stroke-linecap="round" stroke-linejoin="round"/></svg>' % (size, size))
    write(path, png(text, size))


def bandeau(path):
    text = ('<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="48" viewBox="0 0 1200 48">'
            '<defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#1F1F1F"/>'
            '<stop offset="1" stop-color="#2A2A2A"/></linearGradient></defs>'
            '<rect width="1200" height="48" fill="url(#g)"/><rect y="46" width="1200" height="2" fill="#1976D2"/></svg>')
    result = subprocess.run(["rsvg-convert"], input=text.encode(), stdout=subprocess.PIPE, check=True).stdout
    write(path, result)


def main():
    for name, glyph in IMGS.items():
        write(name, png(svg(glyph, colour_of(name)), size_of(name)))
    for name, glyph in IMGS_SVG.items():
        write(name, svg(glyph, colour_of(name)))
    write("SVG/loading.svg", svg("refresh", BLUE).replace(
        "</svg>", '<animateTransform attributeName="transform" type="rotate" from="0 12 12" to="360 12 12" '
                  'dur="1s" repeatCount="indefinite"/></svg>'))
    for base, glyph in BANDEAU.items():
        write("icones_bandeau/%s.svg" % base, svg(glyph, colour_of(base)))
        write("icones_bandeau/%s.png" % base, png(svg(glyph, colour_of(base)), 32))
    for name, glyph in BANDEAU_SVG_ONLY.items():
        write("icones_bandeau/" + name, svg(glyph, colour_of(name)))
    for name, glyph in BANDEAU_PNG_ONLY.items():
        write("icones_bandeau/" + name, png(svg(glyph, colour_of(name)), 32))
    for name, glyph in UPDATE.items():
        write("update/" + name, svg(glyph, BLUE if "check" in name else LIGHT))
    for name, glyph in QML_ICONS.items():
        write("vedavaza-icons/%s.svg" % name, svg(glyph, LIGHT))
    for name, glyph in QML_WHITE.items():
        write("vedavaza-icons/%s.svg" % name, svg(glyph, WHITE))
    for name, (glyph, text) in QML_JUMPS.items():
        write("vedavaza-icons/%s.svg" % name, label_svg(glyph, text))
    spinner("ajax-loader.gif", (0x26, 0x26, 0x26))
    spinner("ajax-loader_333333.gif", (0x33, 0x33, 0x33))
    spinner("ajax-loader-tr.gif", None)
    spinner("ajax-loader_transparent.gif", None)
    spinner("loading.gif", (0x1F, 0x1F, 0x1F), 48)
    background("background/dark-bg1.jpg", 1280, 720, (0x26, 0x26, 0x26), (0x12, 0x12, 0x12), (0x0D, 0x47, 0xA1))
    background("background/dark-bg2.jpg", 1280, 720, (0x1F, 0x1F, 0x24), (0x0E, 0x0E, 0x10), (0x15, 0x65, 0xC0))
    background("background/dark-bg3.jpg", 1280, 720, (0x2A, 0x2A, 0x2A), (0x16, 0x16, 0x16), (0x37, 0x47, 0x4F))
    background("soft.jpg", 640, 360, (0x30, 0x30, 0x30), (0x1A, 0x1A, 0x1A), (0x19, 0x76, 0xD2))
    logo("logo.png", 128)
    bandeau("bandeau.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
