#!/usr/bin/env python3
"""Writes the scanning kit's two short sounds into this folder.

scan.wav: the beep of a recognised code (two tones, 0.12 s).
takepicturesound.wav: the click of a photo taken (a decaying noise burst, 0.08 s).
Both are 8 kHz, 8-bit mono PCM, made from formulas alone (the noise from a
fixed seed), so running the script again writes the same bytes.
"""
import math
import os
import random
import wave

RATE = 8000
HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, samples):
    with wave.open(os.path.join(HERE, name), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(RATE)
        out.writeframes(bytes(max(0, min(255, int(round(128 + 100 * s)))) for s in samples))


def beep():
    count = int(RATE * 0.12)
    for i in range(count):
        t = i / RATE
        tone = 1760 if i < count // 2 else 2349
        fade = min(1.0, i / 80, (count - i) / 80)
        yield math.sin(2 * math.pi * tone * t) * fade


def click():
    noise = random.Random(20140305)
    count = int(RATE * 0.08)
    for i in range(count):
        yield (noise.random() * 2 - 1) * math.exp(-i / (RATE * 0.015))


if __name__ == "__main__":
    write("scan.wav", beep())
    write("takepicturesound.wav", click())
