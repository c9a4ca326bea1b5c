# Shared by the tests of the tree's script checks (sourced): `expect WHAT
# CONDITION` prints ok or FAILED and keeps the failure in $fails; `plant FILE
# TEXT` writes a file of the planted tree $tree, made fresh here and removed
# on exit.
fails=0
expect() { # description, condition
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fails=1; fi
}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
plant() { mkdir -p "$(dirname "$tree/$1")"; printf '%s\n' "$2" > "$tree/$1"; }
# `expect_quiet WHAT FOLDER`: the check ($check) passes on FOLDER; what it
# said is shown when it does not.
expect_quiet() {
  out=$("$check" "$2" 2>&1); rc=$?
  expect "$1" "[ $rc -eq 0 ]"
  [ $rc -eq 0 ] || echo "$out"
}
