#!/usr/bin/python3
"""Renders pieces with known keys for measuring key detection.

Each piece is generated from a seed: a key (every one of the 24 keys twice, one piece
starting on the tonic and one that opens away from it), a tempo, a style (drum pattern,
instruments, comping rhythm), a chord progression of the key with secondary dominants,
borrowed chords and cadences, a bass line and a melody over it. The MIDI files are
rendered with fluidsynth and a General MIDI soundfont; a third of the pieces also get a
detuned copy (15 to 45 cents sharp or flat, as records on worn turntables and live bands
drift), made by resampling so that pitch moves the way a turntable's does.

Endings (--ending): "tonic" (the default) closes every piece on a held tonic chord; "loop"
keeps the progression cycling and fades the last cycle out, so the last seconds hold
whatever chord the loop is on, as a DJ edit that fades on its loop does; "other" stops on
a held IV, V or vi (VI in minor) chord instead of the tonic.

usage: make_key_set.py OUT_DIR [--soundfont SF2] [--pieces-per-key N] [--seed-base N]
       [--ending tonic|loop|other]
writes OUT_DIR/*.wav and OUT_DIR/keys.csv (file,key,detune_cents)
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

MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11]
MINOR_SCALE = [0, 2, 3, 5, 7, 8, 10]

# Chords as (root in semitones above the tonic, quality). Qualities: maj, min, dom7, min7,
# maj7, dim.
CHORD_TONES = {
    "maj": [0, 4, 7], "min": [0, 3, 7], "dom7": [0, 4, 7, 10], "min7": [0, 3, 7, 10],
    "maj7": [0, 4, 7, 11], "dim": [0, 3, 6], "sus4": [0, 5, 7],
}

MAJOR_PROGRESSIONS = [
    [(0, "maj"), (7, "maj"), (9, "min"), (5, "maj")],
    [(0, "maj7"), (9, "min7"), (2, "min7"), (7, "dom7")],
    [(0, "maj"), (5, "maj"), (7, "dom7"), (0, "maj")],
    [(0, "maj"), (4, "min"), (5, "maj"), (7, "sus4"), (7, "maj"), (0, "maj")],
    [(0, "maj"), (2, "dom7"), (7, "dom7"), (0, "maj")],            # secondary dominant
    [(0, "maj"), (10, "maj"), (5, "maj"), (0, "maj")],             # borrowed flat seven
    [(0, "maj"), (9, "min"), (5, "maj"), (5, "min"), (0, "maj")],  # borrowed minor four
    [(2, "min7"), (7, "dom7"), (0, "maj7"), (0, "maj7")],
    [(0, "maj"), (4, "dom7"), (9, "min"), (7, "dom7")],            # V of vi
]
MINOR_PROGRESSIONS = [
    [(0, "min"), (8, "maj"), (3, "maj"), (10, "maj")],
    [(0, "min"), (5, "min"), (7, "dom7"), (0, "min")],             # harmonic minor V
    [(0, "min"), (10, "maj"), (8, "maj"), (7, "maj")],             # descending to V
    [(0, "min7"), (5, "min7"), (10, "dom7"), (3, "maj7")],
    [(2, "dim"), (7, "dom7"), (0, "min"), (0, "min")],
    [(0, "min"), (8, "maj"), (5, "min"), (7, "dom7")],
    [(0, "min"), (3, "maj"), (10, "maj"), (5, "min"), (7, "dom7"), (0, "min")],
    [(0, "min"), (0, "min"), (5, "min"), (0, "min")],              # modal, no leading tone
]

STYLES = [
    # name, chord program, bass program, melody program, drum pattern, comping
    ("pop", 0, 33, 73, "rock", "eighths"),
    ("ballad", 48, 32, 71, "ballad", "whole"),
    ("house", 81, 38, 80, "four", "offbeat"),
    ("funk", 4, 36, 65, "funk", "stabs"),
    ("rock", 29, 34, 30, "rock", "eighths"),
    ("organ", 16, 33, 56, "shuffle", "halves"),
    ("strings", 49, 43, 40, "ballad", "whole"),
    ("reggae", 2, 33, 24, "oneDrop", "skank"),
    ("electro", 90, 39, 81, "four", "arp"),
    ("jazz", 0, 32, 66, "swing", "stabs"),
]

DRUMS = {
    # per 16th step of a 4/4 bar: list of (note, velocity)
    "rock": {0: [(36, 110), (42, 80)], 2: [(42, 70)], 4: [(38, 105), (42, 80)], 6: [(42, 70)],
             8: [(36, 105), (42, 80)], 10: [(36, 90), (42, 70)], 12: [(38, 105), (42, 80)], 14: [(42, 70)]},
    "ballad": {0: [(36, 90), (51, 60)], 4: [(37, 80), (51, 55)], 8: [(51, 60)], 10: [(36, 70)],
               12: [(37, 80), (51, 55)]},
    "four": {0: [(36, 115)], 2: [(42, 80)], 4: [(36, 115), (39, 90)], 6: [(46, 80)], 8: [(36, 115)],
             10: [(42, 80)], 12: [(36, 115), (39, 90)], 14: [(46, 80)]},
    "funk": {0: [(36, 110), (42, 80)], 1: [(42, 50)], 2: [(42, 70)], 3: [(36, 80)], 4: [(38, 105), (42, 80)],
             6: [(42, 70), (36, 90)], 7: [(38, 50)], 8: [(42, 80)], 10: [(36, 100), (42, 70)],
             12: [(38, 105), (42, 80)], 14: [(42, 70)], 15: [(38, 60)]},
    "shuffle": {0: [(36, 105), (42, 80)], 3: [(42, 60)], 4: [(38, 100), (42, 80)], 7: [(42, 60)],
                8: [(36, 100), (42, 80)], 11: [(42, 60)], 12: [(38, 100), (42, 80)], 15: [(42, 60)]},
    "oneDrop": {2: [(42, 60)], 6: [(42, 60)], 8: [(36, 110), (37, 100)], 10: [(42, 60)], 14: [(42, 60)]},
    "swing": {0: [(51, 80)], 4: [(51, 80), (44, 70)], 7: [(51, 60)], 8: [(51, 80)], 12: [(51, 80), (44, 70)],
              15: [(51, 60)]},
}

COMPING = {
    # steps of 16ths where the chord sounds, and how long (in 16ths)
    "eighths": [(s, 2) for s in range(0, 16, 2)],
    "whole": [(0, 16)],
    "halves": [(0, 8), (8, 8)],
    "offbeat": [(2, 2), (6, 2), (10, 2), (14, 2)],
    "stabs": [(0, 2), (3, 1), (6, 2), (10, 1), (12, 2)],
    "skank": [(4, 1), (12, 1)],
    "arp": [(s, 1) for s in range(16)],
}

TICKS = 480


# Last chords for --ending other, as (root, quality) in major and in minor.
OTHER_ENDINGS = {False: [(5, "maj"), (7, "dom7"), (9, "min")], True: [(5, "min"), (7, "maj"), (8, "maj")]}


def build_piece(seed, key, opens_away, ending="tonic"):
    rng = random.Random(seed)
    # Drawn apart from rng so that the default ending leaves every earlier set unchanged.
    ending_rng = random.Random(seed * 31 + 5)
    tonic, minor = key % 12, key >= 12
    style = rng.choice(STYLES)
    name, chord_prog, bass_prog, mel_prog, drum_name, comp_name = style
    bpm = rng.choice([84, 92, 100, 108, 116, 122, 126, 132, 140]) if name != "house" else rng.choice([122, 124, 126, 128])
    progs = MINOR_PROGRESSIONS if minor else MAJOR_PROGRESSIONS
    prog = list(rng.choice(progs))
    if opens_away:
        # Start elsewhere in the cycle, so that the first chord is not the tonic.
        shift = rng.randrange(1, len(prog))
        prog = prog[shift:] + prog[:shift]
    scale = MINOR_SCALE if minor else MAJOR_SCALE
    base = 48 + tonic  # chord register around C3..B3
    if base > 54:
        base -= 12

    mid = mido.MidiFile(ticks_per_beat=TICKS)
    tracks = {n: mido.MidiTrack() for n in ("meta", "chords", "bass", "melody", "drums")}
    for t in tracks.values():
        mid.tracks.append(t)
    tracks["meta"].append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm)))
    tracks["meta"].append(mido.MetaMessage("time_signature", numerator=4, denominator=4))
    events = {n: [] for n in ("chords", "bass", "melody", "drums")}   # (tick, msg)

    def note(track, channel, start, length, pitch, vel):
        events[track].append((start, mido.Message("note_on", channel=channel, note=pitch, velocity=vel)))
        events[track].append((start + length - 10, mido.Message("note_off", channel=channel, note=pitch, velocity=0)))

    step = TICKS // 4
    bars_per_chord = 1 if len(prog) >= 4 else 2
    cycles = rng.choice([4, 5]) if bpm > 110 else 3
    if ending == "tonic":
        chords = prog * cycles + [(0, "min" if minor else "maj")]   # ends home
    elif ending == "other":
        chords = prog * cycles + [ending_rng.choice(OTHER_ENDINGS[minor])]
    else:
        chords = prog * cycles   # no final chord: the loop fades out
    held_end = ending != "loop"   # the last chord rings two bars, drums stop on its downbeat
    fade_from_bar = None
    prev_mel = base + 12 + scale[rng.randrange(len(scale))]
    intro_bars = rng.choice([0, 1, 2])   # drums alone first, sometimes
    bar = 0
    for b in range(intro_bars):
        for s, hits in DRUMS[drum_name].items():
            for (n, v) in hits:
                note("drums", 9, (bar * 16 + s) * step, step, n, v)
        bar += 1
    for ci, (root, quality) in enumerate(chords):
        if not held_end and ci == len(chords) - len(prog):
            fade_from_bar = bar
        tones = CHORD_TONES[quality]
        chord_root = base + root
        if chord_root > base + 6:
            chord_root -= 12
        voicing = sorted(chord_root + 12 + t for t in tones)
        last = held_end and ci == len(chords) - 1
        for _ in range(2 if last else bars_per_chord):
            t0 = bar * 16
            for s, length in COMPING[comp_name]:
                if comp_name == "arp":
                    p = voicing[s % len(voicing)] + (12 if (s // len(voicing)) % 2 else 0)
                    note("chords", 0, (t0 + s) * step, step * length, p, 70)
                else:
                    for p in voicing:
                        note("chords", 0, (t0 + s) * step, step * length, p, 64 + rng.randrange(12))
            # bass: root on 1, fifth or octave on 3, passing notes sometimes
            broot = 36 + (tonic + root) % 12
            note("bass", 1, t0 * step, step * 6, broot, 100)
            note("bass", 1, (t0 + 8) * step, step * 4, broot + (7 if rng.random() < 0.5 else 12), 90)
            if rng.random() < 0.5:
                note("bass", 1, (t0 + 14) * step, step * 2, broot + rng.choice([-1, 2, 5]), 80)
            # melody: chord tones on strong beats, scale steps between
            s = 0
            while s < 16:
                length = rng.choice([2, 2, 4, 4, 6, 8]) if s % 4 == 0 else 2
                length = min(length, 16 - s)
                if rng.random() < 0.2:
                    s += length
                    continue
                if s % 8 == 0:
                    cands = [base + 12 + (root + t) % 12 for t in tones] + [base + 24 + (root + t) % 12 for t in tones]
                else:
                    cands = [base + 12 + d for d in scale] + [base + 24 + d for d in scale]
                cands.sort(key=lambda p: abs(p - prev_mel) + rng.random() * 3)
                p = cands[0] if rng.random() < 0.7 else cands[min(2, len(cands) - 1)]
                note("melody", 2, (t0 + s) * step, step * length, p, 90 + rng.randrange(20))
                prev_mel = p
                s += length
            for s2, hits in DRUMS[drum_name].items():
                for (n, v) in hits:
                    if last and bar > 0 and s2 > 0:
                        continue
                    note("drums", 9, (t0 + s2) * step, step, n, v)
            bar += 1
    if fade_from_bar is not None:
        # Fade every channel out over the last cycle with expression (CC 11), a step a beat,
        # down to silence at the end of the last bar.
        start, end = fade_from_bar * 16 * step, bar * 16 * step
        beats = (end - start) // TICKS
        for i in range(beats + 1):
            value = round(127 * (1.0 - i / beats))
            for track, ch in (("chords", 0), ("bass", 1), ("melody", 2), ("drums", 9)):
                events[track].append((start + i * TICKS, mido.Message("control_change", channel=ch, control=11,
                                                                       value=value)))
    programs = {"chords": (0, chord_prog), "bass": (1, bass_prog), "melody": (2, mel_prog)}
    for n, evs in events.items():
        tr = tracks[n]
        if n in programs:
            ch, prog_no = programs[n]
            tr.append(mido.Message("program_change", channel=ch, program=prog_no, time=0))
            if n == "melody":
                tr.append(mido.Message("control_change", channel=ch, control=7, value=85, time=0))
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
    ap.add_argument("--pieces-per-key", type=int, default=2)
    ap.add_argument("--seed-base", type=int, default=1000)
    ap.add_argument("--ending", choices=["tonic", "loop", "other"], default="tonic")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rows = []
    # fluidsynth spends most of a render waiting on its own threads: several at once.
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=6)
    jobs = []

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
        for n in range(a.pieces_per_key):
            seed = a.seed_base + key * 10 + n
            mid, style, bpm = build_piece(seed, key, opens_away=(n % 2 == 1), ending=a.ending)
            label = (NAMES_MINOR[key % 12] + " minor") if key >= 12 else (NAMES_MAJOR[key % 12] + " major")
            stem = "k%02d-%d-%s-%d" % (key, n, style, bpm)
            midi_path = os.path.join(a.out, stem + ".mid")
            wav_path = os.path.join(a.out, stem + ".wav")
            mid.save(midi_path)
            rows.append((stem + ".wav", label, 0))
            detuned = []
            if (key * a.pieces_per_key + n) % 3 == 0:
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
