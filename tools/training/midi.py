#!/usr/bin/python3
"""Minimal Standard MIDI File (format 0) writer.

Only what the material generator needs: notes, program changes, tempo and a
trailing silence so a renderer keeps release tails.  Times are in seconds; a
fixed tempo of 120 bpm at 960 ticks per quarter gives ~0.52 ms resolution.
"""

import struct

TICKS_PER_QUARTER = 960
MICROSECONDS_PER_QUARTER = 500000  # 120 bpm
TICKS_PER_SECOND = TICKS_PER_QUARTER * 1e6 / MICROSECONDS_PER_QUARTER

DRUM_CHANNEL = 9


def variable_length(value):
    """Big-endian base-128 with continuation bits, as the file format wants for delta times."""
    if value < 0:
        raise ValueError("negative delta time")
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


class Song:
    """Collects timed events on up to 16 channels and serialises them as one track."""

    def __init__(self):
        self.events = []  # (tick, order, bytes); order keeps note-offs before note-ons at one tick
        self.end_seconds = 0.0

    @staticmethod
    def ticks(seconds):
        return int(round(seconds * TICKS_PER_SECOND))

    def program(self, channel, program, at=0.0):
        self.events.append((self.ticks(at), 0, bytes([0xC0 | channel, program & 0x7F])))

    def controller(self, channel, number, value, at=0.0):
        self.events.append((self.ticks(at), 0, bytes([0xB0 | channel, number & 0x7F, value & 0x7F])))

    def note(self, channel, key, velocity, start, duration):
        if not (0 <= key <= 127 and 1 <= velocity <= 127 and duration > 0):
            raise ValueError(f"bad note key={key} velocity={velocity} duration={duration}")
        on, off = self.ticks(start), max(self.ticks(start + duration), self.ticks(start) + 1)
        self.events.append((on, 2, bytes([0x90 | channel, key, velocity])))
        self.events.append((off, 1, bytes([0x80 | channel, key, 0])))
        self.end_seconds = max(self.end_seconds, start + duration)

    def to_bytes(self, tail_seconds=1.0):
        track = bytearray()
        track += variable_length(0) + b"\xff\x51\x03" + MICROSECONDS_PER_QUARTER.to_bytes(3, "big")
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            track += variable_length(tick - last) + data
            last = tick
        # End-of-track placed after the tail so the renderer keeps going through note releases.
        end = max(last, self.ticks(self.end_seconds + tail_seconds))
        track += variable_length(end - last) + b"\xff\x2f\x00"
        header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_QUARTER)
        return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)

    def write(self, path, tail_seconds=1.0):
        with open(path, "wb") as f:
            f.write(self.to_bytes(tail_seconds))
