#!/usr/bin/env bash
# Builds Plovik.Tensor and runs its main job, its tests, its benchmarks or its formatter.
#   ./build.sh main            build, then run the self-test suite (plovik -test)
#   ./build.sh test [PRESET]   build, then run every unit test (preset: release, asan, tsan)
#   ./build.sh test PRESET REGEX   the same, running only the tests whose names match REGEX
#   ./build.sh test PRESET -L LABEL   the same, running only the tests with the ctest label
#   ./build.sh bench [FILTER]  build the benchmarks (release), then run every benchmark program,
#                              each with --benchmark_filter=FILTER when given (a regex of names)
#   ./build.sh format          clang-format every C++ file under source/, tests/, bench/ that git
#                              tracks or would track (new files too; ignored files are skipped)
#   ./build.sh format --check  the same files checked, not changed: lists what the formatter
#                              would change and fails when there is anything
# JOBS=N (default: all cores) is the number of parallel jobs throughout: the build, ctest and the
# threads of the build-time vector-math check (passed on to it as PLOVIK_JOBS).
# Missing Debian packages are installed with apt-get when run as root.
set -euo pipefail
cd "$(dirname "$0")"

job=${1:-}
case "$job" in
  main|test|bench|format) ;;
  *) echo "usage: ./build.sh main | test [release|asan|tsan [REGEX | -L LABEL]] | bench [FILTER] | format [--check]" >&2
     exit 2 ;;
esac

if [ "$job" = format ]; then
  mode=${2:-}
  formatter=$(command -v clang-format || command -v clang-format-14 || true)
  if [ -z "$formatter" ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing missing packages: clang-format" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends clang-format >/dev/null 2>&1 ||
      { apt-get update >/dev/null && apt-get install -y --no-install-recommends clang-format >/dev/null; }
    formatter=$(command -v clang-format || true)
  fi
  [ -n "$formatter" ] || { echo "clang-format is missing. Install it with: sudo apt-get install clang-format" >&2; exit 1; }
  # tracked files and new ones not yet added (not those git ignores); a tracked file deleted from
  # the work tree is no longer there to format
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    'source/*.h' 'source/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.h' 'bench/*.cpp' |
    sort -u | while IFS= read -r file; do [ -f "$file" ] && printf '%s\n' "$file"; done)
  case "$mode" in
    "") exec "$formatter" -i --style=file "${files[@]}" ;;
    --check) exec "$formatter" --dry-run -Werror --style=file "${files[@]}" ;;
    *) echo "usage: ./build.sh format [--check]" >&2; exit 2 ;;
  esac
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a positive number of parallel jobs, not '$jobs'" >&2
  exit 1
fi
export PLOVIK_JOBS=$jobs

if [ "$job" = bench ]; then
  preset=release
  filter=${2:-}
else
  preset=${2:-release}
  regex=${3:-}
  label=
  if [ "$regex" = -L ]; then
    label=${4:?"./build.sh test PRESET -L LABEL"}
    regex=
  fi
fi

needed=(cmake make g++ pkg-config libopenblas-dev libgtest-dev libbenchmark-dev)
missing=()
for pkg in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing missing packages: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
      { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
  else
    echo "Missing packages: ${missing[*]}. Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
if [ "$job" = main ]; then
  cmake --build --preset "$preset" --target plovik -j "$jobs"
  exec "build/$preset/plovik" -test
elif [ "$job" = bench ]; then
  grep -q '^PLOVIK_BUILD_BENCH:BOOL=ON' "build/$preset/CMakeCache.txt" ||
    { echo "The $preset build has no benchmarks (PLOVIK_BUILD_BENCH is OFF)" >&2; exit 1; }
  cmake --build --preset "$preset" -j "$jobs"
  status=0
  for program in "build/$preset/bench/"Bench*; do
    [ -x "$program" ] || continue
    if [ -n "$filter" ]; then
      # a program none of whose benchmarks match says so; that is no failure
      out=$("$program" --benchmark_filter="$filter" 2>&1) || status=1
      grep -q '^Failed to match any benchmarks' <<<"$out" && continue
      printf '== %s\n%s\n' "$(basename "$program")" "$out"
    else
      echo "== $(basename "$program")"
      "$program" || status=1
    fi
  done
  exit "$status"
else
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" ${regex:+-R "$regex"} ${label:+-L "$label"}
fi
