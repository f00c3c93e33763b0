#!/usr/bin/env bash
# module_pe_test.sh <module.gau>...
#
# What a Windows loader sees of each module: exactly two exports, imports
# from KERNEL32 and USER32 at most, subsystem and OS version 4.0, relocations
# kept. module_cpu_test.sh checks the instructions.
set -u
objdump=i686-w64-mingw32-objdump
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# No module checked is no pass.
[ $# -gt 0 ] || { echo "usage: $0 <module.gau>..." >&2; exit 2; }

for gau in "$@"; do
  name=$(basename "$gau")
  headers=$($objdump -p "$gau") || { fail "$name: objdump cannot read it"; continue; }
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^\t\[/{print $NF} on && !/^\t\[/{on=0}' <<<"$headers" | sort | tr '\n' ' ')
  [ "$exports" = "ImportTable Linkage " ] || fail "$name exports '$exports'"
  dlls=$(grep -E '^\s+DLL Name:' <<<"$headers" | awk '{print toupper($3)}' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case "$dll" in KERNEL32.DLL | USER32.DLL) ;; *) fail "$name imports from $dll" ;; esac
  done
  for field in MajorSubsystemVersion MajorOSystemVersion; do
    grep -qE "^$field\s+4$" <<<"$headers" || fail "$name: $field is not 4"
  done
  for field in MinorSubsystemVersion MinorOSystemVersion; do
    grep -qE "^$field\s+0$" <<<"$headers" || fail "$name: $field is not 0"
  done
  grep -qE '^Subsystem\s+00000002' <<<"$headers" || fail "$name: subsystem is not Windows GUI"
  grep -q 'PE File Base Relocations' <<<"$headers" || fail "$name: no relocations"
  echo "checked $name: exports $exports; imports ${dlls:-none}"
done
[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
