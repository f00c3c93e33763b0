#!/usr/bin/env bash
# module_cpu_test.sh <module.gau>...
#
# Disassembles each module and fails on every instruction a Pentium cannot
# run, naming the module, the instruction, how often it occurs and where it
# first does. The plain Pentium is the oldest processor the modules are
# built for, and the Pentium MMX and the K6 run all it runs; it has no MMX,
# so MMX is refused too.
#
# Refused: what came with the Pentium Pro (cmov, fcmov, fcomi, fucomi and
# their popping forms, sysenter, sysexit, rdpmc, the multi-byte nop 0F 1F)
# and everything later: any MMX, SSE, AVX, AVX-512 or MPX register, and the
# later instructions that use none (fxsave, syscall, SSE's fences, prefetches
# and MXCSR loads, fisttp, popcnt, lzcnt, movbe, crc32, BMI, endbr32...).
#
# Allowed although the Pentium Pro brought it in: ud2. Its only purpose is
# to raise an invalid-opcode exception, and on a Pentium its opcode (0F 0B)
# is undefined and raises that same exception, so it does the same on both.
# GCC places it only where the program cannot go on (__builtin_trap, a path
# it proves undefined).
#
# objdump also decodes the data the linker puts at the end of .text (the
# constructor and destructor list markers, -1 and 0), which shows as "(bad)"
# and a few ordinary instructions; nothing runs them, and "(bad)" is skipped.
set -u
if [ $# -eq 0 ]; then
  echo "usage: $0 <module.gau>..." >&2
  exit 2
fi
objdump=i686-w64-mingw32-objdump

program='
BEGIN {
  FS = "\t"
  # Mnemonics as objdump spells them (AT&T), each a whole word.
  family["Pentium Pro"] = "cmov[a-z]+|fcmov[a-z]+|fu?comip?|sysenter|sysexit|rdpmc"
  family["Pentium II"] = "fxsave|fxrstor"
  family["MMX or 3DNow!"] = "emms|femms"
  family["K6-2"] = "syscall|sysretl?"
  family["Pentium III or later"] = "ldmxcsr|stmxcsr|prefetch[a-z0-9]*|movnti|clflush(opt)?|clwb|[lms]fence|fisttp[a-z]*|monitor|mwait|popcnt|lzcnt|tzcnt|movbe|crc32[bwl]?|vzeroupper|vzeroall|xsave[a-z0-9]*|xrstor[a-z0-9]*|xgetbv|xsetbv|rdtscp|rdrand|rdseed|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|rorx|sarx|shlx|shrx|adcx|adox|endbr32"
  prefix = "^(cs|ds|es|fs|gs|ss|data16|data32|addr16|addr32|lock|rep|repz|repnz|repe|repne|notrack|bnd|xacquire|xrelease)$"
}
# An instruction line: "  address:", a tab, the instruction.
$1 ~ /^ *[0-9a-f]+:$/ && NF >= 2 {
  text = $2
  sub(/ *<.*/, "", text)   # the symbol objdump names after a target address
  sub(/ *#.*/, "", text)   # the address objdump works out for an operand
  sub(/ +$/, "", text)
  gsub(/ +/, " ", text)
  if (text == "(bad)") next
  instructions++
  words = split(text, word, / +/)
  first_word = 1
  while (first_word < words && word[first_word] ~ prefix) first_word++
  mnemonic = word[first_word]
  operands = ""
  for (i = first_word + 1; i <= words; i++) operands = operands " " word[i]

  what = ""
  for (f in family)
    if (mnemonic ~ ("^(" family[f] ")$")) what = mnemonic " (" f ")"
  if (what == "" && mnemonic ~ /^nop[lw]?$/ && operands != "")
    what = mnemonic " with an operand, the multi-byte nop (Pentium Pro)"
  if (what == "" && match(operands, /%(mm[0-7]|[xyz]mm[0-9]+|k[0-7]|bnd[0-3])/)) {
    register = substr(operands, RSTART, RLENGTH)
    kind = register ~ /^%mm/ ? "MMX" : register ~ /^%k/ ? "AVX-512" : register ~ /^%bnd/ ? "MPX" : "SSE or AVX"
    what = mnemonic " on " register " (" kind ")"
  }
  if (what != "") {
    if (!(what in count)) { kinds++; where[what] = $1 " " text }
    count[what]++
  }
}
END {
  if (instructions == 0) {
    print "FAIL: " module ": objdump shows no instructions"
    exit 1
  }
  for (what in count) {
    place = where[what]
    sub(/^ +/, "", place)
    print "FAIL: " module " uses " what ", " count[what] (count[what] == 1 ? " time" : " times") ", first at " place | "sort"
  }
  close("sort")
  if (kinds) exit 1
  print "checked " module ": " instructions " instructions, all of them the Pentium'"'"'s"
}'

failures=0
for gau in "$@"; do
  name=$(basename "$gau")
  if ! listing=$($objdump -d --no-show-raw-insn "$gau"); then
    echo "FAIL: $name: objdump cannot read it"
    failures=$((failures + 1))
    continue
  fi
  awk -v module="$name" "$program" <<<"$listing" || failures=$((failures + 1))
done
[ $failures -eq 0 ] || { echo "$failures of $# modules fail"; exit 1; }
