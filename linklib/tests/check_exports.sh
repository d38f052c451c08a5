#!/bin/sh
# Fails unless the library defines exactly the fourteen exported functions.
expected="W_DisableLog W_EnableLog W_GetIPParams W_GetLogParams W_GetPortParams W_GetProtocolParams W_IO W_LastAnswer W_LastRequest W_SetIPParams W_SetLogParams W_SetPortParams W_SetProtocolParams W_SetTimeouts"
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$actual" = "$expected" ] && exit 0
echo "exported: $actual"
exit 1
