#!/bin/sh
# man_page.sh HELP2MAN PROGRAM VERSION OUT.1.gz: the manual page of PROGRAM from its --help,
# named after the line under its "Usage:" line.
set -eu
help2man=$1 program=$2 version=$3 out=$4
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
summary=$("$program" --help | sed -n '2{s/[.:]$//;p;q}')
"$help2man" --no-info --no-discard-stderr --version-string="$version" --name="$summary" \
  --section=1 --source="ZELK" --manual="ZELK reader tools" "$program" | gzip -9n > "$out.tmp"
mv "$out.tmp" "$out"
