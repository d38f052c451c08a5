#!/bin/sh
# man_page.sh HELP2MAN PROGRAM VERSION OUT.1.gz: the manual page of PROGRAM from its --help,
# named after the first sentence of its description (the first line below "Usage:" that is
# not indented), cut at its first stop.
set -eu
help2man=$1 program=$2 version=$3 out=$4
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
summary=$("$program" --help | sed -n '2,${/^[^ ]/{s/[.:;] .*//;s/[.:;,]$//;p;q}}')
"$help2man" --no-info --no-discard-stderr --version-string="$version" --name="$summary" \
  --section=1 --source="ZELK" --manual="ZELK reader tools" --output="$out.1" "$program"
gzip -9n < "$out.1" > "$out.tmp"
rm -f "$out.1"
mv "$out.tmp" "$out"
