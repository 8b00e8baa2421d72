#!/usr/bin/python3
"""Generates beat-tracking test pieces for the patterns that trip trackers on unfamiliar
music, renders them with fluidsynth and the FluidR3 General MIDI soundfont, and writes
their ground truth (tempo, beats, downbeats) in the development corpus's truth format.

usage: make_beat_set.py OUT_DIR [--seed-base N] [--per-pattern N]

Patterns (the file name starts with the pattern):
  skank     ska and reggae: guitar chops on every offbeat, the loudest thing in the mix
  intro     a quiet, sparse, syncopated intro and a drumless break with pushed chords
  slowbusy  58-80 BPM with sixteenth-note hats and arpeggios over a backbeat
  fast      170-190 BPM: drum-and-bass style two-step and punk eighths
Timing is humanised (a few ms of jitter, velocity spread); the truth grid is the MIDI
grid, which starts at 0 s with bar 1 (every piece starts on a downbeat).
Needs fluidsynth, fluid-soundfont-gm, python3-mido, python3-numpy and the corpus scripts
(CORPUS, default /work/shared/corpus) for the truth rows.
"""
import argparse
import concurrent.futures
import csv
import os
import random
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.environ.get('CORPUS', '/work/shared/corpus'))
import corpus  # noqa: E402

TICKS = 480
STEP = TICKS // 4           # a sixteenth
KICK, SIDE, SNARE, HAT, OPEN_HAT, CRASH, RIDE = 36, 37, 38, 42, 46, 49, 51
PROGRESSIONS = [[0, 5, 7, 0], [0, 9, 5, 7], [9, 5, 0, 7], [0, 7, 9, 5], [2, 7, 0, 0]]
MINOR_ROOTS = {9, 2, 4}


class Piece:
    def __init__(self, rng, bpm):
        self.rng, self.bpm = rng, bpm
        self.events = {ch: [] for ch in range(16)}
        self.programs = {}

    def note(self, ch, step, length, pitch, vel, jitter=8):
        t = max(0, step * STEP + self.rng.randint(-jitter, jitter))
        v = max(1, min(127, vel + self.rng.randint(-8, 8)))
        self.events[ch].append((t, mido.Message('note_on', channel=ch, note=pitch, velocity=v)))
        self.events[ch].append((t + max(20, length * STEP - 20), mido.Message('note_off', channel=ch, note=pitch, velocity=0)))

    def chord(self, ch, step, length, root, vel, octave=60):
        third = 3 if root % 12 in MINOR_ROOTS else 4
        for p in (0, third, 7):
            self.note(ch, step, length, octave + (root + p) % 12, vel)

    def midi(self):
        mid = mido.MidiFile(ticks_per_beat=TICKS)
        meta = mido.MidiTrack()
        meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(self.bpm)))
        meta.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))
        mid.tracks.append(meta)
        for ch, evs in self.events.items():
            if not evs:
                continue
            tr = mido.MidiTrack()
            if ch in self.programs:
                tr.append(mido.Message('program_change', channel=ch, program=self.programs[ch], time=0))
            evs.sort(key=lambda e: (e[0], 0 if e[1].type == 'note_off' else 1))
            now = 0
            for tick, msg in evs:
                tr.append(msg.copy(time=tick - now))
                now = tick
            mid.tracks.append(tr)
        return mid


def skank(rng):
    style = rng.choice(['ska', 'rockers', 'onedrop'])
    bpm = rng.randint(112, 150) if style == 'ska' else rng.randint(76, 98)
    p = Piece(rng, bpm)
    p.programs = {0: rng.choice([27, 28]), 1: 33, 2: 16}
    prog = rng.choice(PROGRESSIONS)
    for bar in range(36):
        root = prog[bar % 4]
        s0 = bar * 16
        for beat in range(4):
            p.chord(0, s0 + beat * 4 + 2, 1, root, 112)              # the skank: every offbeat, loud
            if style != 'ska':
                p.chord(2, s0 + beat * 4 + 3, 1, root, 50, octave=48)   # organ bubble
            if style == 'ska':
                p.note(9, s0 + beat * 4, 1, KICK if beat % 2 == 0 else SNARE, 62)
                p.note(9, s0 + beat * 4 + 2, 1, OPEN_HAT, 70)
                p.note(1, s0 + beat * 4, 4, 36 + (root + [0, 4, 7, 9][beat]) % 12, 95)   # walking bass
            elif style == 'rockers':
                p.note(9, s0 + beat * 4, 1, KICK, 70)
                if beat % 2:
                    p.note(9, s0 + beat * 4, 1, SIDE, 70)
                p.note(9, s0 + beat * 4 + 2, 1, HAT, 60)
            else:
                if beat == 2:
                    p.note(9, s0 + 8, 1, KICK, 80)
                    p.note(9, s0 + 8, 1, SIDE, 80)
                p.note(9, s0 + beat * 4 + 2, 1, HAT, 55)
        if style != 'ska':
            # bass rests on one and syncopates after it
            for s, n, ln in [(2, 0, 2), (6, 7, 1), (7, 12, 3), (11, 7, 2), (14, 3 if root in MINOR_ROOTS else 4, 2)]:
                p.note(1, s0 + s, ln, 36 + (root + n) % 24, 100)
    return p, style


def intro(rng):
    bpm = rng.randint(96, 134)
    p = Piece(rng, bpm)
    p.programs = {0: 0, 1: 33, 2: 48}
    prog = rng.choice(PROGRESSIONS)
    intro_bars, break_at, break_bars = rng.choice([8, 12]), 24, rng.choice([4, 8])
    for bar in range(44):
        root = prog[bar % 4]
        s0 = bar * 16
        quiet = bar < intro_bars
        brk = break_at <= bar < break_at + break_bars
        if quiet or brk:
            # soft, pushed piano chords and a held pad; no drums
            for s in [3, 6, 10, 14]:
                if rng.random() < 0.8:
                    p.chord(0, s0 + s, 2, root, 38 if quiet else 60)
            p.chord(2, s0, 16, root, 30 if quiet else 45, octave=48)
            if brk:
                p.note(1, s0 + 14, 2, 36 + root % 12, 70)
            continue
        for beat in range(4):
            p.note(9, s0 + beat * 4, 1, KICK if beat % 2 == 0 else SNARE, 100)
            p.note(9, s0 + beat * 4, 1, HAT, 70)
            p.note(9, s0 + beat * 4 + 2, 1, HAT, 60)
            p.chord(0, s0 + beat * 4 + rng.choice([0, 2]), 2, root, 72)
        if bar in (intro_bars, break_at + break_bars):
            p.note(9, s0, 2, CRASH, 100)
        p.note(1, s0, 6, 36 + root % 12, 100)
        p.note(1, s0 + 6, 2, 36 + (root + 7) % 12, 85)
        p.note(1, s0 + 10, 4, 36 + (root + 12) % 24, 90)
    return p, 'intro%d-break%d' % (intro_bars, break_bars)


def slowbusy(rng):
    bpm = rng.randint(58, 80)
    p = Piece(rng, bpm)
    p.programs = {0: rng.choice([0, 4, 46]), 1: 32}
    prog = rng.choice(PROGRESSIONS)
    for bar in range(30):
        root = prog[bar % 4]
        s0 = bar * 16
        third = 3 if root % 12 in MINOR_ROOTS else 4
        arp = [0, 7, 12, 12 + third, 19, 12 + third, 12, 7]
        for s in range(16):
            p.note(9, s0 + s, 1, HAT, 78 if s % 2 == 0 else 58)
            p.note(0, s0 + s, 1, 60 + (root + arp[s % 8]) % 12 + (12 if arp[s % 8] >= 12 else 0), 70)
        for beat in range(4):
            p.note(9, s0 + beat * 4, 1, KICK if beat % 2 == 0 else SNARE, 95)
        if rng.random() < 0.5:
            p.note(9, s0 + 10, 1, KICK, 70)
        p.note(1, s0, 8, 36 + root % 12, 100)
        p.note(1, s0 + 8, 8, 36 + (root + 7) % 12, 90)
    return p, 'slow'


def fast(rng):
    style = rng.choice(['dnb', 'punk'])
    bpm = rng.randint(170, 190)
    p = Piece(rng, bpm)
    p.programs = {0: 30 if style == 'punk' else 81, 1: 33 if style == 'punk' else 38}
    prog = rng.choice(PROGRESSIONS)
    for bar in range(52):
        root = prog[(bar // 2) % 4]
        s0 = bar * 16
        if style == 'dnb':
            # two-step: kick on one and the and of three, snare on two and four
            for s, n, v in [(0, KICK, 110), (4, SNARE, 105), (10, KICK, 95), (12, SNARE, 105)]:
                p.note(9, s0 + s, 1, n, v, jitter=4)
            for s in range(0, 16, 2):
                p.note(9, s0 + s, 1, RIDE if s % 4 else HAT, 60, jitter=4)
            if bar % 2 == 0:
                p.note(1, s0, 12, 36 + root % 12, 100)
                p.chord(0, s0, 32, root, 55)
        else:
            for beat in range(4):
                p.note(9, s0 + beat * 4, 1, KICK if beat % 2 == 0 else SNARE, 105, jitter=4)
                p.note(9, s0 + beat * 4 + 2, 1, HAT, 70, jitter=4)
                p.note(9, s0 + beat * 4, 1, HAT, 70, jitter=4)
            for s in range(0, 16, 2):
                p.note(0, s0 + s, 2, 48 + root % 12, 95, jitter=4)
                p.note(0, s0 + s, 2, 55 + root % 12, 95, jitter=4)
                p.note(1, s0 + s, 2, 36 + root % 12, 100, jitter=4)
    return p, style


PATTERNS = {'skank': skank, 'intro': intro, 'slowbusy': slowbusy, 'fast': fast}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--soundfont', default='/usr/share/sounds/sf2/FluidR3_GM.sf2')
    ap.add_argument('--seed-base', type=int, default=100)
    ap.add_argument('--per-pattern', type=int, default=4)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    pieces = []
    for pi, (name, make) in enumerate(PATTERNS.items()):
        for n in range(a.per_pattern):
            seed = a.seed_base + pi * 100 + n
            piece, variant = make(random.Random(seed))
            stem = '%s-%d-%s-%d' % (name, seed, variant, piece.bpm)
            path = os.path.join(a.out, stem + '.mid')
            piece.midi().save(path)
            pieces.append((stem, path, piece.bpm))

    def render(job):
        stem, midi_path, bpm = job
        wav = os.path.join(a.out, stem + '.wav')
        if not os.path.exists(wav):
            with tempfile.TemporaryDirectory() as tmp:
                raw = os.path.join(tmp, 'raw.wav')
                subprocess.run(['fluidsynth', '-ni', '-q', '-g', '0.6', '-r', '44100', '-F', raw, a.soundfont, midi_path],
                               check=True, stdout=subprocess.DEVNULL)
                subprocess.run(['sox', '-q', raw, '-b', '16', wav + '.part.wav', 'norm', '-1'], check=True)
            os.rename(wav + '.part.wav', wav)
        return corpus.truth_row(stem, wav, float(bpm), 4, 0.0, 'midi', midi_path, {}, stem.split('-')[0])

    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        rows = list(pool.map(render, pieces))
    with open(os.path.join(a.out, 'truth.csv'), 'w', newline='') as f:
        w = csv.DictWriter(f, corpus.FIELDS)
        w.writeheader()
        w.writerows(rows)
    print('%d pieces in %s' % (len(rows), a.out))


if __name__ == '__main__':
    sys.exit(main())
