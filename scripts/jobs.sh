#!/usr/bin/env bash
# Prints how many jobs may run at once: one per core, but no more than the
# memory now available holds at MB megabytes each (at least one).
#   scripts/jobs.sh MB
# A compiler of the sanitizer build takes up to about 0.8 GB on our largest
# test sources; a machine shared with other builds has less than it has cores.
set -euo pipefail
per_mb="${1:?usage: scripts/jobs.sh MB}"
cores="$(nproc)"
avail_kb="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)"
if [ -z "$avail_kb" ]; then
  echo "$cores"
  exit 0
fi
by_memory=$(( avail_kb / 1024 / per_mb ))
jobs=$(( by_memory < cores ? by_memory : cores ))
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"
