#!/usr/bin/env bash
# Branch coverage of the model-file reader and the instance code (outside CI): a native build with
# clang's coverage instrumentation runs the model, tools and media suites, and the LZ and MV1 fuzz
# targets replay their corpora once; llvm-cov then reports per file.
#   scripts/coverage.sh [build-folder]          (default: build-coverage/ in the checkout)
#   TOVALUNA_FUZZ_DIR=<folder>                   where scripts/fuzz.sh keeps its corpora
#                                                (default ${TMPDIR:-/tmp}/tovaluna-fuzz)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$top/build-coverage}")
corpora=${TOVALUNA_FUZZ_DIR:-${TMPDIR:-/tmp}/tovaluna-fuzz}
bash "$top/scripts/install-deps.sh" >/dev/null
instrument="-fprofile-instr-generate -fcoverage-mapping"

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DTOVALUNA_BUILD_WINDOWS=OFF -DTOVALUNA_SANITIZE=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for suite in model tools assetgen; do
  exe=$build/tests/${suite}_tests
  objects+=("$exe")
  (cd "$build/tests" && LLVM_PROFILE_FILE="$profiles/$suite-%p.profraw" "$exe" --gtest_brief=1 >/dev/null) ||
    { echo "coverage: the $suite suite failed" >&2; exit 1; }
done

# The fuzz targets, built with the same instrumentation, each run every input of its corpus once.
fuzz=$build/fuzz
# The seed makers are instrumented too; their profiles are not wanted.
LLVM_PROFILE_FILE="$fuzz/seedmaker-%p.profraw" FUZZ_BUILD_ONLY=1 FUZZ_INSTRUMENT="$instrument" TOVALUNA_FUZZ_DIR="$fuzz" \
  bash "$top/scripts/fuzz.sh" 0 lz_fuzz mv1_reader_fuzz >/dev/null
for name in lz_fuzz mv1_reader_fuzz; do
  objects+=("$fuzz/$name")
  inputs=("$fuzz/$name.seeds")
  [ -d "$corpora/$name.corpus" ] && inputs+=("$corpora/$name.corpus")
  LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$fuzz/$name" -runs=0 "${inputs[@]}" >/dev/null 2>&1 ||
    { echo "coverage: $name failed on its corpus" >&2; exit 1; }
  echo "coverage: $name replayed $(find "${inputs[@]}" -type f | wc -l) inputs"
done

llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"
sources=()
for f in ModelLz ModelReader ModelReadAnim ModelBaseSetup ModelTangents ModelInstance ModelAnim ModelAnimKeys \
         ModelFrameMatrices; do
  sources+=("$top/model/$f.cpp")
done
args=()
for o in "${objects[@]:1}"; do args+=(-object "$o"); done
llvm-cov report "${objects[0]}" "${args[@]}" -instr-profile="$build/coverage.profdata" \
  -show-branch-summary "${sources[@]}"
