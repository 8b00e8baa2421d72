#!/usr/bin/env python3
"""Writes midi/ControllerTablesData.cpp from the controller protocol facts.

Usage: scripts/controllers/generate_tables.py FACTS_FOLDER > midi/ControllerTablesData.cpp

FACTS_FOLDER holds one profile_NN_*.json per built-in profile. Only numbers reach the
output: which message each control sends (status, data, how its value is encoded, the
device deck and shift layer) and which message lights each LED (on and off values).
Controls and LEDs whose role has no counterpart in the command set are left out; the
learnable mapping and scripts serve them. The product never reads the facts at run time.

A profile's `variants` (another model on the same profile that sends other numbers) get
tables of their own, reached through controllerVariantTables. The page buttons and knobs
of units whose displays show pages are bound only for the profiles in PAGED_PROFILES; the
platter position message is the one system message that reaches a table.
"""
import glob
import json
import os
import re
import sys

# control name -> (action, number)
SIMPLE_ACTIONS = {
    'play': 'Play', 'cue': 'Cue', 'cue_play': 'CuePlay', 'cue_preview': 'CueStutter', 'stop': 'Stop',
    'sync': 'Sync', 'sync_master': 'SetMaster', 'pitch': 'Pitch', 'pitch_fine': 'Pitch', 'pitch_rel': 'Pitch',
    'pitch_reset': 'PitchReset', 'pitch_bend_down': 'PitchBendDown', 'pitch_bend_up': 'PitchBendUp',
    'keylock': 'KeyLock', 'key': 'KeyTuning', 'key_reset': 'KeyReset',
    'loop': 'Loop', 'beatloop': 'Loop', 'loop_in': 'LoopIn', 'loop_out': 'LoopOut', 'reloop': 'Reloop',
    'loop_halve': 'LoopHalf', 'loop_double': 'LoopDouble', 'loop_size': 'LoopSize',
    'beatjump_back': 'LoopMoveBackward', 'beatjump_fwd': 'LoopMoveForward',
    'beatgrid_set': 'Downbeat', 'search_begin': 'Rewind',
    'jog': 'Jog', 'jog_nudge': 'Jog', 'jog_touch': 'JogTouch', 'jog_touch_alt': 'JogTouch',
    'scratch_mode': 'ScratchMode', 'shift': 'Shift',
    'eq_high': 'EqHigh', 'eq_mid': 'EqMid', 'eq_low': 'EqLow',
    'kill_high': 'KillHigh', 'kill_mid': 'KillMid', 'kill_low': 'KillLow',
    'gain': 'Gain', 'gain_rel': 'Gain', 'gain_reset': 'GainReset', 'filter': 'Filter', 'volume': 'Volume',
    'pfl': 'Pfl', 'balance': 'Balance', 'crossfader': 'Crossfader', 'misc_crossfader_curve': 'CrossfaderCurve',
    'headphone_mix': 'MonitorMix', 'headphone_volume': 'MonitorVolume', 'pfl_split': 'MonitorPhoneSplit',
    'master_volume': 'MasterVolume',
    'fx_on': 'FxOn', 'fx_mix': 'FxMix', 'fx_param': 'FxParam', 'fx_select': 'FxSelect',
    'load': 'Load', 'browse': 'BrowseSelect', 'browse_scroll': 'BrowseSelect',
    'browse_up': 'BrowseUp', 'browse_down': 'BrowseDown', 'track_prev': 'BrowseUp', 'track_next': 'BrowseDown',
    'browse_playlist_up': 'DirectoryUp', 'browse_playlist_down': 'DirectoryDown',
    'browse_left': 'DirectoryExit', 'browse_right': 'DirectoryEnter', 'browse_push': 'Preview',
    'quantize': 'Snap',
}

def action_for(control):
    if control in SIMPLE_ACTIONS:
        return SIMPLE_ACTIONS[control], 0
    m = re.fullmatch(r'hotcue_([1-8])', control)
    if m: return 'HotCue', int(m.group(1))
    m = re.fullmatch(r'hotcue_([1-8])_clear', control)
    if m: return 'DeleteHotCue', int(m.group(1))
    m = re.fullmatch(r'pad_([1-8])', control)
    if m: return 'HotCue', int(m.group(1))           # performance pads default to hot cues
    m = re.fullmatch(r'beatloop_(\d+)', control)
    if m and 1 <= int(m.group(1)) <= 32: return 'BeatLoop', int(m.group(1))
    m = re.fullmatch(r'fx_param_([1-3])', control)
    if m: return 'FxParam', int(m.group(1))
    m = re.fullmatch(r'fx([1-3])_assign', control)    # a deck's effect buttons 1..3
    if m: return 'FxOn', int(m.group(1))
    m = re.fullmatch(r'fx_([1-3])', control)
    if m: return 'FxOn', int(m.group(1))
    m = re.fullmatch(r'fx1_([1-3])_on', control)      # unit 1 drives this deck's group
    if m: return 'FxOn', int(m.group(1))
    m = re.fullmatch(r'fx1_([1-3])_select', control)
    if m: return 'FxSelect', int(m.group(1))
    m = re.fullmatch(r'fx1_([1-3])_param', control)
    if m: return 'FxParam', int(m.group(1))
    if control in ('fx1_mix',): return 'FxMix', 0
    if control in ('fx1_param',): return 'FxParam', 1
    m = re.fullmatch(r'sampler_(\d+)', control)
    if m and 1 <= int(m.group(1)) <= 16: return 'SamplerPad', int(m.group(1))
    return None, 0

# Units whose knobs and pads change role by page, shown on their displays: the page
# buttons and the knobs are bound only for them.
PAGED_PROFILES = {15}
PAGE_CONTROLS = {'mode_knobs': ('KnobPage', 0), 'mode_browse': ('BrowseMode', 1), 'mode_control': ('BrowseMode', 0)}

def paged_action_for(control, nth):
    if control in PAGE_CONTROLS:
        return PAGE_CONTROLS[control]
    if control == 'pad_bank':
        return 'PadPage', nth          # the first bank button picks hot cues, the second loops
    m = re.fullmatch(r'knob_([1-4])', control)
    if m: return 'Knob', int(m.group(1))
    return None, 0

def encoding_for(entry):
    kind = entry.get('kind')
    if kind == 'platter position message':
        return 'PlatterPosition8'
    enc = (entry.get('encoding') or '').lower()
    status = int(entry['status'], 16)
    if kind == 'button':
        return 'Button'
    if kind == 'note-per-tick':
        return 'NoteTickBackward' if 'counter' in (entry.get('note') or '') else 'NoteTickForward'
    if kind == 'pitch-bend 14-bit' or (status & 0xF0) == 0xE0:
        return 'PitchBendReversed' if 'reversed' in enc else 'PitchBend'
    if kind == '14-bit msb':
        return 'PairMsb'
    if kind == '14-bit lsb':
        return None  # decided with its pair
    if kind == 'absolute 7-bit':
        return 'Absolute7Reversed' if ('inverted' in enc or 'reversed' in enc) else 'Absolute7'
    if kind == 'relative':
        if 'no zero' in enc: return 'Offset40NoZero'
        if 'offset' in enc: return 'Offset40'
        if "two's complement" in enc: return 'TwosComplement'
        if 'one message per detent' in enc:
            if '0x01 = clockwise' in enc: return 'TwosComplement'
            return 'DetentHighForward'
        return 'Offset40'
    return None

def pair_encoding(msb, lsb):
    enc = ((msb.get('encoding') or '') + ' ' + (lsb.get('encoding') or '')).lower()
    if 'cyclic' in enc: return 'PairCyclic'
    if '9 useful bits' in enc: return 'PairNineBitReversed'
    if 'reversed' in enc: return 'PairReversed'
    return 'PairAbsolute'

LED_SIMPLE = {
    'play': 'Play', 'play_blink': 'Stopped', 'cue': 'Cue', 'sync': 'Sync', 'keylock': 'KeyLock', 'pfl': 'Pfl',
    'kill_high': 'KillHigh', 'kill_mid': 'KillMid', 'kill_low': 'KillLow',
    'loop': 'LoopActive', 'reloop': 'LoopActive', 'loop_in': 'LoopInSet', 'loop_out': 'LoopOutSet',
    'scratch_mode': 'ScratchMode', 'scratch': 'ScratchMode', 'shift': 'Shift', 'quantize': 'Snap',
    'pitch_bend_down': 'PitchBendDown', 'pitch_bend_up': 'PitchBendUp',
    'pitch_zero': 'PitchCentred', 'pitch_reset': 'PitchCentred',
    'vu_meter': 'DeckLevel', 'vu_master_l': 'MasterLevelLeft', 'vu_master_r': 'MasterLevelRight',
    'beat': 'Downbeat', 'downbeat': 'Downbeat', 'position': 'TrackPosition', 'fx_on': 'FxOn',
    'jog_touch': 'JogTouched', 'cue_play': 'Play',
}

def led_for(name):
    if name in LED_SIMPLE:
        return LED_SIMPLE[name], 1 if name == 'fx_on' else 0
    for pattern, source in ((r'hotcue_([1-8])', 'HotCue'), (r'pad_([1-8])', 'HotCue'),
                            (r'fx([1-3])_assign', 'FxOn'), (r'fx_([1-3])', 'FxOn'), (r'fx1_([1-3])_on', 'FxOn')):
        m = re.fullmatch(pattern, name)
        if m: return source, int(m.group(1))
    return None, 0

def rows_of(number, d):
    """The input and LED rows of one set of facts (a profile or one of its variants)."""
    entries = []
    inputs = [i for i in d['inputs'] if i.get('status') and i.get('data') is not None]
    by_key = {}
    for i in inputs:
        by_key.setdefault((i['control'], i['deck'], i['status'], i.get('layer')), []).append(i)
    seen_controls = {}
    for i in inputs:
        status = int(i['status'], 16)
        nth = seen_controls[(i['control'], i['deck'])] = seen_controls.get((i['control'], i['deck']), 0) + 1
        if status >= 0xF0 and i.get('kind') != 'platter position message':
            continue   # other system messages never reach the handlers
        action, num = action_for(i['control'])
        if action is None and number in PAGED_PROFILES:
            action, num = paged_action_for(i['control'], nth)
        if action is None:
            continue
        enc = encoding_for(i)
        partner = 0
        if i.get('kind') in ('14-bit msb', '14-bit lsb'):
            group = by_key[(i['control'], i['deck'], i['status'], i.get('layer'))]
            msbs = [g for g in group if g.get('kind') == '14-bit msb']
            lsbs = [g for g in group if g.get('kind') == '14-bit lsb']
            # pair the n-th MSB with the n-th LSB of the same control
            if i in msbs:
                k = msbs.index(i)
                if k >= len(lsbs): continue
                enc, partner = 'PairMsb', int(lsbs[k]['data'], 16)
            else:
                k = lsbs.index(i)
                if k >= len(msbs): continue
                enc, partner = pair_encoding(msbs[k], i), int(msbs[k]['data'], 16)
        if enc is None:
            continue
        shift = 'true' if i.get('layer') else 'false'
        entries.append('        { 0x%02X, 0x%02X, A::%s, %d, E::%s, %d, %s, 0x%02X },'
                       % (status, int(i['data'], 16), action, num, enc, int(i['deck']), shift, partner))
    leds = []
    outputs = [o for o in d['outputs'] if o.get('status') and o.get('data') is not None
               and o.get('on') is not None and o.get('off') is not None]
    segments = {}
    for o in outputs:
        if o['led'] == 'vu_meter' and (int(o['status'], 16) & 0xF0) == 0x90:
            segments.setdefault(o['deck'], []).append(o)
    seen = set()
    for o in outputs:
        source, num = led_for(o['led'])
        if source is None:
            continue
        key = (o['status'].upper(), o['data'].upper())
        if key in seen:
            continue   # one message lights one LED: the first role listed keeps it
        seen.add(key)
        count = 0
        if source == 'DeckLevel' and o['deck'] in segments:
            # a meter of single LEDs: the highest note is the bottom segment
            seg = sorted(segments[o['deck']], key=lambda s: -int(s['data'], 16))
            num, count = seg.index(o) + 1, len(seg)
        leds.append('        { 0x%02X, 0x%02X, L::%s, %d, %d, %d, %d, %d },'
                    % (int(o['status'], 16), int(o['data'], 16), source, num, count, int(o['deck']), int(o['on']), int(o['off'])))
    return entries, leds

def main():
    folder = sys.argv[1]
    profiles = {}
    for path in sorted(glob.glob(os.path.join(folder, 'profile_*.json'))):
        with open(path) as f:
            d = json.load(f)
        profiles[int(d['profile'])] = d

    out = []
    w = out.append
    w('// Generated by scripts/controllers/generate_tables.py from the controller protocol facts.')
    w('// Do not edit by hand: change the generator or the facts and run it again.')
    w('')
    w('#include "midi/ControllerTables.h"')
    w('')
    w('#include <iterator>')
    w('')
    w('namespace pt')
    w('{')
    w('namespace')
    w('{')
    w('    using A = ControlAction;')
    w('    using E = ControlEncoding;')
    w('    using L = LedSource;')
    names = []
    variants = []
    for number in sorted(profiles):
        d = profiles[number]
        entries, leds = rows_of(number, d)
        w('')
        w('    // %d %s: %d of %d inputs, %d of %d LEDs' % (number, d['name'], len(entries), len(d['inputs']), len(leds), len(d['outputs'])))
        if entries:
            w('    const ControlInput inputs%d[] = {' % number)
            out.extend(entries)
            w('    };')
        if leds:
            w('    const LedOutput leds%d[] = {' % number)
            out.extend(leds)
            w('    };')
        names.append((number, bool(entries), bool(leds)))
        for k, v in enumerate(d.get('variants') or [], start=1):
            v_entries, v_leds = rows_of(number, v)
            w('')
            w('    // %d %s, variant %d %s: %d of %d inputs, %d of %d LEDs'
              % (number, d['name'], k, v['variant'], len(v_entries), len(v['inputs']), len(v_leds), len(v['outputs'])))
            w('    const ControlInput inputs%d_v%d[] = {' % (number, k))
            out.extend(v_entries)
            w('    };')
            w('    const LedOutput leds%d_v%d[] = {' % (number, k))
            out.extend(v_leds)
            w('    };')
            variants.append((number, k))
    w('} // namespace')
    w('')
    w('ControllerTables controllerTables (int profile) noexcept')
    w('{')
    w('    switch (profile)')
    w('    {')
    for number, has_in, has_out in names:
        if not (has_in or has_out):
            continue
        ins = 'inputs%d, std::size (inputs%d)' % (number, number) if has_in else 'nullptr, 0'
        outs = 'leds%d, std::size (leds%d)' % (number, number) if has_out else 'nullptr, 0'
        w('        case %d: return { %s, %s };' % (number, ins, outs))
    w('        default: return {};')
    w('    }')
    w('}')
    w('')
    w('ControllerTables controllerVariantTables (int profile, int variant) noexcept')
    w('{')
    for number, k in variants:
        w('    if (profile == %d && variant == %d) return { inputs%d_v%d, std::size (inputs%d_v%d), leds%d_v%d, std::size (leds%d_v%d) };'
          % (number, k, number, k, number, k, number, k, number, k))
    w('    return controllerTables (profile);')
    w('}')
    w('')
    w('} // namespace pt')
    print('\n'.join(out))

if __name__ == '__main__':
    main()
