#!/usr/bin/python3
"""Plays audio through the standalone program over JACK, as a Linux musician's set-up does:
starts a dummy JACK server of its own, starts the program with JACK chosen in its settings (in
a home folder of its own), expects its four ports, feeds it clicks from jack_metro, records its
outputs with jack_rec, closes its window and stops the server. The output must be near silent
before the clicks arrive and clearly audible, and finite, while they do.
Usage: standalone_jack_check.py PROGRAM"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import standalone_check  # noqa: E402  (the X11 helpers)

CLIENT = "Torvane Demo"
PORTS = ["%s:%s" % (CLIENT, p) for p in ("in_1", "in_2", "out_1", "out_2")]
RATE = 48000


def fail(message):
    sys.exit("FAIL: " + message)


def wait_for(condition, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.2)
    fail("no %s within %d s" % (what, seconds))


class Session:
    """Every process it starts, stopped in reverse order whatever happens."""

    def __init__(self, env):
        self.env = env
        self.processes = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def run(self, args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)

    def ports(self):
        result = self.run(["jack_lsp"])
        return result.stdout.splitlines() if result.returncode == 0 else []

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def settings_choosing_jack():
    # What the program saves once its user has picked JACK and unmuted the input.
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
            '  <VALUE name="audioSetup">\n'
            '    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>\n'
            '  </VALUE>\n'
            '  <VALUE name="shouldMuteInput" val="0"/>\n'
            '</PROPERTIES>\n')


def record(session, folder, name, seconds):
    path = os.path.join(folder, name)
    result = subprocess.run(["jack_rec", "-f", path, "-d", str(seconds), PORTS[2], PORTS[3]],
                            env=session.env, capture_output=True, text=True, timeout=seconds + 30)
    if result.returncode != 0 or not os.path.exists(path):
        fail("jack_rec failed (%d): %s" % (result.returncode, result.stdout + result.stderr))
    audio, rate = soundfile.read(path, dtype="float64", always_2d=True)
    if rate != RATE or audio.shape[1] != 2 or len(audio) < rate * seconds // 2:
        fail("%s: %d frames of %d channels at %d Hz" % (name, len(audio), audio.shape[1], rate))
    return audio


def level_db(audio):
    return 20 * np.log10(max(np.sqrt(np.mean(audio ** 2)), 1e-12))


def main():
    program = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="torvane-jack-")
    env = dict(os.environ)
    env.update(HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, ".config"),
               JACK_DEFAULT_SERVER="torvane-test-%d" % os.getpid(),  # never anybody else's server
               JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1")
    os.makedirs(os.path.join(folder, ".config"))
    settings = os.path.join(folder, ".config", CLIENT + ".settings")
    with open(settings, "w") as f:
        f.write(settings_choosing_jack())

    session = Session(env)
    try:
        server = session.start(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "256"])
        wait_for(lambda: any(p.startswith("system:playback") for p in session.ports()) or server.poll() is not None,
                 20, "dummy JACK server")
        if server.poll() is not None:
            fail("jackd ended: " + server.stdout.read().decode(errors="replace"))

        display = standalone_check.open_display()
        standalone = session.start([program])
        wait_for(lambda: standalone_check.windows_named(display, standalone_check.TITLE) or standalone.poll() is not None,
                 30, "window")
        wait_for(lambda: all(p in session.ports() for p in PORTS) or standalone.poll() is not None,
                 20, "ports %s" % PORTS)
        if standalone.poll() is not None:
            fail("the program ended with code %s" % standalone.returncode)
        print("registered:", ", ".join(PORTS))

        quiet = record(session, folder, "quiet.wav", 1)

        session.start(["jack_metro", "-n", "metro", "-b", "240", "-A", "0.5", "-f", "220", "-D", "60"])
        wait_for(lambda: "metro:240_bpm" in session.ports(), 20, "metro port")
        for port in PORTS[:2]:
            connected = session.run(["jack_connect", "metro:240_bpm", port])
            if connected.returncode != 0:
                fail("jack_connect metro -> %s: %s" % (port, connected.stderr))
        clicks = record(session, folder, "clicks.wav", 2)

        if not np.all(np.isfinite(clicks)):
            fail("non-finite samples in the output")
        print("output without input %.1f dBFS RMS, with clicks %.1f dBFS RMS (peak %.1f dBFS)"
              % (level_db(quiet), level_db(clicks), 20 * np.log10(max(np.max(np.abs(clicks)), 1e-12))))
        if level_db(quiet) > -60:
            fail("the output is not quiet before any input")
        if level_db(clicks) < -40:
            fail("the clicks did not come through")

        windows = standalone_check.windows_named(display, standalone_check.TITLE)
        standalone_check.request_close(display, windows[0])
        try:
            code = standalone.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("the program did not quit within 20 s of the close request")
        if code != 0:
            fail("the program quit with code %d:\n%s" % (code, standalone.stdout.read().decode(errors="replace")))
        wait_for(lambda: not any(p.startswith(CLIENT + ":") for p in session.ports()), 10, "release of its ports")
        with open(settings) as f:
            if 'deviceType="JACK"' not in f.read():
                fail("the program did not keep JACK as its device type")
        print("closed, exit code 0, ports released, JACK kept in its settings")
    finally:
        session.stop_all()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
