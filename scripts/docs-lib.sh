# Shared by the scripts that make the pictures in docs/ (source it): installs what is missing,
# builds both configurations, checks that the Windows build has its media, and makes a fresh run
# folder that is removed on exit.
#   docs_prepare <program.exe>   sets TOP, APP (the Windows build's app folder) and RUNDIR, with
#                                the program and media/ copied into RUNDIR
set -euo pipefail

docs_prepare() {
  TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local build=${TOVALUNA_BUILD_DIR:-$TOP/build}
  bash "$TOP/scripts/install-deps.sh"
  bash "$TOP/scripts/build.sh" "$build" >/dev/null
  APP=$build/windows/app
  [ -d "$APP/media" ] || { echo "$(basename "$0"): $APP/media is missing (the asset generator did not run)" >&2; exit 1; }
  [ -f "$APP/$1" ] || { echo "$(basename "$0"): $APP/$1 is not built" >&2; exit 1; }
  RUNDIR=$(mktemp -d "${TMPDIR:-/tmp}/tovaluna-docs.XXXXXX")
  trap 'rm -rf "$RUNDIR"' EXIT
  cp "$APP/$1" "$RUNDIR/"
  cp -r "$APP/media" "$RUNDIR/"
  mkdir -p "$TOP/docs"
}
