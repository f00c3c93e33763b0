#!/usr/bin/env bash
# The command-line tool as a user meets it: the README's examples work as
# written; each bad input, and a module that faults, gets one clear line and
# a non-zero exit; a good render writes its PNG.
# usage: cli_test.sh GAUGEHOST MODULE_DIR README MAKE_HOSTILE
set -u
tool="$1"
modules="$2"
readme="$3"
make_hostile="$4"
gau="$modules/ampmeter.gau"
nav="$modules/navrecv.gau"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs the tool within 10 seconds and a bounded memory: an address space of
# \$address_space KiB if set, else 100 MB for each module loaded
# (\$modules_loaded, 1 unless set; an emulator takes about 80) and 400 MB
# more; under AddressSanitizer, whose shadow memory needs far more address
# space, its own limit on resident memory stands in.
bounded() {
  if [ -n "${GAUGES_SANITIZED:-}" ]; then
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:hard_rss_limit_mb=1500" timeout 10 "$tool" "$@"
  else
    (ulimit -v "${address_space:-$((100000 * ${modules_loaded:-1} + 400000))}" && exec timeout 10 "$tool" "$@")
  fi
}

# expect <exit status> <text the output must contain>... -- <args...>
# Exit status 2 is a usage error, 1 any other failure.
expect() {
  local want="$1" texts=()
  shift
  while [ "$1" != "--" ]; do texts+=("$1"); shift; done
  shift
  local out status text
  out=$(bounded "$@" 2>&1)
  status=$?
  if [ $status -ne "$want" ]; then
    echo "FAIL: gaugehost $*: exit $status, not $want"; echo "$out"; failures=$((failures + 1)); return
  fi
  for text in "${texts[@]}"; do
    if ! grep -qF -- "$text" <<<"$out"; then
      echo "FAIL: gaugehost $*: output lacks '$text':"; echo "$out"; failures=$((failures + 1)); return
    fi
  done
  if [ "$want" != 0 ] && [ "$(wc -l <<<"$out")" -ne 1 ]; then
    echo "FAIL: gaugehost $*: error is not one line:"; echo "$out"; failures=$((failures + 1)); return
  fi
  echo "ok: gaugehost $*"
}

printf 'not a module\n' >"$work/notes.gau"
head -c 300 "$gau" >"$work/cut.gau"

expect 1 "missing.gau" -- list "$work/missing.gau"
# An address space with no room for an emulator: one line, not the engine
# ending the process with its own message.
if [ -z "${GAUGES_SANITIZED:-}" ]; then
  address_space=60000 expect 1 "$gau: cannot start the x86 emulator: no room for" -- render "$gau" ampmeter
fi
expect 2 "see gaugehost --help" --
expect 2 "see gaugehost --help" -- render "$gau"
expect 2 "--hold 5 is not followed by a --click" -- render "$nav" ki204 --hold 5
expect 2 "-o needs a value" -- render "$nav" ki204 -o
expect 2 "--set needs a value" -- render "$nav" ki204 --set
expect 2 "--hold must be followed by a --click, not --set" -- render "$nav" ki204 --hold 2 --set 45=1
expect 2 "serve needs at least one MODULE.gau" -- serve --port 0
expect 2 "--port must be a whole number from 0 to 65535" -- serve "$nav" --port 70000
expect 2 "--listen needs an address" -- serve "$nav" --port 0 --listen ""
expect 1 "missing.gau" -- serve "$work/missing.gau" --port 0
expect 2 "4294967373" -- render "$nav" ki204 773=1 --click 4294967373,165
expect 2 "outside the 252 x 254 face" -- render "$nav" ki204 --click 300,5
expect 1 "no click area 'increment'" -- render "$nav" ki229 --click increment
expect 2 "--frames" -- render "$nav" ki204 --frames 100001
expect 0 "" -- render "$nav" ki204 45=1e-400 43=1e10 -o "$work/tiny.png"
expect 0 "--click X,Y" -- --help
expect 1 "notes.gau" -- list "$work/notes.gau"
expect 1 "cut.gau" -- list "$work/cut.gau"
expect 1 'no gauge "ki204"' -- render "$gau" ki204
expect 1 "no gauge \"ki204\" in $gau (it has: ampmeter)" -- records "$gau" ki204
expect 2 "352=abc" -- render "$gau" ampmeter 352=abc
expect 2 "=4366" -- render "$gau" ampmeter =4366
expect 2 "--frames" -- render "$gau" ampmeter --frames x

# bench: the counting table, then the host's figures, every row a gauge (or
# none), a unit and a figure; a quick run of one run a figure.
out=$(timeout 120 "$tool" bench "$nav" "$gau" --runs 1 --seconds 0.01 2>&1)
status=$?
shape='^(Guest instructions per call: .*|The host: medians of 1 run, one core|)$|^  [a-z0-9 ]{9} .{52} +([0-9,]+|[0-9.]+ ms|[0-9,]+ /s)$'
if [ $status != 0 ] || grep -qvE "$shape" <<<"$out" || ! grep -qE "^  ki204 +pass, powered, lights on +[0-9,]+$" <<<"$out" ||
   ! grep -qE "^  panel +all 5 gauges, frames with drawing +[0-9,]+ /s$" <<<"$out" ||
   ! grep -qE "^   +load ampmeter.gau +[0-9.]+ ms$" <<<"$out"; then
  echo "FAIL: bench's table is not as expected:"; echo "$out"; failures=$((failures + 1))
fi
out=$(timeout 60 "$tool" bench "$gau" --runs 1 --seconds 0.01 2>&1)
if ! grep -qE "^  panel +all 1 gauge, frames with drawing" <<<"$out"; then
  echo "FAIL: bench of one gauge:"; echo "$out"; failures=$((failures + 1))
fi
expect 2 "--runs must be a whole number from 1 to 1000" -- bench "$gau" --runs 0

# An error names the file it is about, and no other: not the module given
# first when another file is missing. (Without the memory bound: serve holds
# an emulator for each module it loads.)
names_only() {
  local about="$1" out
  shift
  out=$(timeout 10 "$tool" "$@" 2>&1)
  if ! grep -qF -- "$about" <<<"$out" || grep -qF "navrecv.gau" <<<"$out" || [ "$(wc -l <<<"$out")" -ne 1 ]; then
    echo "FAIL: gaugehost $*: the error should name $about only:"; echo "$out"; failures=$((failures + 1))
  fi
}
names_only "$work/missing.gau" serve "$nav" "$work/missing.gau" --port 0
names_only "$work/nonexistent" soak "$nav" --replay "$work/nonexistent"
names_only "$work/nonexistent" render "$nav" ki204 --steps "$work/nonexistent"
names_only '"ki999"' bench "$nav" ki999

# One steps file for render --steps and soak --replay; a mistake names its line.
cat >"$work/steps.txt" <<'STEPS'
# power on, a course, the readout switched on, then the knob turned up
set 773 1
set 45 0x4059000000000000   # 100 as its bits
frame ki204
click ki204 82 164 0        # the readout switch
frame ki204
click ki204 48 220 3        # the knob's right half, held three frames: one step
frame ki204
draw ki204
STEPS
expect 0 "soak: 8 steps, 0 violations" -- soak "$nav" --replay "$work/steps.txt"
out=$(bounded render "$nav" ki204 --steps "$work/steps.txt" --log -o "$work/steps.png")
if ! grep -qF 'text of element 15: "101"' <<<"$out"; then
  echo "FAIL: render --steps did not end at course 101:"; echo "$out" | tail -n 4; failures=$((failures + 1))
fi
printf 'set 773 1\nframe ki204\nclick ki204 1 2\n' >"$work/bad-steps.txt"
expect 1 "bad-steps.txt:3: click takes a gauge, a face pixel and the frames held" -- render "$nav" ki204 --steps "$work/bad-steps.txt"
expect 0 "ampmeter  version 610" -- list "$gau"

# A panel file wherever a module goes: each gauge listed, the panel drawn,
# the steps played; a mistake in it is one line with its line number. Its
# two modules take an emulator each.
modules_loaded=2
cat >"$work/panel.toml" <<PANEL
size = [530, 270]
[[gauge]]
module = "$nav"
name = "ki204"
at = [0, 0]
[[gauge]]
module = "$gau"
name = "ampmeter"
at = [260, 0]
size = [102, 81]
PANEL
expect 0 "ampmeter  version 610" "at 260,0  102 x 81 (face 204 x 162)" -- list "$work/panel.toml"
expect 0 "=== ki204 of" "=== ampmeter of" -- records "$work/panel.toml"
expect 0 "panel.png" -- render "$work/panel.toml" 773=1 --click 58,230 -o "$work/panel.png"
expect 0 "steps.webp: 2 pictures at 20 a second, 0.10 s (6 frames)" -- play "$work/panel.toml" "$work/steps.txt" -o "$work/steps.webp"
expect 0 "ki204.webp: 1 picture at 10 a second, 0.10 s (6 frames)" -- play "$nav" ki204 "$work/steps.txt" --fps 10 -o "$work/ki204.webp"
out=$(timeout 60 "$tool" bench "$work/panel.toml" --runs 1 --seconds 0.01 2>&1)
if ! grep -qE "^  panel +panel.toml, frames with its picture +[0-9,]+ /s$" <<<"$out" ||
   ! grep -qE "^  ampmeter +update routine +[0-9,]+$" <<<"$out"; then
  echo "FAIL: bench of a panel:"; echo "$out"; failures=$((failures + 1))
fi
expect 1 "no gauge at 500,260 on the panel" -- render "$work/panel.toml" --click 500,260
expect 2 "play needs PANEL.toml STEPS" -- play "$work/panel.toml"
expect 2 "render needs MODULE.gau and GAUGE" -- render "$nav" --steps "$work/steps.txt"
expect 2 "play needs PANEL.toml STEPS, or MODULE.gau GAUGE STEPS" -- play "$nav" "$work/steps.txt" -o "$work/x.webp"
expect 2 "--fps" -- play "$work/panel.toml" "$work/steps.txt" --fps 0
expect 2 "--fps must be a whole number from 1 to 60" -- play "$work/panel.toml" "$work/steps.txt" --fps 61
sed 's/name = "ampmeter"/name = "ki204"/' "$work/panel.toml" >"$work/typo.toml"
expect 1 "typo.toml:8: $gau: no gauge \"ki204\"" -- render "$work/typo.toml"
names_only "$work/none.toml" list "$work/none.toml"
# A module path that holds a terminal's escape code is printed escaped by
# list and records, never as the code.
cp "$gau" "$work/amp$(printf '\033')[31mred.gau"
cat >"$work/escape.toml" <<'PANEL'
size = [300, 300]
[[gauge]]
module = "amp\u001b[31mred.gau"
name = "ampmeter"
at = [0, 0]
PANEL
for command in list records; do
  out=$(bounded "$command" "$work/escape.toml" 2>&1)
  if ! grep -qF "$work/amp\x1b[31mred.gau" <<<"$out" || [[ "$out" == *$'\033'* ]]; then
    echo "FAIL: gaugehost $command of a module path with an escape code:"; echo "$out" | od -c | head; failures=$((failures + 1))
  else
    echo "ok: gaugehost $command prints a module path with an escape code escaped"
  fi
done
# A panel's feed: listed with its rules, and recorded for a moment in which
# nothing comes (the variables at the start, then frames), which plays; a
# panel without one and a bad --seconds are one line each.
cat "$work/panel.toml" - >"$work/feed.toml" <<FEED
[feed]
listen = "127.0.0.1:0"
[[feed.field]]
variable = 45
[[feed.field]]
variable = 352
threshold = 5
FEED
expect 0 "feed flightgear  listens on 127.0.0.1:0  from 127.0.0.1" "field 2  variable 352  1 at 5 or more, else 0" \
  -- list "$work/feed.toml"
modules_loaded=4  # the bench's panel, and the scratch hosts that find what each gauge reads
expect 0 "time is up; 0 lines, 0 refused, written to $work/feed.steps" -- record "$work/feed.toml" -o "$work/feed.steps" --seconds 0.3
expect 0 "feed.webp:" -- play "$work/feed.toml" "$work/feed.steps" -o "$work/feed.webp"
expect 1 "panel.toml: the panel has no [feed] to record" -- record "$work/panel.toml" --seconds 0.1
expect 2 "--seconds must be a number of seconds above 0" -- record "$work/feed.toml" --seconds 0
modules_loaded=2
modules_loaded=1
expect 0 "calibration table" -- records "$gau" ampmeter
# The mouse list the ammeter registers as it starts, the one its clicks use.
expect 0 "mouse rectangles 0x" "end of list" -- records "$gau" ampmeter
expect 0 "amps.png" -- render "$gau" ampmeter 352=4366 -o "$work/amps.png"
if ! [ -s "$work/amps.png" ] || [ "$(head -c 4 "$work/amps.png" | tail -c 3)" != "PNG" ]; then
  echo "FAIL: render wrote no PNG"; failures=$((failures + 1))
fi

# --frames 0 draws the gauge as it stands after starting: the KI 204 starts
# with its readout hidden, so a frame and a click are needed to show it.
out=$("$tool" render "$nav" ki204 773=1 45=90 --frames 0 --log -o "$work/f0.png")
if grep -q "^frame" <<<"$out"; then echo "FAIL: --frames 0 ran a frame"; failures=$((failures + 1)); fi

# --log shows the key events a held knob sends, with their values, and the
# texts of the string elements; the simulator takes each course into
# variable 45, so the readout keeps the last one. Held 34 frames: a step at
# the press, at the 30th frame held and at the 34th.
out=$("$tool" render "$nav" ki204 773=1 45=7 --hold 34 --click increment --click toggle --log -o "$work/log.png")
for line in "key event 65716 value 8" "key event 65716 value 10" 'text of element 15: " 10"'; do
  if ! grep -qF -- "$line" <<<"$out"; then
    echo "FAIL: render --log lacks '$line':"; echo "$out"; failures=$((failures + 1))
  fi
done

# The knob's course stays once the passes after the click have run: the
# simulator's side holds it in variable 45.
out=$("$tool" render "$nav" ki204 773=1 45=10 --click toggle --click increment --set 619=0 --set 619=0 --log -o "$work/kept.png")
if ! grep -qF 'text of element 15: " 11"' <<<"$out"; then
  echo "FAIL: the knob's course did not stay at 11:"; echo "$out" | tail -n 5; failures=$((failures + 1))
fi

# A second bench cannot take a port a running one listens on; the first
# stops cleanly on Ctrl-C.
"$tool" serve "$nav" --port 0 >"$work/serve.out" 2>&1 &
bench=$!
for _ in $(seq 50); do grep -q "http://" "$work/serve.out" && break; sleep 0.1; done
port=$(grep -o '127.0.0.1:[0-9]*' "$work/serve.out" | cut -d: -f2)
# (Run without the memory bound: serve holds a second emulator while it
# finds each gauge's variables, and each reserves 1 GiB of address space.)
out=$(timeout 10 "$tool" serve "$nav" --port "$port" 2>&1)
if [ $? != 1 ] || [ "$out" != "gaugehost: cannot listen on 127.0.0.1 port $port: Address already in use" ]; then
  echo "FAIL: a second serve on port $port: $out"; failures=$((failures + 1))
fi
kill -INT $bench
if ! wait $bench || ! grep -q "gaugehost: stopped" "$work/serve.out"; then
  echo "FAIL: serve did not stop cleanly on Ctrl-C:"; cat "$work/serve.out"; failures=$((failures + 1))
fi

# --set moves a variable between clicks and runs a frame: the readout,
# switched on by the click, shows the course set after it.
out=$("$tool" render "$nav" ki204 773=1 45=7 --click toggle --set 45=123 --log -o "$work/set.png")
for line in "set 45 123" 'text of element 15: "123"'; do
  if ! grep -qF -- "$line" <<<"$out"; then
    echo "FAIL: render --set: --log lacks '$line':"; echo "$out"; failures=$((failures + 1))
  fi
done

# Without its font, or with a file that is no font, the host cannot draw
# string elements: an error naming the font, not a picture with the text
# missing.
printf 'not a font' >"$work/notes.ttf"
for font in "$work/no-such-font.ttf:cannot open the font" "$work/notes.ttf:is not a TrueType font" \
            "/dev/zero:cannot read the font /dev/zero: not a regular file"; do
  out=$(GAUGEHOST_FONT="${font%%:*}" "$tool" render "$nav" ki204 -o "$work/nofont.png" 2>&1)
  if [ $? -ne 1 ] || ! grep -qF "${font%%:*}" <<<"$out" || ! grep -qF "${font#*:}" <<<"$out" ||
      [ -e "$work/nofont.png" ]; then
    echo "FAIL: font ${font%%:*} was not reported: $out"; failures=$((failures + 1))
  fi
done

# A module whose gauge callback pointer is damaged: the tool names the gauge
# and the call, writes no picture, and exits non-zero.
header=$("$tool" records "$nav" ki204 | sed -n 's/.*header 0x\([0-9A-F]*\).*/\1/p')
pointer=$((0x$header + 84))
offset=""
while read -r index name size vma lma file_offset rest; do
  [[ "$index" =~ ^[0-9]+$ ]] || continue
  if ((pointer >= 0x$vma && pointer < 0x$vma + 0x$size)); then offset=$((0x$file_offset + pointer - 0x$vma)); fi
done < <(i686-w64-mingw32-objdump -h "$nav")
cp "$nav" "$work/damaged.gau"
printf '\x10\x00\x00\x00' | dd of="$work/damaged.gau" bs=1 seek="$offset" conv=notrunc status=none
expect 1 damaged.gau 'gauge "ki204": gauge callback (service 6): ' -- render "$work/damaged.gau" ki204 -o "$work/damaged.png"
if [ -e "$work/damaged.png" ]; then echo "FAIL: a picture was written for a faulting module"; failures=$((failures + 1)); fi

# A module that breaks the calling convention is stopped the same way.
expect 1 'gauge "broken": variable callback of element 1: broke the calling convention' -- \
  render "$modules/broken_cdecl.gau" broken -o "$work/cdecl.png"

# Files crafted to hurt the host (tests/hostile/crafted.h): each ends within
# the bounds above in one line naming the file and the reason, and exit 1
# (not a crash, a timeout or a usage error); nothing is written over the
# picture already at the output path.
"$make_hostile" "$work" "$modules" || { echo "FAIL: make_hostile"; exit 1; }
printf 'an earlier picture' >"$work/keep.png"
expect 1 /dev/zero "not a regular file" -- list /dev/zero
expect 1 resource_bomb.gau "resource directory has more than 4096 entries" -- list "$work/resource_bomb.gau"
expect 1 import_bomb.gau "import directory names more than 4096 functions" -- list "$work/import_bomb.gau"
expect 1 section_bomb.gau "section .data overlaps the section before it" -- list "$work/section_bomb.gau"
expect 1 page_sections.gau "16000 sections, more than 96" -- list "$work/page_sections.gau"
expect 1 truncated.gau "is truncated in the file" -- render "$work/truncated.gau" ki204 -o "$work/keep.png"
expect 1 missing_bitmap.gau "the module has no bitmap 9999" -- render "$work/missing_bitmap.gau" ki204 -o "$work/keep.png"
expect 1 undecodable_bitmap.gau "bitmap 4096 cannot be decoded: unsupported bitmap: 4 bits per pixel" -- \
  render "$work/undecodable_bitmap.gau" ampmeter -o "$work/keep.png"
[ "$(cat "$work/keep.png")" = "an earlier picture" ] || { echo "FAIL: a failed render wrote over its output"; failures=$((failures + 1)); }
# Elements placed at x = 0x7FFFFFF0, their turned pictures wholly past the
# 32-bit range, draw nothing, quickly.
expect 0 "far.png" -- render "$work/far_elements.gau" ki229 773=1 -o "$work/far.png"
# A module with bits flipped at random draws or fails in one line, never worse.
for flipped in "$work"/flipped_*.gau; do
  out=$(bounded render "$flipped" ampmeter -o "$work/flipped.png" 2>&1)
  status=$?
  if ! { [ $status -eq 0 ] || { [ $status -eq 1 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -qF "$flipped" <<<"$out"; }; }; then
    echo "FAIL: gaugehost render $flipped: exit $status:"; echo "$out"; failures=$((failures + 1))
  fi
done
echo "ok: $(ls "$work"/flipped_*.gau | wc -l) modules with flipped bits"

# Every command of the README's example block, run as written from a folder
# laid out like dist/.
mkdir -p "$work/readme/dist/bin"
ln -s "$tool" "$work/readme/dist/bin/gaugehost"
ln -s "$modules/navrecv.gau" "$modules/ampmeter.gau" "$work/readme/dist/"
examples=$(sed -n '/<!-- examples:/,/<!-- end of examples -->/p' "$readme" | grep '^dist/bin/gaugehost ')
[ -n "$examples" ] || { echo "FAIL: no examples found in $readme"; failures=$((failures + 1)); }
while IFS= read -r command; do
  if ! out=$(cd "$work/readme" && bash -c "$command" 2>&1); then
    echo "FAIL: README example '$command':"; echo "$out"; failures=$((failures + 1))
  else
    echo "ok: $command"
  fi
done <<<"$examples"
for picture in ki204.png knob.png ki229.png amps.png; do
  [ -s "$work/readme/$picture" ] || { echo "FAIL: README examples wrote no $picture"; failures=$((failures + 1)); }
done

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
