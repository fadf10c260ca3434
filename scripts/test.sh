#!/usr/bin/env bash
# Installs what is missing, builds both configurations and runs every test: native suites under
# AddressSanitizer/UndefinedBehaviorSanitizer, Windows suites and end-to-end tests under Wine.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOVALUNA_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$build"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
