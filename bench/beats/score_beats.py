#!/usr/bin/python3
"""Scores `platterama analyze` on a beat set (make_beat_set.py output, the development
corpus, or any folder of WAVs with a truth.csv in the corpus's format) and prints the
corpus scorer's summary and a table per pattern (the file name's first word).

usage: score_beats.py SET_DIR [--truth CSV] [--cli PATH] [--out DIR] [--peer] [--peers-dir DIR]
The scorer is the corpus's eval_beats.py (CORPUS, default /work/shared/corpus).
--peer also runs and scores Essentia's RhythmExtractor2013 (essentia_beats.js; essentia.js
from npm, installed into --peers-dir on first use) on the same files: beats and tempo, no
bar positions. A truth row whose notes say 'bars unverified' (make_real_set.py) is left
out of the downbeat means of the table.
"""
import argparse
import collections
import csv
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('set_dir')
    ap.add_argument('--truth', help='truth CSV (default SET_DIR/truth.csv)')
    ap.add_argument('--cli', default=os.path.join(HERE, '..', '..', 'build', 'release', 'cli', 'platterama'))
    ap.add_argument('--out', help='keep the predictions and per-file scores here')
    ap.add_argument('--peer', action='store_true', help='also score Essentia RhythmExtractor2013')
    ap.add_argument('--peers-dir', default='/tmp/key-peers')
    a = ap.parse_args()
    corpus = os.environ.get('CORPUS', '/work/shared/corpus')
    truth = a.truth or os.path.join(a.set_dir, 'truth.csv')
    out = a.out or tempfile.mkdtemp(prefix='beats-')
    os.makedirs(out, exist_ok=True)
    files = [os.path.join(a.set_dir, r['file']) for r in csv.DictReader(open(truth))]
    env = dict(os.environ, PLATTERAMA_DATA_DIR=os.path.join(out, 'data'))
    subprocess.run([a.cli, 'analyze', *files, '--beats-csv', os.path.join(out, 'beats.csv'),
                    '--bpm-csv', os.path.join(out, 'bpm.csv')], check=True, env=env, stdout=subprocess.DEVNULL)
    unverified = {r['file'] for r in csv.DictReader(open(truth)) if 'bars unverified' in r.get('notes', '')}
    score(corpus, truth, out, 'beats.csv', 'bpm.csv', 'per-file.csv', unverified)
    if a.peer:
        run_peer(files, out, a.peers_dir)
        print('peer: essentia.js RhythmExtractor2013 (multifeature)')
        score(corpus, truth, out, 'peer-beats.csv', 'peer-bpm.csv', 'peer-per-file.csv', unverified)


def score(corpus, truth, out, beats, bpm, per_file_name, unverified):
    per_file = os.path.join(out, per_file_name)
    summary = subprocess.run(['/usr/bin/python3', os.path.join(corpus, 'eval_beats.py'), os.path.join(out, beats),
                              '--bpm', os.path.join(out, bpm), '--truth', truth, '--per-file', per_file],
                             check=True, capture_output=True, text=True).stdout
    print(summary.strip().splitlines()[-1])
    groups = collections.defaultdict(list)
    for r in csv.DictReader(open(per_file)):
        groups[r['file'].split('-')[0]].append(r)
    print('%-10s %3s %6s %6s %6s' % ('pattern', 'n', 'Acc1', 'beatF', 'downF'))
    for g, rows in sorted(groups.items()):
        mean = lambda k, rs: sum(float(r[k] or 0) for r in rs) / len(rs) if rs else float('nan')
        bars = [r for r in rows if r['file'] not in unverified]
        print('%-10s %3d %5.0f%% %6.3f %6.3f' % (g, len(rows), 100 * mean('acc1', rows), mean('f', rows),
                                                 mean('dbf', bars)))
    if unverified:
        print('downbeat F leaves out %d file(s) with unverified bars' % len(unverified))
    print('per file: %s' % per_file)


def run_peer(files, out, peers_dir):
    if not os.path.isdir(os.path.join(peers_dir, 'node_modules', 'essentia.js')):
        subprocess.run(['npm', 'install', '--prefix', peers_dir, 'essentia.js'], check=True)
    env = dict(os.environ, NODE_PATH=os.path.join(peers_dir, 'node_modules'))
    with open(os.path.join(out, 'peer-beats.csv'), 'w') as fb, open(os.path.join(out, 'peer-bpm.csv'), 'w') as ft:
        fb.write('file,time,downbeat\n')
        ft.write('file,bpm\n')
        for f in files:
            raw = os.path.join(out, 'peer-input.f32')
            subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', f, '-ac', '1', '-ar', '44100', '-f', 'f32le', raw],
                           check=True)
            lines = subprocess.run(['node', os.path.join(HERE, 'essentia_beats.js'), raw], check=True, env=env,
                                   capture_output=True, text=True).stdout.split()
            os.remove(raw)
            name = os.path.basename(f)
            ft.write('%s,%s\n' % (name, lines[0]))
            fb.writelines('%s,%s,\n' % (name, t) for t in lines[1:])

if __name__ == '__main__':
    sys.exit(main())
