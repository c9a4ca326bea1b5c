#!/usr/bin/env bash
# The speed ratios the benchmarks are held to, each from a subject and its
# peer run one after the other in the same pass, over several interleaved
# passes: prints the median and the range of each row beside its aim, and
# the machine's load when the passes started. Where a benchmark times both
# in each of its iterations, the row is the median of those pairs.
#   scripts/bench-ratios.sh [passes=3] [build dir=build]
set -euo pipefail
cd "$(dirname "$0")/.."
passes="${1:-3}"
dir="${2:-build}/bench"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for p in $(seq 1 "$passes"); do
  run() { # file benchmark filter
    "$dir/$2" --benchmark_filter="$3" --benchmark_format=json --benchmark_out="$out/$p-$1.json" \
      --benchmark_out_format=json >/dev/null 2>&1
  }
  run pack pack_bench 'BM_ReadEveryEntry'
  run springs model_bench 'BM_SkeletonsBesideGlm/springs:1'
  run slerp math_bench 'BM_PoseSlerpBesideGlm/exact:0'
  run trail trail_bench 'BM_TrailStrips/headless:0|BM_TrailHandWrittenGl/mode:0'
  run models model_bench 'BM_SkinnedModelsBesideOneDraw'
  run sprites texture_bench 'BM_SpriteFrame/[02]'
  run effects effect_bench 'BM_EffectFrame'
  run queue event_queue_bench 'BM_GameEventQueueBesideDeque/1000'
  run device device_bench 'BM_DeviceSprites/merged:1|BM_HandWrittenGl'
done
python3 - "$out" "$passes" <<'EOF'
import json, statistics, sys
out, passes = sys.argv[1], int(sys.argv[2])
def runs(f):
    return [{b["name"]: b for b in json.load(open(f"{out}/{p}-{f}.json"))["benchmarks"]} for p in range(1, passes + 1)]
def counter(f, name, key):
    return [r[name][key] for r in runs(f)]
def over(f, a, b):
    return [r[a]["real_time"] / r[b]["real_time"] for r in runs(f)]
rows = [
    ("pack read (fresh blocks) / plain read", counter("pack", "BM_ReadEveryEntry/blocks:1/real_time", "vs_plain_read_median"), ">= 0.9"),
    ("pack read (one buffer) / plain read", counter("pack", "BM_ReadEveryEntry/blocks:0/real_time", "vs_plain_read_median"), "-"),
    ("skeletons with springs / glm", counter("springs", "BM_SkeletonsBesideGlm/springs:1", "engine_vs_glm_median"), "<= 1.1"),
    ("pose slerp / glm", counter("slerp", "BM_PoseSlerpBesideGlm/exact:0", "engine_vs_glm_median"), "<= 1.25"),
    ("trail strips / one draw", over("trail", "BM_TrailStrips/headless:0", "BM_TrailHandWrittenGl/mode:0"), "<= 1.5"),
    ("skinned models / one draw", counter("models", "BM_SkinnedModelsBesideOneDraw", "skinned_vs_one_draw_median"), "<= 1.25"),
    ("20 textures / one texture", over("sprites", "BM_SpriteFrame/0", "BM_SpriteFrame/2"), "keep"),
    ("sorted particles / unsorted", over("effects", "BM_EffectFrame/sorted:1", "BM_EffectFrame/sorted:0"), "keep"),
    ("event queue / mutex deque", counter("queue", "BM_GameEventQueueBesideDeque/1000/real_time", "game_vs_deque_median"), "keep"),
    ("10,000 sprites / one draw", over("device", "BM_DeviceSprites/merged:1", "BM_HandWrittenGl"), "keep"),
]
for name, values, aim in rows:
    print(f"{name:40s} median {statistics.median(values):6.3f}  range {min(values):.3f}-{max(values):.3f}  aim {aim}")
EOF
