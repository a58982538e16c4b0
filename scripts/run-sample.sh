#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds imarchive and converts an archive of the bundled sample profile, by default the
# conversation with bob of 15 March 2007, to text on the terminal. Further arguments go to
# `imarchive convert`; a first argument that is not an option names another archive:
#   scripts/run-sample.sh
#   scripts/run-sample.sh --to html -o bob.html
#   scripts/run-sample.sh samples/alice/Archive/Conferences/book-club/20070318-alice.dat
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
archive=$repo/samples/alice/Archive/Messages/bob/20070315-alice.dat
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
  archive=$1
  shift
fi
tool=$("$repo/scripts/build-imarchive.sh")
exec "$tool" convert "$archive" "$@"
