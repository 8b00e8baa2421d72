#!/usr/bin/python3
"""Scores `platterama analyze` on a beat set (make_beat_set.py output, the development
corpus, or any folder of WAVs with a truth.csv in the corpus's format) and prints the
corpus scorer's summary and a table per pattern (the file name's first word).

usage: score_beats.py SET_DIR [--truth CSV] [--cli PATH] [--out DIR]
The scorer is the corpus's eval_beats.py (CORPUS, default /work/shared/corpus).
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
    a = ap.parse_args()
    corpus = os.environ.get('CORPUS', '/work/shared/corpus')
    truth = a.truth or os.path.join(a.set_dir, 'truth.csv')
    out = a.out or tempfile.mkdtemp(prefix='beats-')
    os.makedirs(out, exist_ok=True)
    files = [os.path.join(a.set_dir, r['file']) for r in csv.DictReader(open(truth))]
    env = dict(os.environ, PLATTERAMA_DATA_DIR=os.path.join(out, 'data'))
    subprocess.run([a.cli, 'analyze', *files, '--beats-csv', os.path.join(out, 'beats.csv'),
                    '--bpm-csv', os.path.join(out, 'bpm.csv')], check=True, env=env, stdout=subprocess.DEVNULL)
    per_file = os.path.join(out, 'per-file.csv')
    summary = subprocess.run(['/usr/bin/python3', os.path.join(corpus, 'eval_beats.py'), os.path.join(out, 'beats.csv'),
                              '--bpm', os.path.join(out, 'bpm.csv'), '--truth', truth, '--per-file', per_file],
                             check=True, capture_output=True, text=True).stdout
    print(summary.strip().splitlines()[-1])
    groups = collections.defaultdict(list)
    for r in csv.DictReader(open(per_file)):
        groups[r['file'].split('-')[0]].append(r)
    print('%-10s %3s %6s %6s %6s' % ('pattern', 'n', 'Acc1', 'beatF', 'downF'))
    for g, rows in sorted(groups.items()):
        mean = lambda k: sum(float(r[k] or 0) for r in rows) / len(rows)
        print('%-10s %3d %5.0f%% %6.3f %6.3f' % (g, len(rows), 100 * mean('acc1'), mean('f'), mean('dbf')))
    print('per file: %s' % per_file)


if __name__ == '__main__':
    sys.exit(main())
