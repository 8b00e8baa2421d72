#!/usr/bin/python3
"""Builds a beat set of real recorded music with known beats: eight metal/rock songs from
two Debian packages of rhythm-game songs (recorded by bands, mixed; CC BY-SA 3.0), whose
note charts carry the songs' tempo maps.

usage: make_real_set.py OUT_DIR [--keep-stems]

- fetches fretsonfire-songs-muldjord and fretsonfire-songs-sectoid with `apt-get download`
  (no install) and unpacks them with `dpkg-deb -x` into OUT_DIR/src;
- mixes each song's stems (song.ogg, guitar.ogg, rhythm.ogg where there is one: together
  they are what a listener hears) into OUT_DIR/real-<song>.wav, 16-bit stereo 44.1 kHz,
  peak-normalised to -1 dBFS;
- writes OUT_DIR/truth.csv in the development corpus's format (truth rows from the
  corpus's corpus.py, CORPUS, default /work/shared/corpus): tempo from the chart's
  set-tempo event (one constant tempo in every song), 4/4, grid from chart tick 0 plus
  the song.ini `delay` (ms; none of the eight has one) plus the measured correction below;
- checks the grid against the audio and writes OUT_DIR/grid-check.txt (see check()).

The grid check: the chart's beat lines are where the game's players strum, so they are
the beats the recording was played to, but the chart's tick 0 need not be the audio's
sample 0. For each song it measures
  mix_ms     the shift of the beat grid (1 ms steps, +-0.45 beat) that maximises the mix's
             onset envelope (energy rise of the high-passed signal, 1.45 ms hops, the corpus's
             verify_grid.py envelope) summed at the grid's beats, over the whole song; and
             `halfbeat`, the best score over the best score half a beat away;
  drift      the same best shift per 20 s stretch (min / max, over the n stretches whose
             beats clearly outweigh their offbeats): a tempo that does not hold spreads them;
  guitar_ms  the shift that puts the chart's note-ons (hardest chart) on the guitar stem's
             onsets, and `peak`, that score over its median across +-100 ms;
  bar        the chroma change at each beat (1 - cosine of the two beats' chroma before it
             and the two after it) and the low band's (< 150 Hz) onsets, averaged per beat
             of the chart's bars: chord changes and kicks that open phrases fall on beat 1
             when the chart's bar lines are the music's.
"""
import argparse
import csv
import glob
import os
import subprocess
import sys

import mido
import numpy as np

CORPUS = os.environ.get('CORPUS', '/work/shared/corpus')
sys.path.insert(0, CORPUS)
import corpus  # noqa: E402
import verify_grid  # noqa: E402

SR = corpus.SR
PACKAGES = ['fretsonfire-songs-muldjord', 'fretsonfire-songs-sectoid']
SONGS_DIR = 'usr/share/games/fretsonfire/data/songs'
# In a truth row's notes: neither chord changes nor low-band onsets show where this song's
# bars start, so its downbeats are not scored (score_beats.py leaves them out).
BARS_UNVERIFIED = 'bars unverified'

# (output name, folder under SONGS_DIR, grid correction in ms added to the chart's grid,
#  bar phase in beats (bar 1 starts this many beats after chart tick 0), notes)
SONGS = [
    ('real-armygeddon', 'muldjord/armygeddon', 0, 0, ''),
    ('real-chaos-god', 'muldjord/chaos_god', 0, 0, ''),
    ('real-internal-degeneration', 'muldjord/internal_degeneration', 0, 0, ''),
    ('real-mutilated-mime', 'muldjord/mutilated_mime', 0, 0, BARS_UNVERIFIED),
    # These four charts sit 25-41 ms before the audio's attacks, a constant lag through
    # each song: their grids move by the measured lag less the 3 ms at which the other four
    # (and the development corpus's renders) show their attacks after the grid.
    ('real-escape-from-chaosland', 'sectoid/Escape from chaosland', 22, 0, ''),
    ('real-feelings', 'sectoid/Feelings', 30, 0, ''),
    ('real-metal-madness', 'sectoid/Metal madness', 34, 0, ''),
    ('real-war-of-freedom', 'sectoid/War of freedom', 38, 0, ''),
]
STEMS = ['song.ogg', 'guitar.ogg', 'rhythm.ogg']
HARDEST = range(96, 101)        # the chart's hardest difficulty: note numbers 96-100


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def fetch(src):
    """Downloads (once) and unpacks the two packages; returns the songs folder."""
    os.makedirs(src, exist_ok=True)
    root = os.path.join(src, 'root')
    for pkg in PACKAGES:
        debs = glob.glob(os.path.join(src, pkg + '_*.deb'))
        if not debs:
            run(['apt-get', 'download', pkg], cwd=src)
            debs = glob.glob(os.path.join(src, pkg + '_*.deb'))
        run(['dpkg-deb', '-x', debs[0], root])
    return os.path.join(root, SONGS_DIR)


def song_ini(folder):
    ini = {}
    p = os.path.join(folder, 'song.ini')
    if os.path.exists(p):
        for line in open(p, encoding='utf-8', errors='replace'):
            if '=' in line:
                k, v = line.split('=', 1)
                ini[k.strip().lower()] = v.strip()
    return ini


def chart(folder):
    """(bpm, [note-on seconds of the hardest chart]) of notes.mid; refuses a tempo change."""
    mid = mido.MidiFile(os.path.join(folder, 'notes.mid'))
    tempos, notes = set(), []
    for tr in mid.tracks:
        tick = 0
        for msg in tr:
            tick += msg.time
            if msg.type == 'set_tempo':
                tempos.add(msg.tempo)
            elif msg.type == 'note_on' and msg.velocity > 0 and msg.note in HARDEST:
                notes.append(tick)
    assert len(tempos) == 1, (folder, tempos)
    us = tempos.pop()
    sec = sorted({t * us / mid.ticks_per_beat / 1e6 for t in notes})
    return 60e6 / us, np.array(sec)


def mix(folder, out_wav, tmp):
    stems = [os.path.join(folder, s) for s in STEMS if os.path.exists(os.path.join(folder, s))]
    flt = os.path.join(tmp, 'mix.f32.wav')
    ins = sum((['-i', s] for s in stems), [])
    run(['ffmpeg', '-v', 'error', '-y', *ins, '-filter_complex',
         f'amix=inputs={len(stems)}:duration=longest:normalize=0', '-ar', str(SR), '-ac', '2',
         '-c:a', 'pcm_f32le', flt])
    norm = os.path.join(tmp, 'mix.norm.wav')
    run(['sox', '-R', flt, '-b', '16', norm, 'gain', '-n', '-1'])
    run(['ffmpeg', '-v', 'error', '-y', '-i', norm, '-ac', '2', '-ar', str(SR), '-c:a', 'pcm_s16le',
         '-map_metadata', '-1', '-fflags', '+bitexact', '-flags:a', '+bitexact', out_wav])
    os.remove(flt)
    os.remove(norm)
    return [os.path.basename(s) for s in stems]


# ---------------------------------------------------------------- grid check
def grid_score(env, times):
    return verify_grid.score(env, times)


def best_shift(env, beats, per, lo=None, hi=None):
    """Shift in ms of the beat grid that puts it on the most onset strength."""
    r = int(0.45 * per * 1000)
    shifts = np.arange(-r if lo is None else lo, (r if hi is None else hi) + 1)
    s = np.array([grid_score(env, beats + d / 1000.0) for d in shifts])
    return int(shifts[np.argmax(s)]), s.max()


def chroma_per_beat(x, beats):
    n = 4096
    win = np.hanning(n)
    f = np.fft.rfftfreq(n, 1 / SR)
    ok = (f > 60) & (f < 2000)
    pc = (np.round(12 * np.log2(f[ok] / 440.0)) % 12).astype(int)
    out = []
    for a, b in zip(beats[:-1], beats[1:]):
        c = np.zeros(12)
        for t in np.linspace(a, b, 4, endpoint=False):
            i = int(t * SR)
            seg = x[i:i + n]
            if len(seg) < n:
                break
            m = np.abs(np.fft.rfft(seg * win))[ok]
            np.add.at(c, pc, m)
        out.append(c / (np.linalg.norm(c) + 1e-12))
    return np.array(out)


def low_onsets(x):
    """Onset envelope of the band under 150 Hz (kick, bass), 23 ms hops."""
    n, hop = 2048, 1024
    f = np.fft.rfftfreq(n, 1 / SR)
    band = (f > 30) & (f < 150)
    frames = len(x) // hop - 2
    e = np.array([np.abs(np.fft.rfft(x[i * hop:i * hop + n] * np.hanning(n)))[band].sum() for i in range(frames)])
    le = np.log1p(100 * e / (e.max() + 1e-12))
    d = np.zeros_like(le)
    d[1:] = np.maximum(le[1:] - le[:-1], 0)
    return d, hop


def check(name, wav, guitar, bpm, origin, notes_sec, start, end):
    x = corpus.decode_mono(wav)
    env = verify_grid.onset_env(x)
    per = 60.0 / bpm
    beats = origin + per * np.arange(int(np.ceil((start - origin) / per)), int((end - origin) / per) + 1)
    d, s = best_shift(env, beats, per)
    _, s_half = best_shift(env, beats + per / 2, per, -60, 60)
    # drift: the best shift per 20 s stretch, where the beats carry clearly more attacks than
    # the offbeats (eighth-note riffs make the two equal and the shift flip half a beat)
    seg = []
    for a in np.arange(beats[0], beats[-1] - 10, 20.0):
        b = beats[(beats >= a) & (beats < a + 20)]
        if len(b) > 8:
            sd, ss = best_shift(env, b, per, d - 60, d + 60)
            if ss > 1.2 * best_shift(env, b + per / 2, per, -60, 60)[1]:
                seg.append(sd)
    # the chart's notes against the guitar stem's onsets: best shift and its peak over the median
    genv = verify_grid.onset_env(corpus.decode_mono(guitar))
    notes = notes_sec + origin
    shifts = np.arange(-100, 101)
    gs = np.array([grid_score(genv, notes + v / 1000.0) for v in shifts])
    gd, gpeak = int(shifts[np.argmax(gs)]), gs.max() / np.median(gs)
    # bar evidence per beat of the chart's bars (beat index counted from chart tick 0)
    sb = beats + d / 1000.0
    ch = chroma_per_beat(x, sb)
    k = np.arange(2, len(ch) - 2)
    before, after = ch[k - 2] + ch[k - 1], ch[k] + ch[k + 1]
    nov = 1 - np.sum(before * after, axis=1) / (np.linalg.norm(before, axis=1) * np.linalg.norm(after, axis=1) + 1e-12)
    kidx = np.round((sb[k] - origin) / per).astype(int) % 4
    chg = [float(np.mean(nov[kidx == p])) for p in range(4)]
    lo, lhop = low_onsets(x)
    li = np.round(sb / (lhop / SR)).astype(int)
    ok = li < len(lo) - 2
    lval = np.maximum(lo[np.clip(li - 1, 0, None)], np.maximum(lo[li.clip(0, len(lo) - 1)], lo[np.clip(li + 1, 0, len(lo) - 1)]))
    bidx = np.round((sb - origin) / per).astype(int) % 4
    low = [float(np.mean(lval[ok & (bidx == p)])) for p in range(4)]
    return dict(name=name, bpm=bpm, mix_ms=d, halfbeat=s / max(s_half, 1e-9),
                drift=(min(seg), max(seg), len(seg)) if seg else (d, d, 0), guitar_ms=gd, gpeak=gpeak,
                chg=chg, low=low)


def fmt_check(c):
    return ('%-28s %6.1f %6d %8.2f %5d..%-4d(%2d) %9d %5.2f   %s   %s' % (
        c['name'], c['bpm'], c['mix_ms'], c['halfbeat'], *c['drift'], c['guitar_ms'], c['gpeak'], ' '.join('%.3f' % v for v in c['chg']), ' '.join('%.3f' % v for v in c['low'])))


CHECK_HEAD = ('%-28s %6s %6s %8s %16s %9s %5s   %-23s   %s' % (
    'file', 'bpm', 'mix_ms', 'halfbeat', 'drift_ms (n)', 'guitar_ms', 'peak', 'chroma change beat 1-4',
    'low onsets beat 1-4'))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out_dir')
    ap.add_argument('--keep-stems', action='store_true', help='keep the unpacked packages in OUT_DIR/src')
    a = ap.parse_args()
    out = os.path.abspath(a.out_dir)
    tmp = os.path.join(out, 'tmp')
    os.makedirs(tmp, exist_ok=True)
    songs = fetch(os.path.join(out, 'src'))
    rows, checks = [], []
    for name, folder, corr_ms, bar_phase, notes in SONGS:
        fdir = os.path.join(songs, folder)
        wav = os.path.join(out, name + '.wav')
        stems = mix(fdir, wav, tmp)
        bpm, note_sec = chart(fdir)
        delay = float(song_ini(fdir).get('delay', 0) or 0) / 1000.0
        origin = delay + corr_ms / 1000.0
        desc = '; '.join(filter(None, ['+'.join(stems), f'grid corrected by {corr_ms:+d} ms' if corr_ms else '',
                                       notes]))
        row = corpus.truth_row(name, wav, bpm, 4, origin, 'recording', os.path.join(fdir, 'notes.mid'),
                               {'bar_phase': bar_phase}, desc)
        row['project'] = folder.replace(' ', '_')
        rows.append(row)
        c = check(name, wav, os.path.join(fdir, 'guitar.ogg'), bpm, origin, note_sec,
                  float(row['first_beat']), float(row['music_end']))
        checks.append(c)
        print(fmt_check(c), flush=True)
    with open(os.path.join(out, 'truth.csv'), 'w', newline='') as f:
        w = csv.DictWriter(f, corpus.FIELDS)
        w.writeheader()
        w.writerows(rows)
    with open(os.path.join(out, 'grid-check.txt'), 'w') as f:
        f.write(CHECK_HEAD + '\n' + ''.join(fmt_check(c) + '\n' for c in checks))
    if not a.keep_stems:
        run(['rm', '-rf', os.path.join(out, 'src', 'root')])
    os.rmdir(tmp)


if __name__ == '__main__':
    sys.exit(main())
