# Shared by the tests of the tree's checks: expect prints ok or FAILED for a
# condition and remembers a failure in fails.
fails=0
expect() { # description, condition
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fails=1; fi
}
# The check on the real tree passes; what it printed when it did not.
expect_tree_passes() { # check, source root, description
  local out rc
  out=$("$1" "$2" 2>&1); rc=$?
  expect "$3" "[ $rc -eq 0 ]"
  [ $rc -eq 0 ] || echo "$out"
}
