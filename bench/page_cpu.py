#!/usr/bin/env python3
"""CPU of the page against the native window, measured the same way on both sides.

Under one private Xvfb (24-bit) with a PulseAudio null sink for the sound, runs in turn (window, page,
window, page, ...): the native window (`zendel --window WxH`, the answer on its stdin) and Chromium
on the page (`--app`, its viewport the same size, the answer typed with xdotool). Over each measuring
window (seconds after the answer; by default the noise tunnel and the spiral tunnel) it takes
utime + stime from /proc of every process involved, and reports % of one core per group: for the
page Chromium's renderer, GPU process, audio utility, browser and other helpers; for the window
zendel; for both the X server and the sound server. The ratio is the page's processes plus X server
over the window's plus X server (the sound server, which both feed alike, is shown apart). Each run
also lists the renderer's threads, so that the page's CPU can be placed; and screenshots are taken
just outside each measuring window (a screenshot costs the X server), to show both are in the tunnel.

usage: bench/page_cpu.py [--rounds N] [--windows 25-35,59-69] [--size 960x720] [--only window|page]
                         [--shots DIR] [--web [LABEL=]DIR[,...]] [--demo build/release/zendel]
                         [--query stats] [--browser chromium] [--json FILE]
Needs xvfb, xdotool, pulseaudio, imagemagick and chromium (Debian packages).
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HZ = os.sysconf('SC_CLK_TCK')


def ReadStat(path):
    """(name, utime + stime in ticks, ppid) from a /proc stat file, or None if it is gone."""
    try:
        with open(path) as f:
            s = f.read()
    except OSError:
        return None
    name = s[s.index('(') + 1:s.rindex(')')]
    rest = s[s.rindex(')') + 2:].split()
    return name, int(rest[11]) + int(rest[12]), int(rest[1])


def CmdLine(pid):
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as f:
            # Chromium's children rewrite their title as one string: split on spaces as well.
            return f.read().replace(b'\0', b' ').split()
    except OSError:
        return []


def Descendants(root):
    """root and every process below it."""
    children = {}
    for d in os.listdir('/proc'):
        if not d.isdigit():
            continue
        st = ReadStat(f'/proc/{d}/stat')
        if st:
            children.setdefault(st[2], []).append(int(d))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def ChromiumGroup(pid):
    args = [a.decode(errors='replace') for a in CmdLine(pid)]
    kind = next((a.split('=', 1)[1] for a in args if a.startswith('--type=')), None)
    if kind is None:
        return 'browser'
    if kind == 'renderer':
        return 'renderer'
    if kind == 'gpu-process':
        return 'gpu'
    if kind == 'utility':
        sub = next((a.split('=', 1)[1] for a in args if a.startswith('--utility-sub-type=')), '')
        return 'audio' if 'audio' in sub.lower() else 'utility'
    return 'other'  # the zygotes and anything new


class Sample:
    """Ticks per process and per thread, with each process's group."""

    def __init__(self, groups):
        self.at = time.monotonic()
        self.proc = {}    # pid -> (group, ticks)
        self.thread = {}  # (pid, tid) -> (group, thread name, ticks)
        for pid, group in groups:
            st = ReadStat(f'/proc/{pid}/stat')
            if not st:
                continue
            self.proc[pid] = (group, st[1])
            try:
                tids = os.listdir(f'/proc/{pid}/task')
            except OSError:
                continue
            for tid in tids:
                t = ReadStat(f'/proc/{pid}/task/{tid}/stat')
                if t:
                    self.thread[(pid, int(tid))] = (group, t[0], t[1])


def Delta(a, b):
    """% of one core per group and per (group, thread name) between two samples."""
    span = b.at - a.at
    groups, threads = {}, {}
    for pid, (group, ticks) in b.proc.items():
        d = ticks - (a.proc[pid][1] if pid in a.proc else 0)
        groups[group] = groups.get(group, 0) + d
    for key, (group, name, ticks) in b.thread.items():
        d = ticks - (a.thread[key][2] if key in a.thread else 0)
        threads[(group, name)] = threads.get((group, name), 0) + d
    pct = lambda t: 100.0 * t / (HZ * span)
    return ({g: pct(t) for g, t in groups.items()},
            {f'{g}/{n}': pct(t) for (g, n), t in threads.items() if t > 0}, span)


def Load():
    with open('/proc/loadavg') as f:
        return float(f.read().split()[0])


def SleepUntil(t):
    d = t - time.monotonic()
    if d > 0:
        time.sleep(d)


class Rig:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix='page_cpu.')
        self.display = f':{random.randint(120, 400)}'
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=f'{self.work}/xdg',
                        HOME=f'{self.work}/home', XDG_CONFIG_HOME=f'{self.work}/home/.config')
        os.makedirs(self.env['XDG_RUNTIME_DIR'], mode=0o700)
        os.makedirs(self.env['HOME'])
        self.procs = []
        sw, sh = args.screen.split('x')
        self.xvfb = self.Start(['Xvfb', self.display, '-screen', '0', f'{sw}x{sh}x24', '-nolisten', 'tcp'])
        self.pulse = self.Start(['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1',
                                 '-L', 'module-null-sink sink_name=null', '-L', 'module-native-protocol-unix'])
        self.port = random.randint(18000, 19999)
        # One server for every page compared (--web old=DIR,new=DIR): their common folder.
        self.served = os.path.commonpath([d for _, d in args.pages]) if len(args.pages) > 1 else args.pages[0][1]
        self.Start([sys.executable, '-m', 'http.server', str(self.port), '--bind', '127.0.0.1',
                    '--directory', self.served])
        time.sleep(2)
        for p in (self.xvfb, self.pulse):
            if p.poll() is not None:
                sys.exit(f'page_cpu: {p.args[0]} did not start')

    def Start(self, argv, **kw):
        p = subprocess.Popen(argv, env=self.env, stdout=kw.pop('stdout', subprocess.DEVNULL),
                             stderr=kw.pop('stderr', subprocess.DEVNULL), start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def Stop(self, p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()

    def Close(self):
        for p in reversed(self.procs):
            self.Stop(p)
        shutil.rmtree(self.work, ignore_errors=True)

    def Shot(self, name):
        if not self.args.shots:
            return
        os.makedirs(self.args.shots, exist_ok=True)
        subprocess.run(['import', '-window', 'root', os.path.join(self.args.shots, name + '.png')],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def Measure(self, side, round_, groupsOf, t0):
        """The samples over each window after t0, with screenshots just before and after."""
        out = []
        for w0, w1 in self.args.windows:
            SleepUntil(t0 + w0 - 0.6)
            self.Shot(f'{side}-{round_}-{w0:g}s')
            SleepUntil(t0 + w0)
            load = Load()
            a = Sample(groupsOf())
            SleepUntil(t0 + w1)
            b = Sample(groupsOf())
            self.Shot(f'{side}-{round_}-{w1:g}s')
            groups, threads, span = Delta(a, b)
            out.append({'side': side, 'round': round_, 'from': w0, 'to': w1, 'span': span, 'load': load,
                        'loadAfter': Load(), 'groups': groups, 'threads': threads})
        return out

    def Common(self):
        return [(self.xvfb.pid, 'X server'), (self.pulse.pid, 'sound server')]

    def RunWindow(self, round_):
        run = os.path.join(self.work, f'window{round_}')
        os.makedirs(run)
        w, h = self.args.size.split('x')
        out = open(os.path.join(run, 'out.txt'), 'w')
        err = open(os.path.join(run, 'err.txt'), 'w')
        demo = self.Start([os.path.realpath(self.args.demo), '--verbose', '--window', f'{w}x{h}'],
                          stdin=subprocess.PIPE, stdout=out, stderr=err, cwd=run)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(os.path.join(run, 'out.txt')) as f:
                if '4 := 240' in f.read():
                    break
            time.sleep(0.01)
        time.sleep(1)  # the window mapped and drawing its DOS screen
        demo.stdin.write(b'2\n')
        demo.stdin.flush()
        t0 = time.monotonic()
        ids = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(demo.pid)],
                             env=self.env, capture_output=True, text=True, timeout=10).stdout.split()
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', ids[0]], env=self.env, capture_output=True,
                                  text=True).stdout if ids else ''
        res = self.Measure('window', round_, lambda: [(demo.pid, 'zendel')] + self.Common(), t0)
        alive = demo.poll() is None
        self.Stop(demo)
        with open(os.path.join(run, 'err.txt')) as f:
            notes = [l.strip() for l in f if 'underrun' in l or 'first picture' in l]
        for r in res:
            r['geometry'] = ' '.join(geometry.split())
            r['notes'] = notes
            r['alive'] = alive
        return res

    def RunPage(self, round_, label, folder):
        w, h = self.args.size.split('x')
        profile = os.path.join(self.work, f'profile{round_}{label}')
        at = os.path.relpath(folder, self.served)
        at = '' if at == '.' else at + '/'
        url = f'http://127.0.0.1:{self.port}/{at}index.html' + (f'?{self.args.query}' if self.args.query else '')
        browser = self.Start([self.args.browser, '--no-sandbox', f'--user-data-dir={profile}', '--no-first-run',
                              '--no-default-browser-check', '--window-position=0,0', f'--window-size={w},{h}',
                              f'--app={url}'])
        time.sleep(self.args.settle)
        subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--class', 'chromium', 'windowactivate',
                        '--sync'], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        # The bar that warns of --no-sandbox (needed as root) takes the viewport's top: closed, so that
        # the page has the window's size; the pointer then leaves the window.
        subprocess.run(['xdotool', 'mousemove', str(int(w) - 30), '28', 'click', '1', 'sleep', '0.5',
                        'mousemove', str(int(self.args.screen.split('x')[0]) - 5), '5'], env=self.env)
        time.sleep(1)
        subprocess.run(['xdotool', 'type', '--delay', '100', '2'], env=self.env)
        subprocess.run(['xdotool', 'key', 'Return'], env=self.env)
        t0 = time.monotonic()

        def Groups():
            return [(p, ChromiumGroup(p)) for p in Descendants(browser.pid)] + self.Common()
        res = self.Measure(f'page{label}', round_, Groups, t0)
        alive = browser.poll() is None
        self.Stop(browser)
        for r in res:
            r['alive'] = alive
        return res


def Summarise(results):
    page = ['renderer', 'gpu', 'audio', 'browser', 'utility', 'other']
    print(f'{"side":10} {"rd":>2} {"window":>7} {"load":>5}  groups (% of one core)')
    for r in results:
        g = r['groups']
        own = g.get('zendel', 0) if r['side'] == 'window' else sum(g.get(k, 0) for k in page)
        r['isPage'] = r['side'] != 'window'
        r['own'], r['x'], r['snd'] = own, g.get('X server', 0), g.get('sound server', 0)
        r['total'] = own + r['x']
        parts = ' '.join(f'{k} {g[k]:.1f}' for k in (page if r['isPage'] else ['zendel']) if k in g)
        print(f'{r["side"]:10} {r["round"]:>2} {r["from"]:>3g}-{r["to"]:<3g} {r["load"]:>5.1f}  {parts} | '
              f'X {r["x"]:.1f} | own+X {r["total"]:.1f} | sound server {r["snd"]:.1f}')
    print('ratio page/window (own + X server; with the sound server in brackets), per round and window:')
    windows = sorted({(r['from'], r['to']) for r in results})
    for side in sorted({r['side'] for r in results if r['isPage']}):
        for w in windows:
            line = []
            for rd in sorted({r['round'] for r in results}):
                a = [r for r in results if r['round'] == rd and (r['from'], r['to']) == w]
                pw = [r for r in a if r['side'] == 'window']
                pp = [r for r in a if r['side'] == side]
                if pw and pp and pw[0]['total'] > 0:
                    line.append(f'{pp[0]["total"] / pw[0]["total"]:.2f}x '
                                f'({(pp[0]["total"] + pp[0]["snd"]) / (pw[0]["total"] + pw[0]["snd"]):.2f}x)')
            print(f'  {side} {w[0]:g}-{w[1]:g} s: ' + ', '.join(line))
    for r in results:
        if r['isPage']:
            top = sorted(r['threads'].items(), key=lambda kv: -kv[1])[:8]
            print(f'  {r["side"]} {r["round"]} {r["from"]:g}-{r["to"]:g} s threads: ' +
                  ', '.join(f'{k} {v:.1f}' for k, v in top))
        elif r['round'] == 1 and r['from'] == windows[0][0]:
            print(f'  window: {r.get("geometry", "")}; {"; ".join(r.get("notes", []))}')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--rounds', type=int, default=2)
    ap.add_argument('--windows', default='25-35,59-69')
    ap.add_argument('--size', default='960x720')
    ap.add_argument('--screen', default='1280x800')
    ap.add_argument('--only', choices=['window', 'page'])
    ap.add_argument('--shots')
    ap.add_argument('--web', default='build/web')
    ap.add_argument('--demo', default='build/release/zendel')
    ap.add_argument('--query', default='stats')
    ap.add_argument('--browser', default='chromium')
    ap.add_argument('--settle', type=float, default=8, help='seconds from the browser start to the answer')
    ap.add_argument('--json')
    args = ap.parse_args()
    args.windows = [tuple(float(x) for x in w.split('-')) for w in args.windows.split(',')]
    args.pages = []
    for item in args.web.split(','):
        label, _, folder = item.rpartition('=')
        args.pages.append((f':{label}' if label else '', os.path.realpath(folder)))
    for tool in ('Xvfb', 'pulseaudio', 'xdotool', args.browser) + (('import',) if args.shots else ()):
        if not shutil.which(tool):
            sys.exit(f'page_cpu: {tool} is missing')
    rig = Rig(args)
    results = []
    try:
        for rd in range(1, args.rounds + 1):
            if args.only != 'page':
                results += rig.RunWindow(rd)
            if args.only != 'window':
                for label, folder in args.pages:
                    results += rig.RunPage(rd, label, folder)
    finally:
        rig.Close()
    Summarise(results)
    if args.json:
        with open(args.json, 'w') as f:
            json.dump(results, f, indent=1)
    if any(not r['alive'] for r in results):
        sys.exit('page_cpu: a run ended before its last measuring window')


if __name__ == '__main__':
    main()
