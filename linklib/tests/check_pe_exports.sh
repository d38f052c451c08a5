#!/bin/sh
# Fails unless the DLL exports exactly the interface table: each of the fourteen functions by
# its name and by its ordinal. Usage: check_pe_exports.sh OBJDUMP zelk232.dll
expected="1 W_GetPortParams
2 W_SetPortParams
3 W_GetLogParams
4 W_SetLogParams
5 W_EnableLog
6 W_DisableLog
7 W_IO
8 W_LastAnswer
9 W_LastRequest
10 W_GetProtocolParams
11 W_SetProtocolParams
12 W_GetIPParams
13 W_SetIPParams
14 W_SetTimeouts"
table=$("$1" -p "$2") || exit 1
# "[Ordinal/Name Pointer] Table" lists "[index] name", the ordinal being index + Ordinal Base;
# the address table must hold no entry beyond the named ones (nothing exported by ordinal only).
actual=$(printf '%s\n' "$table" | awk '
  /^Ordinal Base/ { base = $3 }
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  names && /^[ \t]*$/ { names = 0 }
  names { gsub(/[][]/, " "); print $1 + base, $2 }
  /^[ \t]*Export Address Table[ \t]+[0-9a-fA-F]+$/ && count == "" { count = $NF }
  END { print "entries", count }' | sort -n)
want=$(printf '%s\nentries 0000000e\n' "$expected" | sort -n)
[ "$actual" = "$want" ] && exit 0
echo "export table differs from the interface table:"
printf '%s\n' "$actual"
exit 1
