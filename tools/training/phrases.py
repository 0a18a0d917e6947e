#!/usr/bin/python3
"""Seeded musical phrases for the input material, one generator per playing style.

Each generator fills a midi.Song with `seconds` of playing from a random.Random;
a different seed gives different phrases, which is how training, validation and
test material are kept apart.  Programs are General MIDI numbers (0-based).
"""

from midi import DRUM_CHANNEL

CLEAN_GUITAR, MUTED_GUITAR = 27, 28
FINGER_BASS, PICK_BASS = 33, 34
SAW_LEAD, SQUARE_LEAD, SYNTH_BASS = 81, 80, 38
PIANO = 0

MINOR_PENTATONIC = (0, 3, 5, 7, 10)
MAJOR_SCALE = (0, 2, 4, 5, 7, 9, 11)
# Guitar chord shapes as semitone offsets from the root, low string first.
CHORD_SHAPES = ((0, 7, 12), (0, 7, 12, 16, 19, 24), (0, 7, 12, 15, 19, 24), (0, 5, 10, 15, 19),
                (0, 7, 10, 16, 19), (0, 4, 7, 12, 16))


def scale_keys(rng, scale, low, high):
    root = rng.randrange(12)
    return [k for k in range(low, high + 1) if (k - root) % 12 in scale]


def guitar_single(song, rng, seconds, channel=0):
    song.program(channel, CLEAN_GUITAR)
    keys = scale_keys(rng, MINOR_PENTATONIC, 40, 79)
    t, i = 0.0, rng.randrange(len(keys))
    while t < seconds:
        i = min(len(keys) - 1, max(0, i + rng.choice((-2, -1, -1, 1, 1, 2, 3, -3))))
        step = rng.choice((0.125, 0.125, 0.25, 0.25, 0.375, 0.5, 0.75))
        hold = step * rng.uniform(0.6, 1.3)
        song.note(channel, keys[i], rng.randint(45, 115), t, min(hold, seconds - t + 0.05))
        t += step


def guitar_chords(song, rng, seconds, channel=0):
    song.program(channel, CLEAN_GUITAR)
    t = 0.0
    while t < seconds:
        root = rng.randint(40, 52)
        shape = rng.choice(CHORD_SHAPES)
        length = rng.choice((0.25, 0.5, 0.5, 1.0, 1.5))
        down = rng.random() < 0.7
        strum = rng.uniform(0.006, 0.022)
        velocity = rng.randint(50, 112)
        order = shape if down else tuple(reversed(shape))
        for j, offset in enumerate(order):
            start = t + j * strum
            song.note(channel, root + offset, max(1, velocity - rng.randint(0, 15)), start,
                      max(0.05, min(length * rng.uniform(0.85, 1.1), seconds - start + 0.05)))
        t += length


def guitar_palm(song, rng, seconds, channel=0):
    # Short, low, chugged notes: the damped-string articulation a player uses for riffs.
    song.program(channel, rng.choice((CLEAN_GUITAR, MUTED_GUITAR)))
    keys = scale_keys(rng, MINOR_PENTATONIC, 40, 57)
    beat = 60.0 / rng.uniform(95, 170)
    grid = beat / rng.choice((2, 4))
    t, root = 0.0, keys[0]
    while t < seconds:
        if rng.random() < 0.15:
            root = rng.choice(keys[:6])
        if rng.random() < 0.85:
            power = rng.random() < 0.4
            velocity = rng.randint(55, 120)
            length = grid * rng.uniform(0.35, 0.7)
            song.note(channel, root, velocity, t, length)
            if power:
                song.note(channel, root + 7, velocity - 8, t + 0.004, length)
        t += grid


def bass_line(song, rng, seconds, channel=0):
    song.program(channel, rng.choice((FINGER_BASS, PICK_BASS)))
    keys = scale_keys(rng, MINOR_PENTATONIC, 28, 55)
    beat = 60.0 / rng.uniform(80, 140)
    t, i = 0.0, rng.randrange(min(6, len(keys)))
    while t < seconds:
        i = min(len(keys) - 1, max(0, i + rng.choice((-1, 0, 0, 1, 2, -2, 4))))
        step = beat * rng.choice((0.5, 0.5, 1.0, 0.25, 1.5))
        song.note(channel, keys[i], rng.randint(60, 120), t, step * rng.uniform(0.5, 0.95))
        t += step


def synth_line(song, rng, seconds, channel=0):
    program = rng.choice((SAW_LEAD, SQUARE_LEAD, SYNTH_BASS))
    song.program(channel, program)
    low = 36 if program == SYNTH_BASS else 52
    keys = scale_keys(rng, MAJOR_SCALE, low, low + 24)
    t, i = 0.0, rng.randrange(len(keys))
    while t < seconds:
        i = min(len(keys) - 1, max(0, i + rng.choice((-2, -1, 1, 2, 4, -4))))
        step = rng.choice((0.125, 0.25, 0.25, 0.5))
        song.note(channel, keys[i], rng.randint(60, 110), t, step * rng.uniform(0.5, 1.0))
        t += step


def drum_groove(song, rng, seconds, channel=DRUM_CHANNEL):
    beat = 60.0 / rng.uniform(85, 160)
    sixteenth = beat / 4
    kick = [rng.random() < p for p in (0.95, 0.1, 0.3, 0.1, 0.1, 0.1, 0.25, 0.3) * 2]
    hat = rng.choice((42, 44, 46))
    t, step = 0.0, 0
    while t < seconds:
        pos = step % 16
        if kick[pos]:
            song.note(channel, 36, rng.randint(90, 127), t, 0.1)
        if pos in (4, 12):
            song.note(channel, rng.choice((38, 40)), rng.randint(85, 125), t, 0.1)
        if pos % 2 == 0 or rng.random() < 0.3:
            song.note(channel, hat, rng.randint(40, 100), t, 0.05)
        if pos == 15 and rng.random() < 0.3:
            song.note(channel, rng.choice((45, 47, 48, 50)), rng.randint(80, 120), t, 0.1)
        if step % 32 == 0 and rng.random() < 0.4:
            song.note(channel, 49, rng.randint(80, 120), t, 0.5)
        t += sixteenth
        step += 1


def piano_part(song, rng, seconds, channel=0):
    song.program(channel, PIANO)
    keys = scale_keys(rng, MAJOR_SCALE, 48, 84)
    t = 0.0
    while t < seconds:
        length = rng.choice((0.5, 1.0, 1.0, 2.0))
        base = rng.randrange(0, len(keys) - 8)
        for offset in (0, 2, 4):
            song.note(channel, keys[base + offset] - 12, rng.randint(45, 90), t, length)
        m = t
        while m < t + length and m < seconds:
            step = rng.choice((0.125, 0.25, 0.25, 0.5))
            song.note(channel, keys[min(len(keys) - 1, base + rng.randint(4, 9))],
                      rng.randint(50, 110), m, step * 0.9)
            m += step
        t += length


STYLES = {
    "guitar_single": guitar_single,
    "guitar_chords": guitar_chords,
    "guitar_palm": guitar_palm,
    "bass": bass_line,
    "synth": synth_line,
    "drums": drum_groove,
    "piano": piano_part,
}
