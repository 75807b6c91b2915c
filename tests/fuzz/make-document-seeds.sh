#!/usr/bin/env bash
# Writes the nesting seeds of fuzz_document into tests/fuzz/document-seeds (outputs committed): one object
# nested at the load's bound, one past it and one far past it, so that a short run reaches both sides.
set -euo pipefail
cd "$(dirname "$0")/document-seeds"

# seed NAME LEVELS OPEN CLOSE: a PDF whose third object nests OPEN ... CLOSE LEVELS deep.
seed() {
  local open="" close="" i
  for ((i = 0; i < $2; i++)); do open+=$3; close+=$4; done
  local pdf=$'%PDF-1.4\n' offsets=() object
  for object in "<< /Type /Catalog /Pages 2 0 R >>" "<< /Type /Pages /Kids [] /Count 0 >>" "${open} 1${close}"; do
    offsets+=("${#pdf}")
    pdf+="$((${#offsets[@]})) 0 obj"$'\n'"$object"$'\n'"endobj"$'\n'
  done
  local xref=${#pdf} offset
  pdf+=$'xref\n0 4\n0000000000 65535 f \n'
  for offset in "${offsets[@]}"; do pdf+=$(printf '%010d 00000 n ' "$offset")$'\n'; done
  pdf+=$'trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n'"$xref"$'\n%%EOF\n'
  printf '%s' "$pdf" >"$1.pdf"
}

seed dictionaries-16 16 "<</A" ">>"
seed dictionaries-17 17 "<</A" ">>"
seed dictionaries-10000 10000 "<</A" ">>"
seed arrays-and-dictionaries-16 8 "<</A[" "]>>"
