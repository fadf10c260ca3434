#!/usr/bin/env bash
# The window checks of window_test.sh with Direct3D 11 unavailable, so that the program runs on
# Direct3D 9.
#   window_d3d9_test.sh <windows-build-folder>
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}d3d11=d"
exec bash "$(dirname "${BASH_SOURCE[0]}")/window_test.sh" "$@"
