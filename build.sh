#!/usr/bin/env bash
# Builds Plovik.Tensor and runs its main job or its tests.
#   ./build.sh main            build, then run the self-test suite (plovik -test)
#   ./build.sh test [PRESET]   build, then run every unit test (preset: release, asan, tsan)
#   ./build.sh test PRESET REGEX   the same, running only the tests whose names match REGEX
# Missing Debian packages are installed with apt-get when run as root.
set -euo pipefail
cd "$(dirname "$0")"

job=${1:-}
preset=${2:-release}
regex=${3:-}
case "$job" in
  main|test) ;;
  *) echo "usage: ./build.sh main | ./build.sh test [release|asan|tsan [REGEX]]" >&2; exit 2 ;;
esac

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

jobs=$(nproc 2>/dev/null || echo 4)
[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
if [ "$job" = main ]; then
  cmake --build --preset "$preset" --target plovik -j "$jobs"
  exec "build/$preset/plovik" -test
else
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" ${regex:+-R "$regex"}
fi
