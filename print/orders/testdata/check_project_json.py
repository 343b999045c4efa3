#!/usr/bin/env python3
"""Checks a server project's JSON as the print kit wrote it against its golden
file, with python3's own json module: the same keys and values, integers and
reals kept apart; then the facts the golden files stand for.

    check_project_json.py WRITTEN GOLDEN

Prints "ok" when everything holds, else the first difference and exits 1.
"""
import json
import os
import sys


def same(a, b, path="$"):
    # bool is an int to Python: compare the exact types.
    if type(a) is not type(b):
        return f"{path}: {type(a).__name__} {a!r} against {type(b).__name__} {b!r}"
    if isinstance(a, dict):
        if set(a) != set(b):
            return f"{path}: keys {sorted(a)} against {sorted(b)}"
        for k in a:
            d = same(a[k], b[k], f"{path}.{k}")
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{path}: {len(a)} elements against {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            d = same(x, y, f"{path}[{i}]")
            if d:
                return d
        return None
    return None if a == b else f"{path}: {a!r} against {b!r}"


def facts(p, retry):
    def check(cond, what):
        if not cond:
            raise AssertionError(what)

    check(p["typeName"] == "genericProjectDetail", "the project's mark")
    check(type(p["projectId"]) is int and p["projectId"] == 2**53 + 1, "a 64-bit id above 2^53, as an integer")
    check(type(p["leadingMrchId"]) is int, "leadingMrchId is an integer")
    check(type(p["quantity"]) is int and p["quantity"] == 2, "quantity is an integer")
    check(type(p["appVersion"]) is float, "appVersion is a real")
    check(p["status"] == "BRW", "a new project is BRW")
    check(p["isPrivateRendering"] == "true" and p["renderingType"] == "NO_RENDERING", "private rendering as text")
    attr = p["projectAttributes"][0]
    check(attr["deleteFlag"] == "false" and attr["stringValue"] == {"typeName": "stringValue", "value": "NO_RENDERING"},
          "a string attribute with its delete flag as text")
    cat = p["surfaceCategories"][0]
    check(list(cat) and type(cat["supplementalMrchId"]) is int and cat["deleteFlag"] == "false", "the category")
    first, second = cat["surfaces"]
    check(first["deleteFlag"] == "true", "a delete flag is the text true")
    check(type(first["surfaceOid"]) is int and type(first["surfaceNumber"]) is int, "surface numbers are integers")
    border, frame = first["surfaceAttributes"]
    check(type(border["numericValue"]["value"]) is float, "a numeric value keeps its real")
    color = frame["colorValue"]
    check(type(color["alpha"]) is float and all(type(color[c]) is int for c in ("red", "green", "blue")),
          "a colour's alpha is a real, its channels integers")
    check(first["design"] == {"typeName": "designType", "id": "D1", "type": "frame"}, "the surface's design")
    check("design" not in second and "surfaceOid" not in second, "an unset design and oid are left out")
    photo1 = first["userPhotoImages"][0]
    photo2 = second["userPhotoImages"][0]
    check("uploadStatus" not in photo1 and "uploadStatus" not in photo2, "uploadStatus is never sent")
    if retry:
        check(photo1["glwImage"] == {"typeName": "GLWImage", "glwImageURL": "https://photos.example.com/a%20b.jpg",
                                     "glimperaId": "G-77"}, "the picture record of the retry form")
        check(set(photo1) == {"typeName", "glwImage", "layoutId", "pictId", "albumId"}, "a full retry photo")
        check(photo2 == {"typeName": "userPhotoImage"}, "a retry photo without a picture record writes its mark only")
    else:
        check(set(photo1) == {"typeName", "layoutId", "pictId", "albumId"}, "the service's photo has no record")
        check(photo2 == {"typeName": "userPhotoImage", "layoutId": "L2"}, "the run stops at the unset pictId")
    check([r["type"] for r in p["recipients"]] == ["legacy", "return_addr"], "the recipients in order")
    check(p["designGroup"] == [{"typeName": "designType", "id": "DG1", "type": "theme"}], "the design groups")


def main():
    written_path, golden_path = sys.argv[1], sys.argv[2]
    with open(written_path, encoding="utf-8") as f:
        written = json.load(f)
    with open(golden_path, encoding="utf-8") as f:
        golden = json.load(f)
    difference = same(written, golden)
    if difference:
        print(difference)
        return 1
    try:
        facts(golden, os.path.basename(golden_path).endswith("_retry.json"))
    except AssertionError as e:
        print(f"the golden file does not hold: {e}")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
