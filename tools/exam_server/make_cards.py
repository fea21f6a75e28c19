#!/usr/bin/env python3
"""Writes the QR picture of every demo student's card, <user name>.png, into a folder.

Usage: make_cards.py OUT_DIR [USER...]   (all students when no user is named)
Needs qrencode. Each picture stands in for a webcam frame with the card held up to it: point
VEXA_FAKE_CAMERA_DIR at a folder that holds one of them.
"""
import json
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = pathlib.Path(argv[1])
    wanted = set(argv[2:])
    students = json.loads((HERE / "demo_school.json").read_text(encoding="utf-8"))["students"]
    chosen = [s for s in students if not wanted or s["username"] in wanted]
    unknown = wanted - {s["username"] for s in chosen}
    if unknown:
        print("no such demo student: " + ", ".join(sorted(unknown)), file=sys.stderr)
        return 2
    out.mkdir(parents=True, exist_ok=True)
    for student in chosen:
        path = out / (student["username"] + ".png")
        # 8 pixels a module with the standard quiet zone: about 300 px, as a card fills a webcam frame.
        subprocess.run(["qrencode", "-t", "PNG", "-s", "8", "-m", "4", "-o", str(path), student["card_code"]],
                       check=True)
        print(f"{path}: {student['card_code']} ({student['full_name']})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
