#!/usr/bin/env bash
# Files the tool writes survive what ends it: `record` killed with SIGKILL
# five seconds into a feed leaves those seconds as a steps file that `play`
# animates, and the flight that stood at its output as it was; SIGHUP and
# SIGQUIT end it as Ctrl-C does, the file complete; a full disk (a small
# tmpfs where the test may mount one, else a file size limit) ends `record`
# and `render -o` with the system's reason, the old file kept.
# usage: record_test.sh GAUGEHOST MODULE_DIR
set -u
tool="$1"
modules="$2"
work=$(mktemp -d)
disk="$work/disk"
recorder=
trap '[ -n "$recorder" ] && kill -KILL "$recorder" 2>/dev/null; umount "$disk" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A panel of the ammeter whose feed listens on a port of the test's own.
port=$((20000 + RANDOM % 30000))
cat >"$work/feed.toml" <<PANEL
size = [400, 400]
[[gauge]]
module = "$modules/ampmeter.gau"
name = "ampmeter"
at = [0, 0]
[feed]
listen = "127.0.0.1:$port"
[[feed.field]]
variable = 352
[[feed.field]]
variable = 773
PANEL

# Sends the simulator's lines, a new current each, every $2 seconds for $1
# seconds, or until process $3 ends.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
feed() {
  local every="$2" pid="$3" k=0 until=$(($(now_ms) + $1 * 1000))
  while [ "$(now_ms)" -lt $until ] && kill -0 "$pid" 2>/dev/null; do
    k=$((k + 1))
    printf '%d,1\n' $((k * 37 % 9000)) >/dev/udp/127.0.0.1/$port 2>/dev/null
    sleep "$every"
  done
}

# `record` in the background (the job is the tool itself, which the
# signals reach), its output in $work/record.out.
start_record() {
  "$tool" record "$work/feed.toml" --seconds 60 "$@" >"$work/record.out" 2>&1 &
  recorder=$!
  for _ in $(seq 100); do grep -q "listening" "$work/record.out" && return; sleep 0.05; done
  fail "record did not start:"; cat "$work/record.out"
}

# About 4.5 s of frames at 60 a second at least (flushed twice a second); under
# the sanitizers the bench may run slower than its pace.
least_frames=255
[ -n "${GAUGES_SANITIZED:-}" ] && least_frames=60
frames_in() { awk '$1 == "frames" { n += $2 } END { print n + 0 }' "$1"; }

# ----- killed five seconds in -----
flight="$work/flight.steps"
printf 'the flight before\n' >"$flight"
start_record -o "$flight"
feed 5 0.05 "$recorder"
kill -KILL "$recorder"
wait "$recorder" 2>/dev/null
frames=$(frames_in "$flight.partial")
sets=$(grep -c '^set 352 ' "$flight.partial")
if [ "$(cat "$flight")" != "the flight before" ]; then
  fail "record killed: the file that stood at its output changed"
elif ! [ "$frames" -ge "$least_frames" ] || ! [ "$frames" -le 330 ] || ! [ "$sets" -ge 40 ]; then
  fail "record killed after 5 s: $frames frames (about 300 at 60 a second) and $sets sets in $flight.partial"
elif ! out=$(timeout 60 "$tool" play "$work/feed.toml" "$flight.partial" -o "$work/flight.webp" 2>&1) ||
     ! grep -qE "^$work/flight.webp: [0-9]+ pictures" <<<"$out"; then
  fail "play of what a killed record left:"; echo "$out"
else
  echo "ok: record killed after 5 s left $frames frames and $sets sets, which play animates; the old file kept"
fi
rm -f "$flight.partial"

# ----- ended by a signal, as by Ctrl-C -----
for signal in HUP QUIT TERM; do
  printf 'the flight before\n' >"$flight"
  start_record -o "$flight"
  feed 1 0.05 "$recorder"
  kill -"$signal" "$recorder"
  wait "$recorder"
  status=$?
  if [ $status -ne 0 ] || ! grep -qF "stopped; " "$work/record.out" || [ -e "$flight.partial" ] ||
     ! grep -q '^set 352 ' "$flight" || ! [ "$(frames_in "$flight")" -ge 30 ]; then
    fail "record ended by SIG$signal: exit $status, $(frames_in "$flight") frames:"; cat "$work/record.out"
  else
    echo "ok: SIG$signal ends record with its file complete"
  fi
done

# ----- a full disk -----
# A tmpfs with about 8 KiB free, where the test may mount one; else every
# file the tool writes limited to 8 KiB (SIGXFSZ ignored, so a write fails
# with EFBIG instead).
mkdir -p "$disk"
limit=()
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
  reason="No space left on device"
else
  reason="File too large"
  limit=(ulimit -f 8)
fi
on_disk() {
  if [ ${#limit[@]} -gt 0 ]; then
    (ulimit -f 8 && trap '' XFSZ && exec "$tool" "$@")
  else
    "$tool" "$@"
  fi
}
timeout 60 "$tool" render "$modules/ampmeter.gau" ampmeter -o "$disk/panel.png" >/dev/null || fail "render"
cp "$disk/panel.png" "$work/panel_before.png"
printf 'the flight before\n' >"$disk/flight.steps"
if [ ${#limit[@]} -eq 0 ]; then
  free=$(df -B1 --output=avail "$disk" | tail -1)
  head -c $((free - 8192)) /dev/zero >"$disk/filler"
fi
# A picture larger than the one there and the room left together (written
# over it, it would not fit either): the one there stays.
out=$(on_disk render "$modules/navrecv.gau" ki204 -o "$disk/panel.png" 2>&1)
status=$?
if [ $status -ne 1 ] || [ "$out" != "gaugehost: cannot write $disk/panel.png: $reason" ] ||
   ! cmp -s "$disk/panel.png" "$work/panel_before.png" || [ -e "$disk/panel.png.partial" ]; then
  fail "render -o onto a PNG on a full disk: exit $status:"; echo "$out"
else
  echo "ok: render on a full disk: '$out', the PNG there kept"
fi
# A flight that fills the disk: what was recorded until then, as steps.
on_disk record "$work/feed.toml" --seconds 60 -o "$disk/flight.steps" >"$work/record.out" 2>&1 &
recorder=$!
sleep 0.5
feed 30 0.01 "$recorder"
wait "$recorder"
status=$?
last=$(tail -1 "$work/record.out")
if [ $status -ne 1 ] ||
   [ "$last" != "gaugehost: cannot write $disk/flight.steps: $reason; what was recorded until then is in $disk/flight.steps.partial" ] ||
   [ "$(cat "$disk/flight.steps")" != "the flight before" ]; then
  fail "record on a full disk: exit $status:"; cat "$work/record.out"
elif ! out=$(timeout 60 "$tool" render "$work/feed.toml" --steps "$disk/flight.steps.partial" -o "$work/last.png" 2>&1) ||
     ! [ "$(grep -c '^set 352 ' "$disk/flight.steps.partial")" -ge 20 ]; then
  fail "what record left on a full disk is no steps file:"; echo "$out"; tail -3 "$disk/flight.steps.partial"
else
  echo "ok: record on a full disk: '$last', the old file kept"
fi

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
