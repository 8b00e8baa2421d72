#!/bin/bash
# Development tool: scores our analysis, Debian's qm-dsp tracker and aubio on the
# development corpus in one run and prints one table (per track and overall).
# Needs the corpus rendered (shared corpus/make-dev-corpus.sh) and a built
# build/h/cli/platterama; installs libqm-dsp-dev and aubio-tools when missing.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
CORPUS="${CORPUS:-/work/shared/corpus}"
AUD="${DEV_CORPUS_DIR:-/tmp/dev-corpus-audio}"
OUT="${OUT:-$(mktemp -d)}"
mkdir -p "$OUT"
PY=/usr/bin/python3
CLI="${CLI:-$ROOT/build/h/cli/platterama}"

for pkg in libqm-dsp-dev aubio-tools; do
  dpkg -s "$pkg" >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$pkg" >/dev/null
done
g++ -O2 -std=c++17 -I/usr/include/qm-dsp "$ROOT/scripts/analysis/qmdsp_wav_eval.cpp" -lqm-dsp -o "$OUT/qmdsp_eval"

wavs=$(tail -n +2 "$CORPUS/truth.csv" | cut -d, -f1 | sed "s|^|$AUD/|")
fmts=$(tail -n +2 "$CORPUS/truth-formats.csv" | cut -d, -f1 | sed "s|^|$AUD/|")

t0=$(date +%s.%N)
PLATTERAMA_DATA_DIR="$OUT/data" "$CLI" analyze $wavs $fmts --beats-csv "$OUT/ours-beats.csv" --bpm-csv "$OUT/ours-bpm.csv" > "$OUT/ours.txt"
t1=$(date +%s.%N)
(cd "$AUD" && "$OUT/qmdsp_eval" "$OUT/qm-beats.csv" "$OUT/qm-bpm.csv" $(tail -n +2 "$CORPUS/truth.csv" | cut -d, -f1) 2>/dev/null)
mkdir -p "$OUT/fmtwav"
for f in $fmts; do ffmpeg -nostdin -loglevel error -y -i "$f" -c:a pcm_s16le "$OUT/fmtwav/$(basename "$f").wav"; done
(cd "$OUT/fmtwav" && "$OUT/qmdsp_eval" "$OUT/qmf-beats.csv" "$OUT/qmf-bpm.csv" *.wav 2>/dev/null)
sed -i 's/\.wav,/,/' "$OUT/qmf-beats.csv" "$OUT/qmf-bpm.csv"
tail -n +2 "$OUT/qmf-beats.csv" >> "$OUT/qm-beats.csv"; tail -n +2 "$OUT/qmf-bpm.csv" >> "$OUT/qm-bpm.csv"
t2=$(date +%s.%N)
DEV_CORPUS_DIR="$AUD" bash "$CORPUS/run-aubio.sh" > "$OUT/aubio.txt" 2>&1
cat "$AUD/pred/aubio-truth-beats.csv" > "$OUT/aubio-beats.csv"; tail -n +2 "$AUD/pred/aubio-truth-formats-beats.csv" >> "$OUT/aubio-beats.csv"
cat "$AUD/pred/aubio-truth-bpm.csv" > "$OUT/aubio-bpm.csv"; tail -n +2 "$AUD/pred/aubio-truth-formats-bpm.csv" >> "$OUT/aubio-bpm.csv"

for set in truth truth-formats; do
  for who in ours qm aubio; do
    $PY "$CORPUS/eval_beats.py" "$OUT/$who-beats.csv" --bpm "$OUT/$who-bpm.csv" --truth "$CORPUS/$set.csv" \
        --name "$who" --per-file "$OUT/$who-$set-pf.csv" | grep SUMMARY | sed "s/^/$set: /"
  done
done
printf "wall: ours %.1f s (decode included), qm-dsp %.1f s\n" "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)"

$PY - "$OUT" <<'PYEOF'
import csv, sys
out = sys.argv[1]
for s in ['truth', 'truth-formats']:
    rows = {w: {r['file']: r for r in csv.DictReader(open(f'{out}/{w}-{s}-pf.csv'))} for w in ['ours', 'qm', 'aubio']}
    print(f'\n{s}: BPM / Acc1 / beat F / downbeat F')
    print(f"{'file':42} {'truth':>6} | {'ours':^22} | {'qm-dsp':^22} | {'aubio':^16}")
    for f, r in rows['ours'].items():
        cells = []
        for w in ['ours', 'qm', 'aubio']:
            x = rows[w].get(f, {})
            cell = f"{x.get('bpm','') or '-':>7} {x.get('acc1',''):>1} {x.get('f',''):>5}"
            if w != 'aubio':
                cell += f" {x.get('dbf','') or '-':>5}"
            cells.append(cell)
        print(f"{f[:42]:42} {r['truth_bpm']:>6} | " + ' | '.join(cells))
PYEOF
echo "predictions in $OUT"
