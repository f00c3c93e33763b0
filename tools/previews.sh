#!/usr/bin/env bash
# Draws the preview pictures of dist/preview/ from the modules in dist/,
# the shipped panel's flight as an animation and a still of its end, and an
# index.html that shows them. Stops with the tool's error and a non-zero
# exit as soon as one picture cannot be drawn cleanly.
# usage: tools/previews.sh GAUGEHOST DIST
set -euo pipefail
tool="$1"
dist="$2"
out="$dist/preview"
panels="$(cd "$(dirname "${BASH_SOURCE[0]}")/../panels" && pwd)"
mkdir -p "$out"

# picture name | module | gauge | caption | variables and clicks
previews=(
  "ki204-day|navrecv|ki204|KI 204, day: course 090, readout on, NAV and GS flags, FROM, bars off centre|773=1 619=0 45=90 49=1 44=1 43=2 40=20 41=-15 --click toggle"
  "ki204-night|navrecv|ki204|KI 204, night: course 300, readout on, TO, no flags|773=1 619=1 45=300 43=1 40=-25 41=10 --click toggle"
  "ki204-unpowered|navrecv|ki204|KI 204, unpowered: card at course 045, no bars, flags or readout|773=0 45=45"
  "ki203-day|navrecv|ki203|KI 203, day: course 210, readout on, NAV flag, TO|773=1 619=0 54=210 58=1 52=1 50=30 --click toggle"
  "ki203-night|navrecv|ki203|KI 203, night: course 135, readout on, FROM|773=1 619=1 54=135 52=2 50=-20 --click toggle"
  "ki203-unpowered|navrecv|ki203|KI 203, unpowered: card at course 000|773=0 54=0"
  "ki227-day|navrecv|ki227|KI 227, day: card set to 030, ADF needle at 60 degrees|773=1 619=0 39=60 --hold 142 --click increment"
  "ki227-night|navrecv|ki227|KI 227, night: card at 000, ADF needle at 300 degrees|773=1 619=1 39=300"
  "ki227-unpowered|navrecv|ki227|KI 227, unpowered: ADF needle parked up|773=0 39=120"
  "ki229-day|navrecv|ki229|KI 229, day: heading 090, station north (needle left), ADF at 45 degrees|773=1 619=0 81=90 25=32760 39=45"
  "ki229-night|navrecv|ki229|KI 229, night: heading 300, station on radial 090, ADF at 330 degrees|773=1 619=1 81=300 25=16380 39=330"
  "ki229-unpowered|navrecv|ki229|KI 229, unpowered: both needles parked at the lubber mark|773=0 81=210 25=16380 39=45"
  "ampmeter-0|ampmeter|ampmeter|Ammeter at 0 A|352=0"
  "ampmeter-30|ampmeter|ampmeter|Ammeter near mid-scale (352 = 4366)|352=4366"
  "ampmeter-60|ampmeter|ampmeter|Ammeter at full scale (352 = 117882)|352=117882"
)

{
  echo '<!doctype html><meta charset="utf-8"><title>Gauge previews</title>'
  echo '<style>body{background:#222;color:#ddd;font-family:sans-serif} figure{display:inline-block;margin:12px;vertical-align:top} img{image-rendering:pixelated;width:auto}</style>'
  echo '<h1>Gauge previews</h1>'
} >"$out/index.html"

# The panel names its modules as ../dist/*.gau: it is played from a copy
# beside a dist/ that is the modules given.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/panels"
cp "$panels/flight.toml" "$panels/flight.steps" "$stage/panels/"
ln -s "$(cd "$dist" && pwd)" "$stage/dist"
"$tool" play "$stage/panels/flight.toml" "$stage/panels/flight.steps" -o "$out/flight.webp" >/dev/null
"$tool" render "$stage/panels/flight.toml" --steps "$stage/panels/flight.steps" -o "$out/flight.png" >/dev/null
caption="The shipped panel (panels/flight.toml) playing panels/flight.steps"
echo "<figure><img src=\"flight.webp\" alt=\"$caption\"><figcaption>$caption</figcaption></figure>" >>"$out/index.html"

for entry in "${previews[@]}"; do
  IFS='|' read -r name module gauge caption settings <<<"$entry"
  # shellcheck disable=SC2086 # settings are separate arguments
  if ! "$tool" render "$dist/$module.gau" "$gauge" -o "$out/$name.png" $settings >/dev/null; then
    rm -f "$out/$name.png"
    echo "previews: could not draw $name.png (see the line above)" >&2
    exit 1
  fi
  echo "<figure><img src=\"$name.png\" alt=\"$caption\"><figcaption>$caption</figcaption></figure>" >>"$out/index.html"
done
