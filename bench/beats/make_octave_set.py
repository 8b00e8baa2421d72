#!/usr/bin/python3
"""Generates beat-tracking pieces for the metrical level and the beat and bar phase, on
grooves the tracker was not tuned on, renders them with fluidsynth and the FluidR3 General
MIDI soundfont and writes their truth in the development corpus's format.

usage: make_octave_set.py OUT_DIR [--seed-base N] [--per-pattern N]

Patterns (the file name starts with the pattern):
  slowhats  70-100 BPM with busy hats (sixteenths, rolls) over a kick and snare that mark
            the beat: hip-hop, rhythm and blues, a march (bass drum on every beat, snare
            drags) and slow electronic four-on-the-floor with sixteenth hats
  chop      80-140 BPM with a loud chord chop on every offbeat (the loudest thing in the
            mix) and the kick drum and bass on the beat: ska-house, polka-like oom-pah,
            an organ shuffle
  tempo     one groove per piece at a tempo drawn evenly in log tempo over 70-200 BPM:
            rock, disco, funk, drum-and-bass two-step, punk, shuffle, each only at the
            tempos it is played at (GROOVE_TEMPOS)
  swing     swung jazz, 90-200 BPM: ride cymbal's spang-a-lang, walking bass on every
            beat, hi-hat on two and four, comping pushed ahead of the beat
Half of the pieces open with a pickup of one to three beats (a drum fill, the bass
leading in) before the first bar, so the first downbeat is not the first beat; chords
change on the bar lines. Timing is humanised (a few ms of jitter, velocity spread).
The truth grid is the MIDI grid from 0 s; bars start `bar_phase` beats into it.
Needs fluidsynth, fluid-soundfont-gm, python3-mido, python3-numpy, sox and the corpus
scripts (CORPUS, default /work/shared/corpus) for the truth rows.
"""
import argparse
import concurrent.futures
import csv
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_beat_set  # noqa: E402
from make_beat_set import Piece, PROGRESSIONS, corpus  # noqa: E402

KICK, SIDE, SNARE, CLAP, HAT, PEDAL, OPEN_HAT, CRASH, RIDE, TOM = 36, 37, 38, 39, 42, 44, 46, 49, 51, 45


def bars_for(bpm):
    # about 100 seconds of music
    return max(32, int(math.ceil(100.0 * bpm / 240.0)))


def pickup(p, rng, beats):
    """A lead-in of `beats` beats before bar 1: a tom and snare fill and the bass walking in."""
    for b in range(beats):
        s = b * 4
        p.note(9, s, 1, TOM if b < beats - 1 else SNARE, 85)
        p.note(9, s + 2, 1, SNARE, 70)
        p.note(1, s, 3, 36 + (7 + 2 * b) % 12, 80)
    return beats * 4   # the first bar's step


def slowhats(rng):
    style = rng.choice(['hiphop', 'rnb', 'march', 'electro'])
    bpm = rng.randint(70, 100) if style != 'march' else rng.randint(72, 84)
    p = Piece(rng, bpm)
    p.programs = {0: rng.choice([4, 5, 89]) if style != 'march' else 61, 1: 33 if style != 'march' else 58}
    prog = rng.choice(PROGRESSIONS)
    lead = rng.choice([0, 0, 1, 2, 3])
    s0 = pickup(p, rng, lead)
    for bar in range(bars_for(bpm)):
        root = prog[bar % 4]
        b0 = s0 + bar * 16
        if style == 'march':
            for beat in range(4):
                p.note(9, b0 + beat * 4, 1, KICK, 100)
                p.chord(0, b0 + beat * 4, 2, root, 90 if beat % 2 == 0 else 75)
                p.note(1, b0 + beat * 4, 2, 36 + (root + (0 if beat % 2 == 0 else 7)) % 12, 100)
            for s in range(16):   # snare drags and rolls on every sixteenth
                p.note(9, b0 + s, 1, SNARE, 70 if s % 4 == 0 else 55 + rng.randint(-5, 10))
            if bar % 4 == 0:
                p.note(9, b0, 1, CRASH, 90)
            continue
        for s in range(16):
            v = 80 if s % 4 == 0 else (66 if s % 2 == 0 else 58)
            p.note(9, b0 + s, 1, HAT, v)
            if style == 'rnb' and s % 8 == 7:   # hat roll into the backbeat
                p.note(9, b0 + s, 1, HAT, 50)
        if style == 'electro':
            for beat in range(4):
                p.note(9, b0 + beat * 4, 1, KICK, 110)
                p.note(9, b0 + beat * 4 + 2, 1, OPEN_HAT, 70)
                if beat % 2:
                    p.note(9, b0 + beat * 4, 1, CLAP, 95)
            p.chord(0, b0, 16, root, 55)
            for beat in range(4):
                p.note(1, b0 + beat * 4, 2, 36 + root % 12, 95)
        else:
            kicks = [0, 10] if style == 'hiphop' else [0, 7, 8]
            for s in kicks:
                p.note(9, b0 + s, 1, KICK, 105)
            for s in (4, 12):
                p.note(9, b0 + s, 1, SNARE, 105)
            p.chord(0, b0, 8, root, 60)
            p.chord(0, b0 + 8, 8, root, 55)
            p.note(1, b0, 6, 36 + root % 12, 100)
            p.note(1, b0 + 10, 4, 36 + (root + 7) % 12, 85)
        if bar % 8 == 0:
            p.note(9, b0, 1, CRASH, 90)
    return p, style, lead


def chop(rng):
    style = rng.choice(['skahouse', 'oompah', 'organ'])
    bpm = {'skahouse': rng.randint(100, 128), 'oompah': rng.randint(80, 110), 'organ': rng.randint(84, 140)}[style]
    p = Piece(rng, bpm)
    p.programs = {0: {'skahouse': 27, 'oompah': 21, 'organ': 17}[style], 1: {'skahouse': 38, 'oompah': 58, 'organ': 32}[style]}
    prog = rng.choice(PROGRESSIONS)
    lead = rng.choice([0, 0, 1, 2, 3])
    s0 = pickup(p, rng, lead)
    for bar in range(bars_for(bpm)):
        root = prog[bar % 4]
        b0 = s0 + bar * 16
        for beat in range(4):
            b = b0 + beat * 4
            p.chord(0, b + 2, 1, root, 118)      # the chop: short, loud, every offbeat
            if style == 'skahouse':
                p.note(9, b, 1, KICK, 88)
                p.note(9, b + 2, 1, HAT, 60)
                p.note(1, b, 2, 36 + root % 12, 80)
            elif style == 'oompah':
                if beat % 2 == 0:
                    p.note(9, b, 1, KICK, 80)
                p.note(1, b, 2, 36 + (root + (0 if beat % 2 == 0 else 7)) % 12, 85)
            else:
                p.note(9, b, 1, KICK, 82)
                if beat % 2:
                    p.note(9, b, 1, SNARE, 70)
                p.note(1, b, 3, 36 + (root + [0, 4, 7, 9][beat]) % 12, 82)
        if bar % 8 == 0:
            p.note(9, b0, 1, CRASH, 80)
    return p, style, lead


# The tempos each groove is played at: sixteenth-note funk at 180 or punk at 76 is no
# music anyone taps along to at the written tempo.
GROOVE_TEMPOS = {'rock': (90, 200), 'disco': (108, 150), 'funk': (80, 118), 'dnb': (160, 180),
                 'punk': (140, 200), 'shuffle': (70, 140)}


def tempo(rng, bpm):
    style = rng.choice(sorted(s for s, (lo, hi) in GROOVE_TEMPOS.items() if lo <= bpm <= hi))
    p = Piece(rng, bpm)
    p.programs = {0: {'rock': 29, 'disco': 50, 'funk': 4, 'dnb': 89, 'punk': 30, 'shuffle': 16}[style],
                  1: {'rock': 34, 'disco': 38, 'funk': 36, 'dnb': 38, 'punk': 33, 'shuffle': 32}[style]}
    prog = rng.choice(PROGRESSIONS)
    lead = rng.choice([0, 0, 1, 2, 3])
    s0 = pickup(p, rng, lead)
    for bar in range(bars_for(bpm)):
        root = prog[bar % 4]
        b0 = s0 + bar * 16
        if style == 'rock':
            for s, n in [(0, KICK), (4, SNARE), (8, KICK), (10, KICK), (12, SNARE)]:
                p.note(9, b0 + s, 1, n, 105)
            for s in range(0, 16, 2):
                p.note(9, b0 + s, 1, HAT, 75 if s % 4 == 0 else 60)
            for s in range(0, 16, 2):
                p.chord(0, b0 + s, 2, root, 80, octave=48)
            p.note(1, b0, 8, 36 + root % 12, 100)
            p.note(1, b0 + 8, 8, 36 + root % 12, 95)
        elif style == 'disco':
            for beat in range(4):
                p.note(9, b0 + beat * 4, 1, KICK, 110)
                p.note(9, b0 + beat * 4 + 2, 1, OPEN_HAT, 75)
                if beat % 2:
                    p.note(9, b0 + beat * 4, 1, SNARE, 95)
                p.note(1, b0 + beat * 4, 2, 36 + root % 12, 95)
                p.note(1, b0 + beat * 4 + 2, 2, 48 + root % 12, 85)
            p.chord(0, b0, 16, root, 60)
        elif style == 'funk':
            for s, n, v in [(0, KICK, 110), (3, KICK, 80), (4, SNARE, 105), (7, SNARE, 50), (10, KICK, 95),
                            (12, SNARE, 105), (15, SNARE, 55)]:
                p.note(9, b0 + s, 1, n, v)
            for s in range(16):
                p.note(9, b0 + s, 1, HAT, 70 if s % 2 == 0 else 50)
            for s in (0, 3, 6, 10, 12):
                p.chord(0, b0 + s, 1, root, 75)
            for s, n in [(0, 0), (3, 12), (6, 7), (8, 0), (11, 10), (14, 12)]:
                p.note(1, b0 + s, 2, 36 + (root + n) % 24, 95)
        elif style == 'dnb':
            for s, n, v in [(0, KICK, 110), (4, SNARE, 105), (10, KICK, 95), (12, SNARE, 105)]:
                p.note(9, b0 + s, 1, n, v, jitter=4)
            for s in range(0, 16, 2):
                p.note(9, b0 + s, 1, HAT, 62, jitter=4)
            if bar % 2 == 0:
                p.note(1, b0, 12, 36 + root % 12, 100)
                p.chord(0, b0, 32, root, 55)
        elif style == 'punk':
            for beat in range(4):
                p.note(9, b0 + beat * 4, 1, KICK if beat % 2 == 0 else SNARE, 105, jitter=4)
                p.note(9, b0 + beat * 4, 1, CRASH if beat == 0 and bar % 4 == 0 else HAT, 70, jitter=4)
            for s in range(0, 16, 2):
                p.note(0, b0 + s, 2, 48 + root % 12, 95, jitter=4)
                p.note(0, b0 + s, 2, 55 + root % 12, 95, jitter=4)
                p.note(1, b0 + s, 2, 36 + root % 12, 100, jitter=4)
        else:   # shuffle: triplet feel written on a 12-per-bar grid mapped to sixteenths
            for beat in range(4):
                b = b0 + beat * 4
                p.note(9, b, 1, KICK if beat % 2 == 0 else SNARE, 100)
                p.note(9, b, 1, HAT, 75)
                # the swung note two thirds into the beat (8/3 sixteenths, nearest tick)
                t = b * 120 + 320
                p.events[9].append((t, make_beat_set.mido.Message('note_on', channel=9, note=HAT, velocity=60)))
                p.events[9].append((t + 60, make_beat_set.mido.Message('note_off', channel=9, note=HAT, velocity=0)))
                p.chord(0, b, 3, root, 70)
                p.note(1, b, 3, 36 + (root + [0, 4, 7, 9][beat]) % 12, 90)
        if bar % 8 == 0 and style not in ('punk',):
            p.note(9, b0, 1, CRASH, 90)
    return p, style, lead


def swing(rng):
    bpm = rng.randint(90, 200)
    p = Piece(rng, bpm)
    p.programs = {0: 0, 1: 32}
    prog = rng.choice(PROGRESSIONS)
    lead = rng.choice([0, 0, 1, 2, 3])
    s0 = pickup(p, rng, lead)
    mido = make_beat_set.mido
    for bar in range(bars_for(bpm)):
        root = prog[bar % 4]
        b0 = s0 + bar * 16
        for beat in range(4):
            b = b0 + beat * 4
            p.note(9, b, 1, RIDE, 85 if beat % 2 else 75)
            if beat % 2:
                p.note(9, b, 1, PEDAL, 70)
                t = b * 120 + 320   # the swung "a" of spang-a-lang
                p.events[9].append((t, mido.Message('note_on', channel=9, note=RIDE, velocity=65)))
                p.events[9].append((t + 60, mido.Message('note_off', channel=9, note=RIDE, velocity=0)))
            walk = [0, 4, 7, 9] if beat < 3 else [11]
            p.note(1, b, 4, 36 + (root + walk[beat % len(walk)] if beat < 3 else root + 11) % 12, 92)
        # comping: the Charleston, the second hit pushed ahead of beat three
        p.chord(0, b0, 2, root, 70)
        t = (b0 + 6) * 120 + 80
        for n in (0, 4, 7):
            p.events[0].append((t, mido.Message('note_on', channel=0, note=60 + (root + n) % 12, velocity=72)))
            p.events[0].append((t + 200, mido.Message('note_off', channel=0, note=60 + (root + n) % 12, velocity=0)))
        if bar % 8 == 0:
            p.note(9, b0, 1, CRASH, 80)
    return p, 'jazz', lead


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--soundfont', default='/usr/share/sounds/sf2/FluidR3_GM.sf2')
    ap.add_argument('--seed-base', type=int, default=60000)
    ap.add_argument('--per-pattern', type=int, default=6)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    pieces = []
    for pi, name in enumerate(['slowhats', 'chop', 'tempo', 'swing']):
        count = a.per_pattern * (2 if name == 'tempo' else 1)
        for n in range(count):
            seed = a.seed_base + pi * 100 + n
            rng = random.Random(seed)
            if name == 'tempo':
                # evenly in log tempo over 70..200, one piece per slice, its place in the slice drawn
                lo, hi = math.log(70.0), math.log(200.0)
                bpm = int(round(math.exp(lo + (hi - lo) * (n + rng.random()) / count)))
                piece, variant, lead = tempo(rng, bpm)
            else:
                piece, variant, lead = {'slowhats': slowhats, 'chop': chop, 'swing': swing}[name](rng)
            stem = '%s-%d-%s-%d' % (name, seed, variant, piece.bpm)
            path = os.path.join(a.out, stem + '.mid')
            piece.midi().save(path)
            pieces.append((stem, path, piece.bpm, lead))

    def render(job):
        stem, midi_path, bpm, lead = job
        wav = os.path.join(a.out, stem + '.wav')
        if not os.path.exists(wav):
            with tempfile.TemporaryDirectory() as tmp:
                raw = os.path.join(tmp, 'raw.wav')
                subprocess.run(['fluidsynth', '-ni', '-q', '-g', '0.6', '-r', '44100', '-F', raw, a.soundfont, midi_path],
                               check=True, stdout=subprocess.DEVNULL)
                subprocess.run(['sox', '-q', raw, '-b', '16', wav + '.part.wav', 'norm', '-1'], check=True)
            os.rename(wav + '.part.wav', wav)
        return corpus.truth_row(stem, wav, float(bpm), 4, 0.0, 'midi', midi_path, {'bar_phase': lead},
                                stem.split('-')[0])

    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        rows = list(pool.map(render, pieces))
    with open(os.path.join(a.out, 'truth.csv'), 'w', newline='') as f:
        w = csv.DictWriter(f, corpus.FIELDS)
        w.writeheader()
        w.writerows(rows)
    print('%d pieces in %s' % (len(rows), a.out))


if __name__ == '__main__':
    sys.exit(main())
