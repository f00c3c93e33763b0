#!/usr/bin/env bash
# Draws the preview pictures of dist/preview/ from the modules in dist/,
# and an index.html that shows them side by side.
# usage: tools/previews.sh GAUGEHOST DIST
set -euo pipefail
tool="$1"
dist="$2"
out="$dist/preview"
mkdir -p "$out"

# picture name | module | gauge | caption | variables and clicks
previews=(
  "ampmeter-0|ampmeter|ampmeter|Ammeter at 0 A|352=0"
  "ampmeter-30|ampmeter|ampmeter|Ammeter near mid-scale (352 = 4366)|352=4366"
  "ampmeter-60|ampmeter|ampmeter|Ammeter at full scale (352 = 117882)|352=117882"
)

{
  echo '<!doctype html><meta charset="utf-8"><title>Gauge previews</title>'
  echo '<style>body{background:#222;color:#ddd;font-family:sans-serif} figure{display:inline-block;margin:12px;vertical-align:top} img{image-rendering:pixelated;width:auto}</style>'
  echo '<h1>Gauge previews</h1>'
} >"$out/index.html"

for entry in "${previews[@]}"; do
  IFS='|' read -r name module gauge caption settings <<<"$entry"
  # shellcheck disable=SC2086 # settings are separate arguments
  "$tool" render "$dist/$module.gau" "$gauge" -o "$out/$name.png" $settings >/dev/null
  echo "<figure><img src=\"$name.png\" alt=\"$caption\"><figcaption>$caption</figcaption></figure>" >>"$out/index.html"
done
