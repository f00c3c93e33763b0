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

# The pictures to draw, one a line of panels/previews.txt.
mapfile -t previews < <(grep -v -e "^#" -e "^$" "$panels/previews.txt")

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
