#!/usr/bin/python3
"""Measures a render of the demo's module and draws its spectrogram and loudness curve.

  analyse_music.py MODULE.mod RENDER.wav [--trace TRACE.txt] [--plots DIR]

MODULE is assets/module.mod, RENDER its 44,100 Hz stereo render (zendel-modplay MODULE -o RENDER.wav), TRACE the
timeline steps of a demo run (zendel-capture --trace TRACE.txt). Prints the loudness of every song
position and of the whole piece (the broadcast rule: both channels K-weighted, gated; it agrees with
ffmpeg's ebur128 filter), the loudness range, the breakdown-to-climax step, the longest stretch held
within 1 LU, the share of the energy below 60 Hz, between 150 and 400 Hz and between 2 and 6 kHz, the
samples at full scale, the 3.2 s chunks that have a near twin, and the error the card's interpolation
across the wave's loop seam adds to a held note at every pitch the score gives the wave.
With --plots it writes DIR/music_sonogram.png and DIR/music_loudness.png, scene changes marked.
Needs only numpy and PIL.
"""
import argparse
import sys
import wave

import numpy as np
from PIL import Image, ImageDraw

RATE = 44100
ROW_SECONDS = 3 / 60.0
PATTERN_SECONDS = 64 * ROW_SECONDS
WAVE_SAMPLE = 2  # zero-based slot of the single-cycle wave
BREAKDOWN_PATTERN = 10  # the first breakdown is its first run of positions
CLIMAX_PATTERNS = (12, 13)
# The module's notes, C-1 .. B-3, and what the card steps per output frame for each (GusFrequencyValue).
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320, 302,
           285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def NoteName(i):
    return NAMES[i % 12] + str(i // 12 + 1)


def ReadModule(path):
    data = open(path, "rb").read()
    samples = []
    offset = 1084 + 1024 * (max(data[952:952 + 128]) + 1)
    for s in range(31):
        h = 20 + 30 * s
        length = 2 * (data[h + 22] * 256 + data[h + 23])
        loop_start = 2 * (data[h + 26] * 256 + data[h + 27])
        loop_length = 2 * (data[h + 28] * 256 + data[h + 29])
        body = np.frombuffer(data[offset:offset + length], dtype=np.int8).astype(np.float64)
        samples.append((body, loop_start, loop_length))
        offset += length
    order = list(data[952:952 + data[950]])
    return data, samples, order


def Cells(data, pattern):
    base = 1084 + 1024 * pattern
    for row in range(64):
        for ch in range(4):
            b = data[base + row * 16 + ch * 4:base + row * 16 + ch * 4 + 4]
            yield row, ch, (b[0] & 0xF0) | (b[2] >> 4), (b[0] & 0x0F) * 256 + b[1], b[2] & 0x0F, b[3]


def WaveNotes(data, order):
    """Every note index the wave plays, arpeggio steps included, in song order."""
    used = set()
    current = [0] * 4
    note = [None] * 4
    for pattern in order:
        for row, ch, sample, period, effect, param in Cells(data, pattern):
            if sample:
                current[ch] = sample
            if period:
                note[ch] = PERIODS.index(period) if period in PERIODS else None
            if current[ch] - 1 != WAVE_SAMPLE or note[ch] is None:
                continue
            if period:
                used.add(note[ch])
            if effect == 0 and param:
                for step in (param >> 4, param & 15):
                    used.add(min(note[ch] + step, 35))  # the player holds arpeggios at the table's end
    return sorted(used)


def LeadReport(data, order, lead=3, chords=2, bass=1):
    """Rows where the chords or the bass sound above the lead, and how late the lead's vibrato starts."""
    note = [None] * 4
    volume = [0] * 4
    sample = [0] * 4
    volumes = {}
    for slot in range(31):
        volumes[slot + 1] = data[20 + 30 * slot + 25]
    above = rows = vibrato_rows = 0
    delays = []
    since = 0
    first_vibrato = None
    for pattern in order:
        cells = {}
        for row, ch, smp, period, effect, param in Cells(data, pattern):
            cells[(row, ch)] = (smp, period, effect, param)
        for row in range(64):
            top = {}
            for ch in range(4):
                smp, period, effect, param = cells[(row, ch)]
                if smp:
                    sample[ch] = smp
                    volume[ch] = volumes[smp]
                if period and effect not in (3, 5):
                    note[ch] = PERIODS.index(period) if period in PERIODS else None
                    if ch == lead:
                        if first_vibrato is not None:
                            delays.append(first_vibrato)
                        since, first_vibrato = 0, None
                if effect == 0xC:
                    volume[ch] = param
                if effect == 0xE and param >> 4 == 0xC:
                    volume[ch] = 0
                reach = max(param >> 4, param & 15) if effect == 0 and param else 0
                if sample[ch] - 1 == WAVE_SAMPLE and note[ch] is not None and volume[ch] > 0:
                    top[ch] = note[ch] + reach
                if ch == lead and effect in (4, 6) and first_vibrato is None:
                    first_vibrato = since
                if ch == lead and effect in (4, 6):
                    vibrato_rows += 1
            if lead in top:
                rows += 1
                if any(top.get(c, -1) > top[lead] for c in (chords, bass)):
                    above += 1
            since += 1
    if first_vibrato is not None:
        delays.append(first_vibrato)
    return rows, above, vibrato_rows, delays


def SeamErrorDb(body, loop_start, loop_length, period, frames=RATE):
    """Held note through the card's interpolation: the loop's last byte leans towards the byte after it in
    memory (silence, as the wave is the last sample) instead of the loop's first byte."""
    step = (3546836 // RATE) * 512 // period * 2 >> 1
    end = loop_start + loop_length  # first byte past the loop
    position = loop_start * 512 + (np.arange(frames, dtype=np.int64) * step) % (loop_length * 512)
    address = position >> 9
    fraction = (position & 511) / 512.0
    s0 = body[address]
    right_next = np.where(address + 1 == end, body[loop_start], body[np.minimum(address + 1, end - 1)])
    wrong_next = np.where(address + 1 == end, 0.0, right_next)
    right = s0 + (right_next - s0) * fraction
    wrong = s0 + (wrong_next - s0) * fraction
    error = np.sqrt(np.mean((wrong - right) ** 2))
    level = np.sqrt(np.mean(right ** 2))
    return None if error == 0 else 20 * np.log10(error / level)


def ReadWav(path):
    with wave.open(path, "rb") as w:
        if w.getframerate() != RATE or w.getsampwidth() != 2:
            sys.exit("analyse_music: %s is not 16-bit at 44,100 Hz" % path)
        raw = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
        return raw.reshape(-1, w.getnchannels())


def KFilterResponse(n):
    """The frequency response, on an n-point real FFT's bins, of the two biquads of the broadcast
    loudness rule (a high shelf near 1.7 kHz, then a high pass near 38 Hz), designed for RATE as the
    rule's reference implementations design them for rates other than 48 kHz."""
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = np.tan(np.pi * f0 / RATE)
    vh = 10 ** (gain_db / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf_b = [(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0]
    shelf_a = [1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    f0, q = 38.13547087602444, 0.5003270373238773
    k = np.tan(np.pi * f0 / RATE)
    a0 = 1 + k / q + k * k
    high_b = [1.0, -2.0, 1.0]
    high_a = [1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    z = np.exp(-1j * np.pi * np.arange(n // 2 + 1) / (n // 2))  # e^-jw on the rfft bins
    def Biquad(b, a):
        return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
    return Biquad(shelf_b, shelf_a) * Biquad(high_b, high_a)


def KWeightedPower(stereo):
    """Per-frame loudness power: each channel K-weighted, squared and summed (left and right weigh 1).
    The filters run in one FFT; the render starts from silence, so the circular wrap adds nothing."""
    n = len(stereo) + (len(stereo) & 1)
    response = KFilterResponse(n)
    power = np.zeros(len(stereo))
    for c in range(stereo.shape[1]):
        weighted = np.fft.irfft(np.fft.rfft(stereo[:, c], n) * response, n)[:len(stereo)]
        power += weighted * weighted
    return power


def Loudness(power, start, stop):
    segment = power[start:stop]
    mean = np.mean(segment) if len(segment) else 0.0
    return -0.691 + 10 * np.log10(max(mean, 1e-12))


def BlockLoudness(power, window_seconds, hop_seconds):
    window, hop = int(RATE * window_seconds), int(RATE * hop_seconds)
    cumulative = np.concatenate([[0.0], np.cumsum(power)])
    starts = np.arange(0, len(power) - window + 1, hop)
    means = (cumulative[starts + window] - cumulative[starts]) / window
    return -0.691 + 10 * np.log10(np.maximum(means, 1e-12))


def Integrated(power):
    """Gated integrated loudness: 400 ms blocks every 100 ms, an absolute gate at -70 LUFS and a
    relative one 10 LU below the loudness of the blocks that pass it."""
    blocks = BlockLoudness(power, 0.4, 0.1)
    blocks = blocks[blocks > -70]
    def Mean(values):
        return 10 * np.log10(np.mean(10 ** (values / 10)))
    return Mean(blocks[blocks > Mean(blocks) - 10])


def LoudnessRange(power):
    """Spread of the 3 s loudness: 10th to 95th percentile of the blocks above both gates (-70 LUFS,
    and 20 LU below their own mean)."""
    blocks = BlockLoudness(power, 3.0, 0.1)
    blocks = blocks[blocks > -70]
    mean = 10 * np.log10(np.mean(10 ** (blocks / 10)))
    blocks = np.sort(blocks[blocks > mean - 20])
    return np.percentile(blocks, 95) - np.percentile(blocks, 10)


def ShortTerm(power, hop_seconds=0.1, window_seconds=3.0):
    hop = int(RATE * hop_seconds)
    window = int(RATE * window_seconds)
    cumulative = np.concatenate([[0.0], np.cumsum(power)])
    times, values = [], []
    for start in range(0, len(power) - window + 1, hop):
        mean = (cumulative[start + window] - cumulative[start]) / window
        times.append((start + window / 2) / RATE)
        values.append(-0.691 + 10 * np.log10(max(mean, 1e-12)))
    return np.array(times), np.array(values)


def ChunkFeatures(mono, seconds):
    """Each 3.2 s chunk (one pattern) as a map of band levels: 24 bands from 40 Hz to 11 kHz on a
    logarithmic scale, every 50 ms, in dB with a floor 60 dB under the loudest cell of the piece."""
    chunk = int(seconds * RATE)
    frame, hop = 2048, int(RATE * 0.05)
    edges = 40.0 * (11025.0 / 40.0) ** (np.arange(25) / 24.0)
    freqs = np.fft.rfftfreq(frame, 1.0 / RATE)
    band = np.searchsorted(edges, freqs) - 1
    window = np.hanning(frame)
    maps = []
    for c in range(int(round(len(mono) / (seconds * RATE)))):
        piece = mono[c * chunk:(c + 1) * chunk]
        piece = np.concatenate([piece, np.zeros(chunk + frame - len(piece))])
        starts = np.arange(0, chunk, hop)
        frames = np.stack([piece[s:s + frame] * window for s in starts])
        power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
        levels = np.stack([power[:, band == b].sum(axis=1) for b in range(24)], axis=1)
        maps.append(10 * np.log10(levels + 1e-12))
    maps = np.array(maps)
    return np.maximum(maps, maps.max() - 60)


def NearTwins(mono, pattern_seconds, threshold_db=1.5):
    """Chunks with a near twin: another chunk whose band levels differ by less than threshold_db on
    average. A repeated pattern is a twin; one with a part added, dropped or rewritten is not."""
    maps = ChunkFeatures(mono, pattern_seconds)
    count = len(maps)
    distance = np.full((count, count), np.inf)
    for i in range(count):
        for j in range(count):
            if i != j:
                distance[i, j] = np.mean(np.abs(maps[i] - maps[j]))
    nearest = distance.min(axis=1)
    return nearest < threshold_db, nearest


def LongestPlateau(times, values, spread=1.0):
    """The longest stretch of the 3 s loudness that stays within a band of `spread` LU, as
    (seconds, start s)."""
    best, best_start, first = 0.0, 0.0, 0
    for last in range(len(values)):
        while values[first:last + 1].max() - values[first:last + 1].min() > spread:
            first += 1
        if times[last] - times[first] > best:
            best, best_start = times[last] - times[first], times[first]
    return best, best_start


def ReadTrace(path):
    marks = []
    for line in open(path):
        words = line.split()
        if len(words) >= 4 and words[0] == "step":
            tick = int(words[3])
            if not marks or marks[-1] != tick:
                marks.append(tick)
    return [t / 60.0 for t in marks]


FONT = {  # 3x5 digits and a few letters for the plot labels
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111", "3": "111001111001111",
    "4": "101101111001001", "5": "111100111001111", "6": "111100111101111", "7": "111001001001001",
    "8": "111101111101111", "9": "111101111001111", "-": "000000111000000", "s": "000011110011110",
    "d": "001001111101111", "B": "110101110101110", "H": "101101111101101", "z": "000111010100111",
    "k": "100101110101101", " ": "000000000000000", ".": "000000000000010",
}


def Text(draw, x, y, text, colour, scale=2):
    for ch in text:
        bits = FONT.get(ch, FONT[" "])
        for i, bit in enumerate(bits):
            if bit == "1":
                px, py = x + (i % 3) * scale, y + (i // 3) * scale
                draw.rectangle([px, py, px + scale - 1, py + scale - 1], fill=colour)
        x += 4 * scale


def Plots(mono, power, scenes, directory, seconds):
    width, height, left, bottom = 1000, 360, 50, 30
    # Spectrogram: 0..8 kHz on a log-ish scale, 2048-point frames.
    frame, hop = 2048, 441
    window = np.hanning(frame)
    count = (len(mono) - frame) // hop
    frames = np.lib.stride_tricks.sliding_window_view(mono, frame)[::hop][:count] * window
    magnitude = 20 * np.log10(np.abs(np.fft.rfft(frames, axis=1)) + 1e-9)
    freqs = np.fft.rfftfreq(frame, 1.0 / RATE)
    rows = height - bottom
    top_hz, low_hz = 11025.0, 30.0
    bins = np.searchsorted(freqs, low_hz * (top_hz / low_hz) ** (np.arange(rows)[::-1] / (rows - 1)))
    columns = np.linspace(0, count - 1, width - left).astype(int)
    picture = magnitude[columns][:, bins].T
    ceiling = np.percentile(picture, 99.9)
    picture = np.clip((picture - (ceiling - 75)) / 75.0, 0, 1) ** 1.6
    # Black, blue, magenta, orange, white.
    stops = np.array([[0, 0, 0], [20, 30, 140], [170, 40, 150], [250, 150, 40], [255, 255, 230]]) / 255.0
    where = picture * (len(stops) - 1)
    low = np.minimum(where.astype(int), len(stops) - 2)
    t = (where - low)[..., None]
    heat = stops[low] * (1 - t) + stops[low + 1] * t
    image = Image.new("RGB", (width, height), (0, 0, 0))
    image.paste(Image.fromarray((heat * 255).astype(np.uint8)), (left, 0))
    draw = ImageDraw.Draw(image)
    for hz in (60, 100, 400, 1000, 4000):
        y = int((rows - 1) * (1 - np.log(hz / low_hz) / np.log(top_hz / low_hz)))
        draw.line([left - 4, y, left - 1, y], fill=(200, 200, 200))
        Text(draw, 2, y - 4, ("%dk" % (hz // 1000)) if hz >= 1000 else str(hz), (200, 200, 200))
    Marks(draw, scenes, seconds, left, width, rows, height)
    image.save(directory + "/music_sonogram.png")

    # Loudness: short-term (3 s) and momentary (0.4 s) loudness, -40..0 LUFS.
    image = Image.new("RGB", (width, height), (12, 12, 20))
    draw = ImageDraw.Draw(image)
    for db in range(-40, 1, 6):
        y = int((rows - 1) * (-db / 40.0))
        draw.line([left, y, width, y], fill=(40, 40, 60))
        Text(draw, 2, y - 4, str(db), (200, 200, 200))
    for window, colour in ((0.4, (90, 90, 160)), (3.0, (255, 220, 80))):
        times, values = ShortTerm(power, 0.05, window)
        points = [(left + (width - left - 1) * t / seconds, (rows - 1) * min(max(-v / 40.0, 0), 1))
                  for t, v in zip(times, values)]
        draw.line(points, fill=colour, width=2 if window > 1 else 1)
    Marks(draw, scenes, seconds, left, width, rows, height)
    image.save(directory + "/music_loudness.png")


def Marks(draw, scenes, seconds, left, width, rows, height):
    for s in range(0, int(seconds) + 1, 10):
        x = left + (width - left - 1) * s / seconds
        draw.line([x, rows, x, rows + 4], fill=(200, 200, 200))
        Text(draw, int(x) - 6, rows + 8, "%ds" % s, (200, 200, 200))
    for t in scenes:
        x = left + (width - left - 1) * t / seconds
        for y in range(0, rows, 6):
            draw.line([x, y, x, y + 2], fill=(255, 255, 255))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("module")
    parser.add_argument("render")
    parser.add_argument("--trace")
    parser.add_argument("--plots")
    args = parser.parse_args()

    data, samples, order = ReadModule(args.module)
    stereo = ReadWav(args.render)
    mono = stereo.mean(axis=1)
    seconds = len(mono) / RATE
    power = KWeightedPower(stereo)
    # A device whose player ticks a little off 60 Hz renders one pass of the song a little shorter or
    # longer; the positions are then measured at its own pace.
    pattern_seconds = seconds / len(order) if abs(seconds / len(order) / PATTERN_SECONDS - 1) < 0.05 else PATTERN_SECONDS

    print("position  pattern  start s  loudness LUFS  rms dBFS")
    for p, pattern in enumerate(order):
        a, b = int(p * pattern_seconds * RATE), int((p + 1) * pattern_seconds * RATE)
        rms = np.sqrt(np.mean(mono[a:b] ** 2)) if b <= len(mono) else 0
        print("%8d  %7d  %7.1f  %13.1f  %8.1f" % (p, pattern, p * pattern_seconds, Loudness(power, a, b),
                                                     20 * np.log10(max(rms, 1e-9))))
    print("integrated loudness %.1f LUFS; loudness range %.1f LU" % (Integrated(power), LoudnessRange(power)))
    times, values = ShortTerm(power)
    print("short-term loudness (3 s): max %.1f LUFS at %.1f s; min after 13 s %.1f LUFS at %.1f s" % (
        values.max(), times[values.argmax()], values[times > 13].min(), times[times > 13][values[times > 13].argmin()]))
    breakdown = [p for p, pattern in enumerate(order) if pattern == BREAKDOWN_PATTERN and p < len(order) // 2]
    climax = [p for p, pattern in enumerate(order) if pattern in CLIMAX_PATTERNS]
    def Span(positions):
        a, b = int(min(positions) * pattern_seconds * RATE), int((max(positions) + 1) * pattern_seconds * RATE)
        return Loudness(power, a, b)
    if breakdown and climax:
        print("breakdown (positions %d-%d) %.1f LUFS, climax (positions %d-%d) %.1f LUFS: %.1f LU apart" % (
            min(breakdown), max(breakdown), Span(breakdown), min(climax), max(climax), Span(climax),
            Span(climax) - Span(breakdown)))
    plateau, plateau_start = LongestPlateau(times, values)
    print("longest stretch within 1 LU (3 s loudness): %.1f s from %.1f s" % (plateau, plateau_start))

    spectrum = np.abs(np.fft.rfft(mono)) ** 2
    freqs = np.fft.rfftfreq(len(mono), 1.0 / RATE)
    total = spectrum[freqs > 0].sum()
    def Share(low, high):
        return 100 * spectrum[(freqs > low) & (freqs < high)].sum() / total
    print("energy below 60 Hz: %.1f%%; 150-400 Hz: %.1f%%; 2-6 kHz: %.1f%%" % (
        Share(0, 60), Share(150, 400), Share(2000, 6000)))
    full_scale = np.count_nonzero(np.abs(stereo) >= 32767 / 32768.0)
    print("samples at full scale: %d (peak %.2f dBFS)" % (full_scale, 20 * np.log10(max(np.abs(stereo).max(), 1e-9))))
    twins, nearest = NearTwins(mono, pattern_seconds)
    print("3.2 s chunks with a near twin: %d of %d (%.0f%%); without: %s" % (
        twins.sum(), len(twins), 100.0 * twins.mean(), " ".join(str(p) for p in np.nonzero(~twins)[0])))

    body, loop_start, loop_length = samples[WAVE_SAMPLE]
    print("wave bytes around the loop: start %s | %s ... end %s" % (
        body[loop_start - 2:loop_start].astype(int).tolist(), body[loop_start:loop_start + 2].astype(int).tolist(),
        body[loop_start + loop_length - 2:loop_start + loop_length].astype(int).tolist()))
    notes = WaveNotes(data, order)
    errors = [(NoteName(n), SeamErrorDb(body, loop_start, loop_length, PERIODS[n])) for n in notes]
    print("loop seam error per pitch (dB below the held note):")
    print("  " + "  ".join("%s %s" % (n, "none" if e is None else "%.1f" % e) for n, e in errors))
    worst = [e for _, e in errors if e is not None]
    print("  worst: %s" % ("%.1f dB" % max(worst) if worst else "no error at any pitch"))

    rows, above, vibrato_rows, delays = LeadReport(data, order)
    print("lead sounding on %d rows; chords or bass above it on %d; vibrato on %d (%.0f%%)" % (
        rows, above, vibrato_rows, 100.0 * vibrato_rows / max(rows, 1)))
    if delays:
        print("vibrato starts %s rows into its note (median %d); on the note's first two rows for %d of %d notes" % (
            "%d..%d" % (min(delays), max(delays)), sorted(delays)[len(delays) // 2],
            sum(1 for d in delays if d <= 1), len(delays)))

    if args.plots:
        scenes = ReadTrace(args.trace) if args.trace else []
        Plots(mono, power, scenes, args.plots, seconds)
        print("wrote %s/music_sonogram.png and %s/music_loudness.png" % (args.plots, args.plots))


if __name__ == "__main__":
    main()
