#!/usr/bin/python3
"""Writes the print kit's skin fixtures into the folder given (the tests run
it, so the files come from Python's own plistlib, not from our writer)."""
import plistlib
import sys
from pathlib import Path

THEME = "ThemeName - DefaultSkin"


def color(red, green, blue, alpha=None):
    entry = {"Red": red, "Green": green, "Blue": blue}
    if alpha is not None:
        entry["Alpha"] = alpha
    return entry


SKINS = {
    # Groups, a colour without Alpha, numeric texts, fonts, malformed entries.
    "Partner.plist": {THEME: {
        "NavigationBarButton": {"BackButton": "glwlib_icon_close", "MenuButton": "no_such_image"},
        "ThemeColor": color(255, 0, 0),
        "NavBarBackgroundColor": color("51", "102", "153", "1"),
        "NavigationBarTextColor": color(0, 0, 0, 1),
        "ButtonBackground": {"PrimaryBackground": color(0, 128, 0, 1)},
        "ButtonTextColor": {"PrimaryText": color(255, 255, 255, 1)},
        "General_FontSize": 16,
        "Title_FontName": "Georgia",
        "PadTitle_FontName": "Verdana",
        "PadTitle_FontSize": 30,
        "BadColor": color("red", 0, 0, 1),
        "TextColor": "#FF0000",
        "Medium_FontSize": "large",
    }},
    # One top-level key other than the default theme's.
    "OtherTheme.plist": {"ThemeName - Partner": {
        "ThemeColor": color(0, 0, 255, 1),
        "NavigationBarButton": {"BackButton": "glwlib_icon_close"},
        "General_FontSize": 30,
    }},
    # A later load that sets only the theme colour.
    "ThemeColorOnly.plist": {THEME: {"ThemeColor": color(0, 255, 0, 0.5)}},
}


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, skin in SKINS.items():
        (folder / name).write_bytes(plistlib.dumps(skin))
    (folder / "Broken.plist").write_text("this is not a property list {")
    (folder / "ListSkin.plist").write_bytes(plistlib.dumps(["not", "a", "dictionary"]))


if __name__ == "__main__":
    main()
