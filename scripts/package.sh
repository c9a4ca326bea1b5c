#!/usr/bin/env bash
# Builds the Debian packages of the game from the normal build:
#   scripts/package.sh [folder]
# writes quorvane_<version>_amd64.deb (the programs) and
# quorvane-data_<version>_all.deb (the sample data set) into the folder
# (build/package by default), with the programs' dependencies found by
# dpkg-shlibdeps. The maintainer is QUORVANE_MAINTAINER ("Name <address>"),
# else DEBFULLNAME and DEBEMAIL, as for any Debian packager. Install with
# `sudo apt install ./build/package/quorvane*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/package}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
maintainer="${QUORVANE_MAINTAINER:-}"
if [ -z "$maintainer" ] && [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
  maintainer="$DEBFULLNAME <$DEBEMAIL>"
fi
if [ -z "$maintainer" ]; then
  echo "package.sh: no maintainer: set QUORVANE_MAINTAINER='Name <address>' (or DEBFULLNAME and DEBEMAIL)" >&2
  exit 2
fi
scripts/install-deps.sh
scripts/build.sh normal
(cd build && cpack -G DEB -B "$out" -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer")
ls "$out"/quorvane_*_amd64.deb "$out"/quorvane-data_*_all.deb
