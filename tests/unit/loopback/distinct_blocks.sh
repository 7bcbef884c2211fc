#!/usr/bin/env bash
# ctest runs the unit-test binaries side by side, and each one listens on loopback addresses of
# its own (miners, farms, web pages on fixed ports). Two binaries listening in one 127.0.N.0/24
# block can take each other's ports and fail at random. This lists every block each binary's
# sources name (a binary is a folder with a CMakeLists.txt, without the folders below it that
# have their own; 127.0.0.x aside: there listeners take the ports the kernel picks) and fails
# when one block belongs to two binaries.
set -euo pipefail
unit=$(cd "$(dirname "$0")/.." && pwd)
owners=$(
    find "$unit" -name '*.cpp' -o -name '*.h' | while read -r source; do
        dir=$(dirname "$source")
        while [[ ! -f "$dir/CMakeLists.txt" && "$dir" != "$unit" ]]; do dir=$(dirname "$dir"); done
        grep -hoE '127\.0\.[0-9]{1,3}\.' "$source" | grep -v '^127\.0\.0\.$' |
            sed "s|^|${dir#"$unit"/} |" || true
    done | sort -u
)
shared=$(awk '{ owner[$2] = owner[$2] ? owner[$2] " " $1 : $1; n[$2]++ }
              END { for (b in n) if (n[b] > 1) print b "0/24: " owner[b] }' <<<"$owners" | sort)
if [[ -n "$shared" ]]; then
    echo "loopback blocks named by more than one test binary:" >&2
    echo "$shared" >&2
    exit 1
fi
