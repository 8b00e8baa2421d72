#!/usr/bin/python3
"""Scores key detection on a set with known keys, ours against the peers in one run.

Ours: `platterama analyze --keys-csv`. Peers: Debian qm-dsp's key detector (the most
frequent key it reports over the track; built from qm_key.cpp here) and Essentia's key
extractor through essentia.js with the "shaath" and "edma" profiles (AGPL: only ever run
from here). Scores are the MIREX weighted ones: 1 for the key, 0.5 a fifth away (same
mode), 0.3 the relative key, 0.2 the parallel key, 0 otherwise.

usage: score_keys.py SET_DIR [--platterama PATH] [--peers-dir DIR] [--no-peers]
       [--per-file OUT.csv]
SET_DIR holds keys.csv (file,key,detune_cents) and the audio (make_key_set.py).
"""

import argparse
import csv
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SHARP = {"C": 0, "C#": 1, "DB": 1, "D": 2, "D#": 3, "EB": 3, "E": 4, "F": 5, "F#": 6, "GB": 6,
         "G": 7, "G#": 8, "AB": 8, "A": 9, "A#": 10, "BB": 10, "B": 11}


def parse_key(text):
    """'A minor' / 'F# major' / 'Ab minor' -> 0..23 (major 0..11, minor 12..23), or -1."""
    parts = text.strip().split()
    if len(parts) != 2 or parts[0].upper() not in SHARP:
        return -1
    return SHARP[parts[0].upper()] + (12 if parts[1].lower().startswith("min") else 0)


def key_name(key):
    names = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
    return "" if key < 0 else names[key % 12] + (" minor" if key >= 12 else " major")


def mirex(truth, est):
    if est < 0:
        return 0.0
    if est == truth:
        return 1.0
    tt, tm, et, em = truth % 12, truth >= 12, est % 12, est >= 12
    if tm == em and (et - tt) % 12 in (5, 7):
        return 0.5
    if tm != em:
        relative = (tt + 3) % 12 if tm else (tt + 9) % 12
        if et == relative:
            return 0.3
        if et == tt:
            return 0.2
    return 0.0


def samples(path, out):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-ac", "1", "-ar", "44100", "-f", "f32le",
                    out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("set_dir")
    ap.add_argument("--platterama", default=os.path.join(HERE, "..", "..", "build", "release", "cli", "platterama"))
    ap.add_argument("--peers-dir", default=os.environ.get("KEY_PEERS_DIR", "/tmp/key-peers"))
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--per-file")
    a = ap.parse_args()

    with open(os.path.join(a.set_dir, "keys.csv")) as f:
        rows = list(csv.DictReader(f))
    files = [os.path.join(a.set_dir, r["file"]) for r in rows]

    results = {r["file"]: {} for r in rows}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "keys.csv")
        env = dict(os.environ, PLATTERAMA_DATA_DIR=tmp)
        subprocess.run([a.platterama, "analyze", *files, "--keys-csv", out], env=env, check=False,
                       stdout=subprocess.DEVNULL)
        with open(out) as f:
            for r in csv.DictReader(f):
                if r["file"] in results:
                    results[r["file"]]["ours"] = parse_key(r["key"])

        if not a.no_peers:
            qm = os.path.join(a.peers_dir, "qm_key")
            if not os.path.exists(qm):
                subprocess.run(["g++", "-O2", "-o", qm, os.path.join(HERE, "qm_key.cpp"), "-I/usr/include/qm-dsp",
                                "-lqm-dsp"], check=True)
            if not os.path.isdir(os.path.join(a.peers_dir, "node_modules", "essentia.js")):
                subprocess.run(["npm", "install", "--prefix", a.peers_dir, "essentia.js"], check=True)
            node_env = dict(os.environ, NODE_PATH=os.path.join(a.peers_dir, "node_modules"))
            raw = os.path.join(tmp, "x.f32")
            for r in rows:
                samples(os.path.join(a.set_dir, r["file"]), raw)
                with open(raw, "rb") as f:
                    k = int(subprocess.run([qm, "44100"], stdin=f, capture_output=True, text=True).stdout.strip() or 0)
                # qm-dsp numbers 1..12 major from C, 13..24 minor from C; 0 none.
                results[r["file"]]["qm-dsp"] = k - 1 if k > 0 else -1
                lines = subprocess.run(["node", os.path.join(HERE, "essentia_key.js"), raw, "shaath", "edma"],
                                       capture_output=True, text=True, env=node_env).stdout.split("\n")
                for name, line in zip(["essentia-shaath", "essentia-edma"], lines):
                    results[r["file"]][name] = parse_key(line)

    names = ["ours"] + ([] if a.no_peers else ["qm-dsp", "essentia-shaath", "essentia-edma"])
    totals = {n: [] for n in names}
    detuned = {n: [] for n in names}
    per_file = []
    for r in rows:
        truth = parse_key(r["key"])
        line = {"file": r["file"], "key": r["key"], "detune": r["detune_cents"]}
        for n in names:
            found = results[r["file"]].get(n, -1)
            s = mirex(truth, found)
            line[n] = s
            line[n + " key"] = key_name(found)
            totals[n].append(s)
            if int(r["detune_cents"]) != 0:
                detuned[n].append(s)
        per_file.append(line)

    if a.per_file:
        with open(a.per_file, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=["file", "key", "detune"] + names + [n + " key" for n in names])
            w.writeheader()
            w.writerows(per_file)

    def pct(v):
        return "%.1f" % (100.0 * sum(v) / len(v)) if v else "-"

    print("| detector | all (%d) | in tune (%d) | detuned (%d) | exact |" % (
        len(rows), len(rows) - len(detuned["ours"]), len(detuned["ours"])))
    print("| --- | --- | --- | --- | --- |")
    for n in names:
        tuned = [s for s, r in zip(totals[n], rows) if int(r["detune_cents"]) == 0]
        exact = sum(1 for s in totals[n] if s == 1.0)
        print("| %s | %s | %s | %s | %d |" % (n, pct(totals[n]), pct(tuned), pct(detuned[n]), exact))


if __name__ == "__main__":
    sys.exit(main())
