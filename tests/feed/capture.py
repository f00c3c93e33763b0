#!/usr/bin/env python3
"""Fly an ILS approach in FlightGear and record the panel feed it sends.

This is the script that made tests/feed/approach.capture.  It

  1. copies panels/flightgear/gaugepanel-{out,in}.xml into FlightGear's
     Protocol folder,
  2. starts Xvfb and fgfs (the default aircraft, the c172p) a few miles
     out on a base leg for the ILS of runway 28R at KSFO, with NAV1 on
     the localizer, NAV2 on the SFO VOR and the ADF on the REIGA NDB,
  3. flies the aircraft with a small autopilot of its own (base leg, left
     turn onto the localizer, level until the glideslope needle has come
     down through the centre, then down the glideslope), which reads the
     aircraft and sets its controls through two helper generic protocols
     that the script writes into the Protocol folder too, while it
     changes a few things at fixed times through the property server and
     the panel's input protocol (panel lights, NAV2 course, alternator,
     avionics master), and
  4. writes every datagram of the out feed as `MILLISECONDS<TAB>LINE`,
     the time being the arrival time since the first datagram recorded,
     below a `#` header that says all of the above.

Run it from the repository's root, as root (it writes into FG_ROOT):

    apt-get install -y --no-install-recommends flightgear xvfb libgl1-mesa-dri
    python3 tests/feed/capture.py                  # about 2.5 minutes
    python3 tests/feed/capture.py --out /tmp/x.capture --duration 60

With --no-launch it uses an fgfs that is already running with the same
options as fgfs_command() below (feed out on UDP 5500, courses in on
5501, telnet 5401, autopilot state out on 5510 and controls in on 5511)
and only flies and records.  The aircraft's own log goes to
/tmp/capture-fgfs.log, the autopilot's to /tmp/capture-autopilot.log.
"""

import argparse
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PROTOCOL_FILES = ["gaugepanel-out.xml", "gaugepanel-in.xml"]

OUT_PORT = 5500     # FlightGear -> panel: the feed recorded here
IN_PORT = 5501      # panel -> FlightGear: the two OBS courses
PROPS_PORT = 5401   # FlightGear's telnet property server

# The approach: ILS 28R at KSFO (IGWQ, 111.70 MHz, localizer course
# 297.903 true), from nav.dat of FlightGear's data.
GS_ANTENNA = (37.61395600, -122.36111400)
LOC_COURSE_TRUE = 297.903
START_DIST_NM = 6.0      # along the extended centreline from the GS antenna
START_LEFT_NM = 1.0      # to the left of the inbound course (south-west)
START_ALT_FT = 1600      # below the glideslope there: the GS needle is up
START_KT = 90
NAV1 = "286:111.70"      # the localizer; OBS at the course, 286 magnetic
NAV2 = "286:115.80"      # SFO VOR-DME, on the airport ahead
ADF1 = "374"             # REIGA NDB (LV), about 30 NM east
# Fixed start date (noon local) so that the magnetic variation and the
# sun are the same on every run.
START_DATE = "2026:06:15:20:00:00"

# The moments at which this script changes something, in seconds from
# the first datagram recorded, each with what it does: ("set", property,
# value) through the property server, or ("obs", line) sent to
# FlightGear's input port as the panel would.  Each goes into the header
# with the time it was made.
EVENTS = [
    (30.0, "panel lights on: /controls/lighting/instruments-norm = 0.8 "
           "(and panel-norm = 0.8)",
     [("set", "/controls/lighting/instruments-norm", "0.8"),
      ("set", "/controls/lighting/panel-norm", "0.8")]),
    (50.0, "input protocol line '286.00,106.00' to UDP 5501: NAV2 OBS 106 "
           "(the VOR is ahead: FROM)",
     [("obs", b"286.00,106.00\n")]),
    (65.0, "input protocol line '286.00,286.00' to UDP 5501: NAV2 OBS back "
           "to 286 (TO)",
     [("obs", b"286.00,286.00\n")]),
    (75.0, "alternator off: /controls/switches/master-alt = false (the "
           "battery carries the load, the ammeter goes negative)",
     [("set", "/controls/switches/master-alt", "false")]),
    (90.0, "alternator on again: /controls/switches/master-alt = true",
     [("set", "/controls/switches/master-alt", "true")]),
    (112.0, "avionics master off: /controls/switches/master-avionics = "
            "false (radios unpowered: flags off, needles parked)",
     [("set", "/controls/switches/master-avionics", "false")]),
    (118.0, "avionics master on again: /controls/switches/master-avionics "
            "= true",
     [("set", "/controls/switches/master-avionics", "true")]),
]


def start_position():
    """Latitude, longitude and true heading of the start on the base leg."""
    lat0, lon0 = GS_ANTENNA
    out = math.radians(LOC_COURSE_TRUE + 180.0)       # outbound, 117.9
    left = math.radians(LOC_COURSE_TRUE - 90.0)       # left of inbound, 207.9
    north = START_DIST_NM * math.cos(out) + START_LEFT_NM * math.cos(left)
    east = START_DIST_NM * math.sin(out) + START_LEFT_NM * math.sin(left)
    lat = lat0 + north / 60.0
    lon = lon0 + east / (60.0 * math.cos(math.radians(lat0)))
    heading = (LOC_COURSE_TRUE + 90.0) % 360.0        # 027.9: towards the course
    return lat, lon, heading


def fgfs_command(fgfs="fgfs"):
    lat, lon, heading = start_position()
    return [
        fgfs,
        "--geometry=64x64", "--disable-sound", "--max-fps=60",
        # Software rendering of the scene costs seconds a frame; the feed
        # needs none of it, so nothing is drawn but the sky.
        "--prop:/sim/rendering/draw-mask/terrain=false",
        "--prop:/sim/rendering/draw-mask/models=false",
        "--prop:/sim/rendering/draw-mask/aircraft=false",
        "--prop:/sim/rendering/draw-mask/clouds=false",
        "--prop:/sim/rendering/shaders/quality-level=0",
        "--disable-clouds", "--disable-clouds3d", "--fog-fastest",
        "--disable-random-objects", "--disable-random-vegetation",
        "--disable-random-buildings",
        "--disable-ai-traffic", "--disable-real-weather-fetch",
        "--disable-terrasync",
        "--start-date-gmt=" + START_DATE,
        "--lat=%.6f" % lat, "--lon=%.6f" % lon,
        "--heading=%.1f" % heading,
        "--in-air", "--altitude=%d" % START_ALT_FT, "--vc=%d" % START_KT,
        "--nav1=" + NAV1, "--nav2=" + NAV2, "--adf1=" + ADF1,
        # The c172p's KR87 starts in ANT mode, where the needle stays put.
        "--prop:/instrumentation/adf[0]/adf-btn=true",
        "--telnet=%d" % PROPS_PORT,
        "--generic=socket,out,10,127.0.0.1,%d,udp,gaugepanel-out" % OUT_PORT,
        "--generic=socket,in,10,127.0.0.1,%d,udp,gaugepanel-in" % IN_PORT,
        "--generic=socket,out,20,127.0.0.1,%d,udp,capture-pilot-state"
        % PILOT_STATE_PORT,
        "--generic=socket,in,20,127.0.0.1,%d,udp,capture-pilot-controls"
        % PILOT_CONTROLS_PORT,
    ]


class Props:
    """Client of FlightGear's telnet property server (prompt mode)."""

    def __init__(self, port=PROPS_PORT, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=10)
        self.buf = b""

    def _answer(self):
        while b"> " not in self.buf:
            more = self.sock.recv(65536)
            if not more:
                raise EOFError("property server closed")
            self.buf += more
        # The answer ends with the prompt "/> ".
        end = self.buf.index(b"> ") + 2
        text, self.buf = self.buf[:end], self.buf[end:]
        return text.decode(errors="replace")

    def get_many(self, paths):
        """Values of several properties, asked for in one round trip."""
        self.sock.sendall("".join("get %s\r\n" % p for p in paths).encode())
        values = []
        for _ in paths:
            text = self._answer()
            values.append(text.split("'")[1] if "'" in text else "")
        return values

    def get(self, path):
        return self.get_many([path])[0]

    def set_many(self, pairs):
        self.sock.sendall("".join("set %s %s\r\n" % (p, v)
                                  for p, v in pairs).encode())
        for _ in pairs:
            self._answer()

    def set(self, path, value):
        self.set_many([(path, value)])


def clamp(x, lo, hi):
    return lo if x < lo else hi if x > hi else x


def wrap180(a):
    return (a + 180.0) % 360.0 - 180.0


# The script's autopilot reads the aircraft's state and sets its controls
# through two generic protocols of its own (written into FG_ROOT/Protocol
# at the start), twenty times a second: the property server answers one
# command a frame, too slow to fly with.
PILOT_STATE_PORT = 5510
PILOT_CONTROLS_PORT = 5511
PILOT_STATE = [
    ("/orientation/roll-deg", "float", "%.3f"),
    ("/orientation/pitch-deg", "float", "%.3f"),
    ("/orientation/roll-rate-degps", "float", "%.3f"),
    ("/orientation/pitch-rate-degps", "float", "%.3f"),
    ("/orientation/heading-magnetic-deg", "float", "%.3f"),
    ("/velocities/vertical-speed-fps", "float", "%.3f"),
    ("/position/altitude-ft", "float", "%.2f"),
    ("/velocities/airspeed-kt", "float", "%.2f"),
    ("/instrumentation/nav[0]/in-range", "bool", "%d"),
    ("/instrumentation/nav[0]/crosstrack-error-m", "float", "%.1f"),
    ("/instrumentation/nav[0]/gs-in-range", "bool", "%d"),
    ("/instrumentation/nav[0]/gs-needle-deflection-norm", "float", "%.4f"),
]
PILOT_CONTROLS = [
    ("/controls/flight/aileron", "float"),
    ("/controls/flight/elevator", "float"),
    ("/controls/engines/current-engine/throttle", "float"),
]


def pilot_protocols():
    """The text of the two helper protocol files, by file name."""
    def chunks(fields):
        out = []
        for field in fields:
            out.append("      <chunk><node>%s</node><type>%s</type>%s"
                       "</chunk>" % (field[0], field[1],
                                     "<format>%s</format>" % field[2]
                                     if len(field) > 2 else ""))
        return "\n".join(out)
    frame = ('<?xml version="1.0"?>\n<PropertyList>\n  <generic>\n'
             '    <%s>\n      <line_separator>newline</line_separator>\n'
             '      <var_separator>,</var_separator>\n%s\n    </%s>\n'
             '  </generic>\n</PropertyList>\n')
    return {
        "capture-pilot-state.xml": frame % ("output", chunks(PILOT_STATE),
                                            "output"),
        "capture-pilot-controls.xml": frame % ("input",
                                               chunks(PILOT_CONTROLS),
                                               "input"),
    }


class Autopilot:
    """Flies the intercept and the approach with aileron, elevator and
    throttle: the lateral target is the localizer course plus an intercept
    angle growing with the cross-track error (90 degrees beyond 900 m, so
    the base leg and the turn onto final come out of one rule); the
    vertical target is level flight until the glideslope needle comes
    down to the centre, then the glideslope; the speed is 90 kt."""

    def __init__(self, course_mag):
        self.course = course_mag
        self.target_heading = (course_mag + 90.0) % 360.0
        self.gs_captured = False
        self.elevator_i = 0.0
        self.pitch_i = 2.0
        self.throttle_i = 0.7
        self.last = None
        self.log = []
        self.state = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.state.bind(("127.0.0.1", PILOT_STATE_PORT))
        self.state.settimeout(1.0)
        self.controls = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def step(self):
        """Waits for the next state line and answers it with controls."""
        data = self.state.recv(4096)
        self.state.setblocking(False)
        try:                     # only the newest line counts
            while True:
                data = self.state.recv(4096)
        except BlockingIOError:
            pass
        self.state.settimeout(1.0)
        v = data.decode().strip().split(",")
        now = time.monotonic()
        dt = 0.05 if self.last is None else clamp(now - self.last, 0.02, 0.5)
        self.last = now
        roll, pitch, p, q, hdg, vs_fps, alt, ias = (float(x) for x in v[:8])
        loc_ok = v[8] == "1"
        xtrack = float(v[9])
        gs_ok = v[10] == "1"
        gs = float(v[11])

        # Lateral: heading from the localizer while it is received.
        if loc_ok:
            self.target_heading = (self.course
                                   + clamp(0.1 * xtrack, -90.0, 90.0)) % 360.0
        bank = clamp(1.2 * wrap180(self.target_heading - hdg), -22.0, 22.0)
        aileron = clamp(0.03 * (bank - roll) - 0.01 * p, -0.5, 0.5)

        # Vertical: level, then down the glideslope.
        # The descent starts late, with the needle a third of the way
        # down, so that the capture shows it below the centre as well.
        if gs_ok and not self.gs_captured and gs < -0.3:
            self.gs_captured = True
        vs = vs_fps * 60.0
        if self.gs_captured:
            target_vs = (clamp(-480.0 + 1500.0 * gs, -1000.0, 300.0)
                         if gs_ok else -480.0)
        else:
            target_vs = clamp(4.0 * (START_ALT_FT - alt), -500.0, 500.0)
        self.pitch_i = clamp(self.pitch_i + 0.0008 * (target_vs - vs) * dt,
                             -6.0, 10.0)
        target_pitch = clamp(self.pitch_i + 0.004 * (target_vs - vs),
                             -8.0, 12.0)
        pitch_err = target_pitch - pitch
        self.elevator_i = clamp(self.elevator_i - 0.02 * pitch_err * dt,
                                -0.5, 0.5)
        elevator = clamp(self.elevator_i - 0.06 * pitch_err + 0.02 * q,
                         -0.8, 0.8)

        # Speed: 90 kt with the throttle.
        self.throttle_i = clamp(self.throttle_i + 0.01 * (90.0 - ias) * dt,
                                0.2, 1.0)
        throttle = clamp(self.throttle_i + 0.03 * (90.0 - ias), 0.0, 1.0)

        self.controls.sendto(b"%.4f,%.4f,%.3f\n" % (aileron, elevator,
                                                     throttle),
                             ("127.0.0.1", PILOT_CONTROLS_PORT))
        self.log.append((now, hdg, roll, pitch, alt, vs, ias, xtrack, gs,
                         self.gs_captured, aileron, elevator, throttle))


class Recorder(threading.Thread):
    """Receives the out feed and keeps every datagram with its arrival."""

    def __init__(self, port=OUT_PORT):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.5)
        self.recording = False
        self.lines = []        # (monotonic arrival, text)
        self.seen = 0
        self.stop = False

    def run(self):
        while not self.stop:
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            t = time.monotonic()
            self.seen += 1
            if self.recording:
                self.lines.append((t, data.decode(errors="replace")
                                   .rstrip("\r\n")))


def install_protocol_files(fg_root):
    target = os.path.join(fg_root, "Protocol")
    for name in PROTOCOL_FILES:
        shutil.copy(os.path.join(REPO, "panels", "flightgear", name),
                    os.path.join(target, name))
    for name, text in pilot_protocols().items():
        with open(os.path.join(target, name), "w") as f:
            f.write(text)


def free_display():
    for n in range(99, 80, -1):
        if not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n
    raise RuntimeError("no free X display number")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default=os.path.join(HERE, "approach.capture"))
    ap.add_argument("--duration", type=float, default=130.0,
                    help="seconds recorded (default 130)")
    ap.add_argument("--settle", type=float, default=8.0,
                    help="seconds flown before recording starts")
    ap.add_argument("--fg-root", default="/usr/share/games/flightgear")
    ap.add_argument("--fgfs", default=shutil.which("fgfs")
                    or "/usr/games/fgfs")
    ap.add_argument("--no-launch", action="store_true",
                    help="use an fgfs that is already running")
    args = ap.parse_args()

    procs = []

    def cleanup(*_):
        for proc in reversed(procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for proc in reversed(procs):
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)

    signal.signal(signal.SIGTERM, lambda *a: sys.exit(1))

    recorder = Recorder()
    recorder.start()
    command = fgfs_command(args.fgfs)
    try:
        if not args.no_launch:
            install_protocol_files(args.fg_root)
            display = free_display()
            procs.append(subprocess.Popen(
                ["Xvfb", display, "-screen", "0", "320x240x24"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True))
            time.sleep(2)
            env = dict(os.environ, DISPLAY=display)
            log = open("/tmp/capture-fgfs.log", "w")
            print("starting:", " ".join(command), flush=True)
            procs.append(subprocess.Popen(
                ["dbus-run-session", "--"] + command, env=env,
                stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True))

        deadline = time.monotonic() + 300
        while recorder.seen == 0:
            if time.monotonic() > deadline:
                raise SystemExit("FlightGear sent nothing within 300 s")
            if procs and procs[-1].poll() is not None:
                raise SystemExit("fgfs stopped; see /tmp/capture-fgfs.log")
            time.sleep(0.5)
        print("feed running after %.0f s" % (time.monotonic()
                                             - (deadline - 300)), flush=True)
        props = Props()
        course_mag = float(NAV1.split(":")[0])
        magvar = float(props.get("/environment/magnetic-variation-deg"))
        pilot = Autopilot(course_mag)
        inport = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

        props.set_many([("/instrumentation/adf[0]/adf-btn", "true"),
                        ("/controls/lighting/instruments-norm", "0"),
                        ("/controls/lighting/panel-norm", "0")])
        # The c172p's own start-up sets full flaps after 5 s; fly clean.
        t_settle = time.monotonic() + args.settle
        while time.monotonic() < t_settle:
            pilot.step()
        props.set("/controls/flight/flaps", "0")
        for _ in range(20):
            pilot.step()

        recorder.recording = True
        while not recorder.lines:
            pilot.step()
        t0 = recorder.lines[0][0]
        pending = list(EVENTS)
        done = []
        while time.monotonic() - t0 < args.duration:
            pilot.step()
            t = time.monotonic() - t0
            if pending and t >= pending[0][0]:
                at, what, actions = pending.pop(0)
                sent = time.monotonic() - t0
                for action in actions:
                    if action[0] == "set":
                        props.set(action[1], action[2])
                    else:
                        inport.sendto(action[1], ("127.0.0.1", IN_PORT))
                done.append((sent, what))
                print("%6.1f s: %s" % (done[-1][0], what), flush=True)
        recorder.recording = False
        lines = list(recorder.lines)
    finally:
        recorder.stop = True
        cleanup()

    lat, lon, heading = start_position()
    header = [
        "# A real FlightGear feed (FlightGear 2020.3 from Debian, default",
        "# aircraft c172p), recorded by tests/feed/capture.py: one datagram",
        "# of the gaugepanel-out generic protocol a line, as",
        "# MILLISECONDS<TAB>LINE, the time being the arrival since the first",
        "# datagram here.",
        "#",
        "# Flown: ILS 28R at KSFO.  Start in the air %.1f NM out on the" %
        START_DIST_NM,
        "# extended centreline and %.1f NM to its left (south-west), heading"
        % START_LEFT_NM,
        "# %03.0f true (%03.0f magnetic, a base leg), %d ft, %d kt; a left"
        % (heading, (heading - magvar) % 360, START_ALT_FT, START_KT),
        "# turn of about 90 degrees onto the localizer (286 magnetic), level",
        "# at %d ft below the glideslope until its needle has come down" %
        START_ALT_FT,
        "# through the centre to a third of its travel below, then down",
        "# the glideslope back to the centre.  Magnetic variation %.1f E." %
        magvar,
        "# The aircraft is flown by the script's own autopilot (aileron,",
        "# elevator, throttle twenty times a second, through two helper",
        "# generic protocols of the script, capture-pilot-state and",
        "# capture-pilot-controls).",
        "# NAV1 111.70 IGWQ (ILS 28R, with glideslope), OBS 286;",
        "# NAV2 115.80 SFO VOR-DME, OBS 286; ADF 374 kHz REIGA NDB (LV),",
        "# ADF mode; avionics powered unless said below.",
        "#",
        "# Fields: nav1 OBS, nav1 course needle (+ = right), nav1 GS needle",
        "# (norm, + = up), nav1 TO, nav1 FROM, nav1 in range, nav1 GS in",
        "# range, nav2 OBS, nav2 course needle, nav2 TO, nav2 FROM, nav2 in",
        "# range, nav2 radial (from the station), ADF relative bearing,",
        "# magnetic heading, ammeter amps, avionics volts (NAV1 supply),",
        "# panel lights (instruments-norm).",
        "#",
        "# Changes during the capture (when the script sent them, from the",
        "# first line; the feed shows each within about 0.2 s, the radios'",
        "# flags about 1 s after the avionics come back on):",
    ]
    header += ["#   %6.0f ms: %s" % (at * 1000, what) for at, what in done]
    header += [
        "#",
        "# fgfs command (run under Xvfb and dbus-run-session):",
        "#   " + " ".join(command),
        "#",
        "# %d lines, %.1f s." % (len(lines),
                                 (lines[-1][0] - lines[0][0]) if lines else 0),
    ]
    t0 = lines[0][0]
    with open(args.out, "w") as f:
        f.write("\n".join(header) + "\n")
        for t, text in lines:
            f.write("%d\t%s\n" % (round((t - t0) * 1000), text))
    print("wrote %s: %d lines" % (args.out, len(lines)))
    with open("/tmp/capture-autopilot.log", "w") as f:
        for row in pilot.log:
            f.write(" ".join("%.2f" % x if isinstance(x, float) else str(x)
                             for x in row) + "\n")


if __name__ == "__main__":
    main()
