#!/bin/sh
# A macro check: return code 1 lets the program run.
[ "$(date +%u)" -le 5 ] && exit 1
exit 0
