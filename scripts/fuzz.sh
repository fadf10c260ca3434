#!/usr/bin/env bash
# Builds and runs the libFuzzer targets tests/fuzz/*_fuzz.cpp (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) for a given number of executions each, and prints the counts.
#
#   scripts/fuzz.sh [RUNS] [TARGET...]     RUNS defaults to 100000; TARGET is a name like lz_fuzz
#   FUZZ_JOBS=N scripts/fuzz.sh ...        a campaign: N worker processes per target (libFuzzer's
#                                          fork mode), RUNS counted over all of them
#
# Each target file names the sources it needs besides itself in comment lines
#   // fuzz-sources: model/ModelLz.cpp platform/core/*.cpp     (paths from the checkout, globs allowed)
#   // fuzz-flags: -DSOMETHING -ldl                             (optional extra compiler/linker flags)
# A target that has a FUZZ_MAKE_SEEDS section defines `extern "C" int FuzzMakeSeeds(const char*)`,
# which writes seed inputs (made by our own packers and writers) into the folder it is given; the
# script builds it as a small program and runs it before fuzzing.
#
# Work folder (binaries, seeds, the growing corpus, logs): $TOVALUNA_FUZZ_DIR, by default
# ${TMPDIR:-/tmp}/tovaluna-fuzz. Compiler: $FUZZ_CXX, by default clang++.
# FUZZ_BUILD_ONLY=1 only builds the targets and makes their seeds; FUZZ_INSTRUMENT replaces the
# sanitizer flags (scripts/coverage.sh builds the targets with coverage instrumentation instead).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
work=${TOVALUNA_FUZZ_DIR:-${TMPDIR:-/tmp}/tovaluna-fuzz}
cxx=${FUZZ_CXX:-clang++}

runs=${1:-100000}
if ! [[ $runs =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [RUNS] [TARGET...]" >&2
  exit 2
fi
shift || true

targets=()
if (($#)); then
  for name in "$@"; do
    name=${name%.cpp}
    [[ -f $top/tests/fuzz/$name.cpp ]] || { echo "fuzz: no target tests/fuzz/$name.cpp" >&2; exit 2; }
    targets+=("$top/tests/fuzz/$name.cpp")
  done
else
  shopt -s nullglob
  targets=("$top"/tests/fuzz/*_fuzz.cpp)
  shopt -u nullglob
fi
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets" >&2
  exit 2
fi

command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found (install clang and libclang-rt-14-dev)" >&2; exit 1; }
mkdir -p "$work"
probe=$work/probe.cpp
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe"
if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$work/probe" 2>/dev/null; then
  echo "fuzz: $cxx cannot link libFuzzer (install libclang-rt-14-dev)" >&2
  exit 1
fi

common=(-std=c++17 -g -O1 -fno-omit-frame-pointer -I"$top" -pthread)
if [[ -n ${FUZZ_INSTRUMENT:-} ]]; then
  read -r -a sanitize <<<"$FUZZ_INSTRUMENT"
else
  sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=all)
fi

# The value of a "// name: ..." comment line of a target (all such lines joined).
comment_value() {
  sed -n "s|^// $1:[[:space:]]*||p" "$2" | tr '\n' ' '
}

failed=0
summary=()
for target in "${targets[@]}"; do
  name=$(basename "$target" .cpp)
  # A glob that matches nothing is fine (a folder without sources yet); a missing plain path is not.
  sources=()
  set -f
  patterns=($(comment_value fuzz-sources "$target"))
  flags=($(comment_value fuzz-flags "$target"))
  set +f
  for pattern in "${patterns[@]}"; do
    if [[ $pattern == *[*?[]* ]]; then
      for file in "$top"/$pattern; do
        [[ -f $file ]] && sources+=("$file")
      done
    elif [[ -f $top/$pattern ]]; then
      sources+=("$top/$pattern")
    else
      echo "fuzz: $name: no file $pattern" >&2
      exit 1
    fi
  done

  echo "== $name: building"
  "$cxx" "${common[@]}" "${sanitize[@]}" -fsanitize=fuzzer "$target" "${sources[@]}" "${flags[@]}" -o "$work/$name"

  seeds=$work/$name.seeds
  corpus=$work/$name.corpus
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  if grep -q FUZZ_MAKE_SEEDS "$target"; then
    main=$work/seed_main.cpp
    printf '%s\n' 'extern "C" int FuzzMakeSeeds(const char* folder);' \
      'int main(int argc, char** argv) { return argc < 2 ? 2 : FuzzMakeSeeds(argv[1]); }' >"$main"
    "$cxx" "${common[@]}" "${sanitize[@]}" -DFUZZ_MAKE_SEEDS "$main" "$target" "${sources[@]}" "${flags[@]}" \
      -o "$work/$name.seedmaker"
    "$work/$name.seedmaker" "$seeds"
  fi
  if [[ ${FUZZ_BUILD_ONLY:-} == 1 ]]; then
    echo "== $name: built, $(find "$seeds" -type f | wc -l) seeds"
    continue
  fi
  echo "== $name: $(find "$seeds" -type f | wc -l) seeds, $(find "$corpus" -type f | wc -l) corpus files; $runs runs"

  log=$work/$name.log
  status=0
  jobs=${FUZZ_JOBS:-1}
  started=$(date +%s)
  if ((jobs > 1)); then
    (cd "$work" && "./$name" -fork="$jobs" -runs="$runs" -artifact_prefix="$work/$name-" "$corpus" "$seeds") \
      >"$log" 2>&1 || status=$?
    # Fork mode reports "#RUNS: cov: N ..." lines as the workers finish their jobs.
    executed=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
  else
    (cd "$work" && "./$name" -runs="$runs" -print_final_stats=1 -artifact_prefix="$work/$name-" "$corpus" "$seeds") \
      >"$log" 2>&1 || status=$?
    executed=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -n 1)
  fi
  seconds=$(( $(date +%s) - started ))
  rate=$(( ${executed:-0} / (seconds > 0 ? seconds : 1) ))
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | sed 's/cov: //')
  findings=$(find "$work" -maxdepth 1 -name "$name-crash-*" -o -maxdepth 1 -name "$name-leak-*" -o -maxdepth 1 -name "$name-oom-*" | wc -l)
  if ((status != 0)); then
    failed=1
    echo "== $name: FAILED (exit $status) after ${executed:-?} executions; log: $log"
    grep -E "ERROR|SUMMARY|$name:|Test unit written" "$log" | head -n 20 || true
    summary+=("$name: FAILED")
  else
    echo "== $name: ${executed:-?} executions in ${seconds} s ($rate per second, $jobs worker(s)), coverage ${coverage:-?} edges, corpus $(find "$corpus" -type f | wc -l) files, $findings findings"
    summary+=("$name: ${executed:-?} executions, $rate per second, coverage ${coverage:-?}, $findings findings")
  fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
