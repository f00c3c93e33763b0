#!/usr/bin/env bash
# End-to-end run of the panel against a real FlightGear, by hand (it
# installs about 1.3 GB from Debian the first time and takes a few
# minutes, so it is not part of the test command).
#
#   sudo bash tests/feed/flightgear_e2e.sh            # from the repo root
#   HOLD=1 sudo bash tests/feed/flightgear_e2e.sh     # keep flying until ^C
#
# It installs FlightGear and Xvfb from Debian (once), copies the panel's
# two generic protocol files into FlightGear's Protocol folder, starts
# Xvfb and fgfs (the default c172p in the air on final for ILS 28R at
# KSFO, NAV1 on the localizer, NAV2 on the SFO VOR, ADF on the REIGA
# NDB) with
#   - the feed out:    generic gaugepanel-out, 10 Hz, to UDP 127.0.0.1:5500
#   - the courses in:  generic gaugepanel-in, 10 Hz, from UDP 5501
#   - a property server: telnet on TCP 5401
# waits until FlightGear sends feed lines, then starts and checks the
# panel (start_panel and check_panel below).  Everything it started is
# stopped when it exits, however it exits.
#
# Settings (environment): FG_ROOT (default /usr/share/games/flightgear),
# FG_TIMEOUT (seconds to wait for the first feed line, default 300),
# HOLD (1: keep running until interrupted), GAUGEHOST (the panel host
# binary, default dist/bin/gaugehost, as ./build.sh leaves it).
set -euo pipefail

cd "$(dirname "$0")/../.."
REPO=$(pwd)
FG_ROOT=${FG_ROOT:-/usr/share/games/flightgear}
FG_TIMEOUT=${FG_TIMEOUT:-300}
HOLD=${HOLD:-0}
GAUGEHOST=${GAUGEHOST:-$REPO/dist/bin/gaugehost}
OUT_PORT=5500
IN_PORT=5501
PROPS_PORT=5401
WORK=$(mktemp -d /tmp/flightgear_e2e.XXXXXX)
export PATH=$PATH:/usr/games

PIDS=()        # process groups started here, stopped on exit

log() { printf '[e2e %s] %s\n' "$(date +%T)" "$*"; }

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    local i
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        kill -TERM -- "-${PIDS[i]}" 2>/dev/null || true
    done
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 -- "-${PIDS[i]}" 2>/dev/null || break
            sleep 0.5
        done
        kill -KILL -- "-${PIDS[i]}" 2>/dev/null || true
    done
    log "stopped; logs in $WORK"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts "$@" in a process group of its own and records it for cleanup.
start_group() {
    local out=$1
    shift
    setsid "$@" >"$out" 2>&1 &
    PIDS+=("$!")
}

install_flightgear() {
    if dpkg -s flightgear xvfb libgl1-mesa-dri dbus python3 >/dev/null 2>&1; then
        log "FlightGear and Xvfb already installed"
        return
    fi
    log "installing FlightGear and Xvfb from Debian (about 1.3 GB)"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        flightgear xvfb libgl1-mesa-dri dbus python3
}

install_protocols() {
    install -m 644 panels/flightgear/gaugepanel-out.xml \
        panels/flightgear/gaugepanel-in.xml "$FG_ROOT/Protocol/"
    log "protocol files copied into $FG_ROOT/Protocol"
}

start_xvfb() {
    local n
    for n in $(seq 99 -1 80); do
        [ -e "/tmp/.X$n-lock" ] || break
    done
    export DISPLAY=:$n
    start_group "$WORK/xvfb.log" Xvfb "$DISPLAY" -screen 0 320x240x24
    sleep 2
    log "Xvfb on $DISPLAY"
}

start_flightgear() {
    # Nothing of the scene is drawn: under software rendering it costs
    # seconds a frame, and the feed needs none of it.
    FGFS_ARGS=(
        --geometry=64x64 --disable-sound --max-fps=60
        --prop:/sim/rendering/draw-mask/terrain=false
        --prop:/sim/rendering/draw-mask/models=false
        --prop:/sim/rendering/draw-mask/aircraft=false
        --prop:/sim/rendering/draw-mask/clouds=false
        --prop:/sim/rendering/shaders/quality-level=0
        --disable-clouds --disable-clouds3d --fog-fastest
        --disable-random-objects --disable-random-vegetation
        --disable-random-buildings --disable-ai-traffic
        --disable-real-weather-fetch --disable-terrasync
        --start-date-gmt=2026:06:15:20:00:00
        --airport=KSFO --runway=28R --offset-distance=6
        --in-air --altitude=1900 --vc=90
        --nav1=286:111.70 --nav2=286:115.80 --adf1=374
        --prop:/instrumentation/adf[0]/adf-btn=true
        --telnet=$PROPS_PORT
        --generic=socket,out,10,127.0.0.1,$OUT_PORT,udp,gaugepanel-out
        --generic=socket,in,10,127.0.0.1,$IN_PORT,udp,gaugepanel-in
    )
    log "starting fgfs ${FGFS_ARGS[*]}"
    # Without a D-Bus session fgfs aborts at start.
    start_group "$WORK/fgfs.log" dbus-run-session -- fgfs "${FGFS_ARGS[@]}"
    FGFS_GROUP=${PIDS[-1]}
}

# Listens on the feed port until a line with all eighteen fields and the
# avionics powered comes (the first lines, before the aircraft's
# electrical system runs, have every radio off), or the time runs out.
# The port is free again when it returns.
wait_for_feed() {
    log "waiting up to ${FG_TIMEOUT}s for FlightGear's feed on UDP $OUT_PORT"
    python3 - "$OUT_PORT" "$FG_TIMEOUT" "$FGFS_GROUP" <<'EOF'
import os, socket, sys, time
port, timeout, group = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", port))
s.settimeout(1.0)
start = time.monotonic()
first = None
while time.monotonic() - start < timeout:
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        sys.exit("fgfs stopped before sending anything")
    try:
        line = s.recv(65536).decode().strip()
    except socket.timeout:
        continue
    fields = line.split(",")
    if len(fields) != 18:
        continue
    if first is None:
        first = time.monotonic() - start
        print("first feed line after %.0f s: %s" % (first, line))
    if float(fields[16]) > 20:
        print("avionics powered after %.0f s: %s" % (time.monotonic() - start, line))
        sys.exit(0)
sys.exit("no feed line within %.0f s" % timeout)
EOF
}

# Reads properties through the telnet property server: props_get PATH...
props_get() {
    python3 - "$PROPS_PORT" "$@" <<'EOF'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
buf = b""
for path in sys.argv[2:]:
    s.sendall(b"get " + path.encode() + b"\r\n")
    while b"> " not in buf:
        more = s.recv(65536)
        if not more:
            sys.exit("property server closed")
        buf += more
    answer, buf = buf.split(b"> ", 1)
    text = answer.decode(errors="replace")
    print(path, text.split("'")[1] if "'" in text else "?")
EOF
}

# ---------------------------------------------------------------------
# The panel: `gaugehost serve panels/flightgear.toml` reads the feed on
# UDP 5500 and sends the OBS courses back to UDP 5501; its interface is on
# a free port, which it prints.
# ---------------------------------------------------------------------
start_panel() {
    if [ ! -x "$GAUGEHOST" ]; then
        log "building dist/ (./build.sh)"
        ./build.sh >"$WORK/build.log" 2>&1 || { tail -20 "$WORK/build.log"; exit 1; }
    fi
    log "starting the panel: $GAUGEHOST serve panels/flightgear.toml --port 0"
    start_group "$WORK/panel.log" "$GAUGEHOST" serve panels/flightgear.toml --port 0
    local _
    PANEL_URL=
    for _ in $(seq 100); do
        PANEL_URL=$(grep -o 'http://[0-9.:]*/' "$WORK/panel.log" || true)
        [ -n "$PANEL_URL" ] && break
        sleep 0.1
    done
    [ -n "$PANEL_URL" ] || { cat "$WORK/panel.log"; exit 1; }
    log "the panel is at $PANEL_URL"
}

# The gauges follow the flight (the feed live, the panel's heading, course
# and power as FlightGear has them), and the KI 204's OBS knob clicked on
# the panel turns FlightGear's NAV1 OBS, which the feed's next lines do not
# put back.
check_panel() {
    python3 - "$PANEL_URL" "$PROPS_PORT" <<'EOF'
import json, socket, sys, time, urllib.request
url, props_port = sys.argv[1], int(sys.argv[2])

def api(path, method="POST"):
    request = urllib.request.Request(url + path, method=method, headers={"X-Gaugehost": "1"})
    with urllib.request.urlopen(request, timeout=10) as r:
        return json.load(r)

props = socket.create_connection(("127.0.0.1", props_port), timeout=10)
pending = b""
def prop(path):
    global pending
    props.sendall(b"get " + path.encode() + b"\r\n")
    while b"> " not in pending:
        pending += props.recv(65536)
    answer, pending = pending.split(b"> ", 1)
    return float(answer.decode(errors="replace").split("'")[1])

def variable(state, id):
    return next(v["value"] for v in state["variables"] if v["id"] == id)

failures = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)

deadline = time.time() + 30
while True:
    state = api("api/tick?gauge=ki204")
    feed = state["feed"]
    if (feed["lines"] > 20 and not feed["lost"]) or time.time() > deadline:
        break
    time.sleep(0.2)
check(not feed["lost"] and feed["lines"] > 20,
      "the feed is live: %d lines, %.0f a second" % (feed["lines"], feed["linesPerSecond"]))
check(feed["refused"] == 0, "no line refused (%d; last: %s)" % (feed["refused"], feed["lastRefusal"]))

for _ in range(3):
    heading = prop("/orientation/heading-magnetic-deg")
    state = api("api/tick?gauge=ki204")
    shown = variable(state, 81)
    check(abs((shown - heading + 180) % 360 - 180) < 3,
          "the panel's heading %.1f follows FlightGear's %.1f" % (shown, heading))
    obs = prop("/instrumentation/nav[0]/radials/selected-deg")
    check(abs(variable(state, 45) - obs) < 0.5,
          "the panel's NAV1 OBS %.0f is FlightGear's %.0f" % (variable(state, 45), obs))
    check(variable(state, 773) == 1, "the avionics are powered")
    time.sleep(2)

# The knob's increment half, at the panel pixel over its middle.
panel = api("api/panel", "GET")
ki204 = next(g for g in panel["gauges"] if g["gauge"] == "ki204")
area = next(a for a in ki204["areas"] if a["does"] == "increment")
fx, fy = area["x"] + area["width"] // 2, area["y"] + area["height"] // 2
x = ki204["x"] + fx * ki204["width"] // ki204["faceWidth"]
y = ki204["y"] + fy * ki204["height"] // ki204["faceHeight"]
before = round(prop("/instrumentation/nav[0]/radials/selected-deg")) % 360
want = (before + 1) % 360
api("api/press?x=%d&y=%d&click=1" % (x, y))
api("api/release?click=1")
deadline = time.time() + 10
while True:
    now = prop("/instrumentation/nav[0]/radials/selected-deg")
    if abs(now - want) < 0.5 or time.time() > deadline:
        break
    time.sleep(0.2)
check(abs(now - want) < 0.5,
      "a click on the KI 204's knob turned FlightGear's NAV1 OBS from %d to %.0f (wanted %d)" % (before, now, want))
time.sleep(3)
state = api("api/tick?gauge=ki204")
check(abs(variable(state, 45) - want) < 0.5 and abs(prop("/instrumentation/nav[0]/radials/selected-deg") - want) < 0.5,
      "three seconds on, both still show %d" % want)
check(state["feed"]["sent"] >= 1, "the panel sent %d course(s) back" % state["feed"]["sent"])
print("PASS" if not failures else "FAILED: %d check(s)" % len(failures))
sys.exit(1 if failures else 0)
EOF
}

install_flightgear
install_protocols
start_xvfb
start_flightgear
wait_for_feed
start_panel
check_panel
if [ "$HOLD" = 1 ]; then
    log "running; ^C to stop"
    while kill -0 -- "-$FGFS_GROUP" 2>/dev/null; do sleep 2; done
    log "fgfs stopped"
fi
log "done"
