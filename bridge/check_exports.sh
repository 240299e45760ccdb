#!/bin/sh
# The library exports exactly the functions its version script lists.
set -eu
lib=$1
map=$2
want=$(sed -n 's/^ *\(tarnix_[a-z_]*\);$/\1/p' "$map" | sort)
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRr]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$want" != "$got" ]; then
  echo "exported symbols differ from $map"
  echo "want:"; echo "$want"
  echo "got:"; echo "$got"
  exit 1
fi
echo "exports: $(echo "$got" | tr '\n' ' ')"
