#!/usr/bin/python3
"""Development tool: a held-out set for the beat tracker, built like the development corpus
from MIDI files of the same Debian packages that the corpus does not use, so that the
tracker's constants can be checked on music they were never looked at with.

usage: holdout-corpus.py OUT_DIR [MAX_FILES]
Renders OUT_DIR/*.wav (fluidsynth + FluidR3_GM, as the corpus does) for MIDI files with one
constant tempo and metre, and writes OUT_DIR/truth-holdout.csv in the corpus's format.
Bar phases are not known for these files: score tempo and beats, not downbeats.
"""
import csv, glob, os, sys, tempfile

sys.path.insert(0, os.environ.get('CORPUS', '/work/shared/corpus'))
import corpus  # noqa: E402

out = sys.argv[1]
limit = int(sys.argv[2]) if len(sys.argv) > 2 else 20
os.makedirs(out, exist_ok=True)
used = {os.path.realpath(t[2]) for t in corpus.TRACKS}
candidates = sorted(glob.glob(f'{corpus.SIMU}/*.mid') + glob.glob(f'{corpus.OMSX}/*.mid'))
rows = []
with tempfile.TemporaryDirectory() as tmp:
    for src in candidates:
        if len(rows) >= limit:
            break
        if os.path.realpath(src) in used:
            continue
        try:
            bpm, bpb, origin = corpus.midi_meta(src)
        except Exception:
            continue                     # tempo or metre changes: not a constant-tempo track
        name = 'holdout-' + os.path.splitext(os.path.basename(src))[0].lower().replace(' ', '-')
        wav = os.path.join(out, name + '.wav')
        try:
            corpus.render(name, 'midi', src, {}, wav, tmp)
            rows.append(corpus.truth_row(name, wav, bpm, bpb, origin, 'midi', src, {}, 'held out'))
            print(f'{name:50s} {bpm:7.2f} bpm {bpb}/4', flush=True)
        except Exception as e:
            print(f'{name}: skipped ({e})', flush=True)
with open(os.path.join(out, 'truth-holdout.csv'), 'w', newline='') as f:
    w = csv.DictWriter(f, corpus.FIELDS)
    w.writeheader()
    w.writerows(rows)
