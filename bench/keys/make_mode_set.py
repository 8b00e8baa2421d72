#!/usr/bin/python3
"""Renders pieces that test whether a minor key is told from its relative major (and the
other way round), for measuring key detection on material the detector was not built on.

The two keys of a relative pair share their seven notes; what tells them apart in music
is where the harmony comes home (the first and last chords, the bass at phrase ends), how
long each tonic chord is held, and in minor the leading tone: the raised seventh of the
dominant chord (harmonic minor), which the relative major never uses. Every one of the 24
keys gets two pieces (one that opens on the tonic and one that opens away from it). Minor
pieces use progressions with a major V or a diminished vii (the raised seventh) as well as
natural-minor loops that dwell as long on the relative major's chord as on the tonic;
major pieces use progressions that lean on their relative minor's chord (vi, iii), so a
detector that merely favours minor is caught too. Every piece ends on its held tonic
chord (--ending tonic, the default) or fades out on its loop (--ending loop). Eight
styles, with instruments, drums and comping of their own, none of them the styles of
make_key_set.py. A third of the pieces also get a detuned copy (15 to 45 cents sharp or
flat, by resampling, as a turntable running off speed does).

usage: make_mode_set.py OUT_DIR [--soundfont SF2] [--seed-base N] [--ending tonic|loop]
writes OUT_DIR/*.wav and OUT_DIR/keys.csv (file,key,detune_cents), as make_key_set.py
Needs fluidsynth, fluid-soundfont-gm, python3-mido and ffmpeg.
"""

import argparse
import concurrent.futures
import csv
import os
import random
import subprocess
import sys

import mido

NAMES_MAJOR = ["C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
NAMES_MINOR = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"]

NATURAL_MINOR = [0, 2, 3, 5, 7, 8, 10]
HARMONIC_MINOR = [0, 2, 3, 5, 7, 8, 11]
MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11]

TONES = {
    "maj": [0, 4, 7], "min": [0, 3, 7], "dom7": [0, 4, 7, 10], "min7": [0, 3, 7, 10], "maj7": [0, 4, 7, 11],
    "dim": [0, 3, 6], "dim7": [0, 3, 6, 9], "hdim7": [0, 3, 6, 10], "sus4": [0, 5, 7], "add9": [0, 4, 7, 14],
}

# (root above the tonic, quality, beats held)
MINOR_WITH_LEADING_TONE = [
    [(0, "min", 4), (5, "min", 4), (7, "dom7", 4), (0, "min", 4)],
    [(0, "min", 4), (8, "maj", 4), (5, "min", 4), (7, "maj", 4)],
    [(0, "min", 4), (10, "maj", 4), (8, "maj", 4), (7, "dom7", 4)],
    [(0, "min", 2), (3, "maj", 2), (8, "maj", 2), (5, "min", 2), (2, "hdim7", 2), (7, "dom7", 2), (0, "min", 4)],
    [(0, "min7", 4), (5, "min7", 4), (11, "dim7", 4), (0, "min7", 4)],
    [(3, "maj", 4), (8, "maj", 4), (7, "dom7", 4), (0, "min", 4)],          # leans on the relative major first
    [(0, "min", 4), (3, "maj", 4), (10, "maj", 4), (8, "maj", 2), (7, "dom7", 2)],
]
MINOR_NATURAL_LOOPS = [
    [(0, "min", 4), (8, "maj", 4), (3, "maj", 4), (10, "maj", 4)],
    [(0, "min", 4), (10, "maj", 4), (8, "maj", 4), (10, "maj", 4)],
    [(8, "maj", 4), (10, "maj", 4), (0, "min", 8)],
]
MAJOR_PROGRESSIONS = [
    [(0, "maj", 4), (9, "min", 4), (5, "maj", 4), (7, "maj", 4)],
    [(9, "min", 4), (5, "maj", 4), (0, "maj", 4), (7, "maj", 4)],           # opens on the relative minor's chord
    [(0, "maj", 4), (4, "min", 4), (9, "min", 4), (5, "maj", 4)],
    [(0, "add9", 4), (7, "maj", 4), (9, "min", 4), (4, "min", 4), (5, "maj", 4), (0, "maj", 4), (5, "maj", 4), (7, "dom7", 4)],
    [(2, "min7", 4), (7, "dom7", 4), (0, "maj7", 8)],
    [(0, "maj", 4), (5, "maj", 4), (9, "min", 4), (7, "sus4", 2), (7, "maj", 2)],
]

STYLES = [
    # name, chord program, bass program, melody program, drums, comping
    ("bossa", 24, 32, 73, "bossa", "bossa"),
    ("disco", 62, 38, 81, "disco", "offbeat8"),
    ("gospel", 19, 33, 52, "gospel", "quarters"),
    ("synthpop", 88, 38, 80, "synthpop", "pulse16"),
    ("folk", 25, 33, 22, "folk", "strum"),
    ("piano", 1, 32, 0, "none", "broken"),
    ("trip", 89, 39, 11, "trip", "whole"),
    ("march", 61, 58, 56, "march", "quarters"),
]

DRUMS = {
    # per 16th step of a 4/4 bar: (note, velocity)
    "bossa": {0: [(36, 80), (37, 60)], 3: [(37, 60)], 6: [(36, 70), (37, 60)], 8: [(36, 80)], 10: [(37, 60)],
              13: [(37, 60)], **{s: [(42, 50)] for s in (2, 4, 12, 14)}},
    "disco": {0: [(36, 115), (42, 70)], 2: [(46, 85)], 4: [(36, 115), (38, 100)], 6: [(46, 85)],
              8: [(36, 115), (42, 70)], 10: [(46, 85)], 12: [(36, 115), (38, 100)], 14: [(46, 85)]},
    "gospel": {0: [(36, 100)], 4: [(38, 90), (39, 90)], 8: [(36, 90)], 11: [(36, 70)], 12: [(38, 90), (39, 90)],
               **{s: [(42, 60)] for s in range(2, 16, 4)}},
    "synthpop": {0: [(36, 110)], 4: [(40, 100)], 8: [(36, 110)], 12: [(40, 100)],
                 **{s: [(42, 60 if s % 2 else 75)] for s in range(1, 16) if s % 4}},
    "folk": {0: [(36, 80)], 8: [(36, 70)], 4: [(37, 60)], 12: [(37, 60)]},
    "none": {},
    "trip": {0: [(36, 100)], 6: [(36, 80)], 8: [(38, 95)], 14: [(36, 70)], **{s: [(42, 50)] for s in (2, 4, 10, 12)}},
    "march": {0: [(36, 100), (49, 70)], 4: [(38, 80)], 6: [(38, 60)], 8: [(36, 90)], 12: [(38, 80)], 14: [(38, 60)],
              15: [(38, 50)]},
}

COMPING = {
    "bossa": [(0, 3), (3, 3), (6, 4), (10, 3), (13, 3)],
    "offbeat8": [(s, 2) for s in range(2, 16, 4)],
    "quarters": [(s, 3) for s in range(0, 16, 4)],
    "pulse16": [(s, 1) for s in range(16)],
    "strum": [(0, 3), (3, 3), (6, 2), (8, 2), (10, 3), (14, 2)],
    "broken": None,    # arpeggiated in eighths
    "whole": [(0, 16)],
}

TICKS = 480
STEP = TICKS // 4


def build_piece(seed, key, opens_away, ending):
    rng = random.Random(seed)
    tonic, minor = key % 12, key >= 12
    name, chord_prog, bass_prog, mel_prog, drum_name, comp_name = rng.choice(STYLES)
    bpm = {"bossa": [126, 134, 142], "disco": [116, 120, 124], "gospel": [70, 78, 88], "synthpop": [104, 112, 120],
           "folk": [96, 104, 118], "piano": [66, 72, 84], "trip": [82, 88, 94], "march": [104, 112, 120]}[name]
    bpm = rng.choice(bpm)
    if minor:
        pool = MINOR_WITH_LEADING_TONE if rng.random() < 0.7 else MINOR_NATURAL_LOOPS
    else:
        pool = MAJOR_PROGRESSIONS
    prog = list(rng.choice(pool))
    if opens_away and prog[0][0] == 0:
        shift = rng.randrange(1, len(prog))
        prog = prog[shift:] + prog[:shift]
    base = 48 + tonic
    if base > 54:
        base -= 12

    mid = mido.MidiFile(ticks_per_beat=TICKS)
    names = ("meta", "chords", "bass", "melody", "drums")
    tracks = {n: mido.MidiTrack() for n in names}
    for t in tracks.values():
        mid.tracks.append(t)
    tracks["meta"].append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm)))
    events = {n: [] for n in names[1:]}

    def note(track, channel, start, length, pitch, vel):
        events[track].append((start, mido.Message("note_on", channel=channel, note=pitch, velocity=max(1, min(127, vel)))))
        events[track].append((start + max(20, length - 10), mido.Message("note_off", channel=channel, note=pitch, velocity=0)))

    cycles = 3 if bpm < 90 else 4
    chords = prog * cycles
    if ending == "tonic":
        chords = chords + [(0, "min" if minor else "maj", 8)]
    fade_from = None
    prev = base + 12
    step = 0   # in 16ths
    for ci, (root, quality, beats) in enumerate(chords):
        if ending == "loop" and ci == len(chords) - len(prog):
            fade_from = step
        last = ending == "tonic" and ci == len(chords) - 1
        tones = TONES[quality]
        chord_root = base + root
        if chord_root > base + 6:
            chord_root -= 12
        voicing = sorted(chord_root + 12 + t for t in tones)
        dominant = root == 7 and quality in ("maj", "dom7") or root == 11
        scale = (HARMONIC_MINOR if dominant else NATURAL_MINOR) if minor else MAJOR_SCALE
        length16 = beats * 4
        # comping, bar by bar within the chord's span
        for s0 in range(0, length16, 16):
            span = min(16, length16 - s0)
            if last:
                for p in voicing:
                    note("chords", 0, (step + s0) * STEP, span * STEP, p, 70)
                continue
            if COMPING[comp_name] is None:
                for s in range(0, span, 2):
                    p = voicing[(s // 2) % len(voicing)] + (12 if (s // 2) % 6 >= 3 else 0)
                    note("chords", 0, (step + s0 + s) * STEP, 2 * STEP, p, 64 + rng.randrange(10))
            else:
                for s, ln in COMPING[comp_name]:
                    if s < span:
                        for p in voicing:
                            note("chords", 0, (step + s0 + s) * STEP, min(ln, span - s) * STEP, p, 60 + rng.randrange(12))
        # bass: the root on the chord's first beat, then root / fifth / approach notes
        broot = 36 + (tonic + root) % 12
        for b in range(beats):
            t = (step + 4 * b) * STEP
            if b == 0:
                note("bass", 1, t, 4 * STEP if beats > 1 else 3 * STEP, broot, 100)
            elif last:
                break
            elif b % 2 == 0:
                note("bass", 1, t, 3 * STEP, broot + rng.choice([7, 12, 0]), 88)
            elif b == beats - 1 and rng.random() < 0.5:
                note("bass", 1, t + 2 * STEP, 2 * STEP, broot + rng.choice([-1, -2, 2]), 75)
        # melody: chord tones on the strong beats, the scale between (the raised seventh
        # over the dominant in minor)
        s = 0
        while s < length16 and not last:
            ln = rng.choice([2, 4, 4, 6]) if s % 4 == 0 else 2
            ln = min(ln, length16 - s)
            if rng.random() < 0.25:
                s += ln
                continue
            if s % 8 == 0:
                cands = [base + 12 + (root + t) % 12 for t in tones] + [base + 24 + (root + t) % 12 for t in tones]
            else:
                cands = [base + 12 + d for d in scale] + [base + 24 + d for d in scale]
            cands.sort(key=lambda p: abs(p - prev) + rng.random() * 3)
            p = cands[0] if rng.random() < 0.7 else cands[min(2, len(cands) - 1)]
            note("melody", 2, (step + s) * STEP, ln * STEP, p, 88 + rng.randrange(20))
            prev = p
            s += ln
        if last:
            note("melody", 2, step * STEP, length16 * STEP, base + 12 + (0 if rng.random() < 0.5 else (3 if minor else 4)), 95)
        # drums over the chord's bars (one hit on the last chord's downbeat)
        for s0 in range(0, length16, 16):
            for s, hits in DRUMS[drum_name].items():
                if s0 + s >= length16 or (last and (s0 > 0 or s > 0)):
                    continue
                for n, v in hits:
                    note("drums", 9, (step + s0 + s) * STEP, STEP, n, v)
        step += length16
    if fade_from is not None:
        beats_total = (step - fade_from) // 4
        for i in range(beats_total + 1):
            value = round(127 * (1.0 - i / beats_total))
            for tr, ch in (("chords", 0), ("bass", 1), ("melody", 2), ("drums", 9)):
                events[tr].append(((fade_from + 4 * i) * STEP,
                                   mido.Message("control_change", channel=ch, control=11, value=value)))
    programs = {"chords": (0, chord_prog), "bass": (1, bass_prog), "melody": (2, mel_prog)}
    for n, evs in events.items():
        tr = tracks[n]
        if n in programs:
            ch, pg = programs[n]
            tr.append(mido.Message("program_change", channel=ch, program=pg, time=0))
            if n == "melody":
                tr.append(mido.Message("control_change", channel=ch, control=7, value=80, time=0))
        evs.sort(key=lambda e: (e[0], 0 if e[1].type != "note_on" else 1))
        now = 0
        for tick, msg in evs:
            tr.append(msg.copy(time=tick - now))
            now = tick
    return mid, name, bpm


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--soundfont", default="/usr/share/sounds/sf2/FluidR3_GM.sf2")
    ap.add_argument("--seed-base", type=int, default=40000)
    ap.add_argument("--ending", choices=["tonic", "loop"], default="tonic")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rows, jobs = [], []
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=4)

    def render(midi_path, wav_path, detuned):
        if not os.path.exists(wav_path):
            subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", "44100", "-F", wav_path + ".part.wav",
                            a.soundfont, midi_path], check=True, stdout=subprocess.DEVNULL)
            os.rename(wav_path + ".part.wav", wav_path)
        for path, cents in detuned:
            if not os.path.exists(path):
                ratio = 2.0 ** (cents / 1200.0)
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav_path, "-af",
                                "asetrate=%f,aresample=44100" % (44100 * ratio), path], check=True)

    detune_rng = random.Random(a.seed_base + 7)
    for key in range(24):
        for n in range(2):
            seed = a.seed_base + key * 10 + n
            mid, style, bpm = build_piece(seed, key, opens_away=(n == 1), ending=a.ending)
            label = (NAMES_MINOR[key % 12] + " minor") if key >= 12 else (NAMES_MAJOR[key % 12] + " major")
            stem = "m%02d-%d-%s-%d" % (key, n, style, bpm)
            midi_path = os.path.join(a.out, stem + ".mid")
            wav_path = os.path.join(a.out, stem + ".wav")
            mid.save(midi_path)
            rows.append((stem + ".wav", label, 0))
            detuned = []
            if (key * 2 + n) % 3 == 0:
                cents = detune_rng.choice([-1, 1]) * detune_rng.randint(15, 45)
                dpath = os.path.join(a.out, stem + "-detune%+d.wav" % cents)
                detuned.append((dpath, cents))
                rows.append((os.path.basename(dpath), label, cents))
            jobs.append(pool.submit(render, midi_path, wav_path, detuned))
    for j in jobs:
        j.result()
    with open(os.path.join(a.out, "keys.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["file", "key", "detune_cents"])
        w.writerows(rows)
    print("%d files in %s" % (len(rows), a.out))


if __name__ == "__main__":
    sys.exit(main())
