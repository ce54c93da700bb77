#!/bin/sh
# Builds the libFuzzer harnesses into build/fuzz/, all of them or those named.
# Usage: fuzz/build.sh [utf_conversion env_expansion reg_roundtrip store_model]
set -e
cd "$(dirname "$0")/.."

CXX=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}
if [ -z "$CXX" ]; then
  echo "fuzz/build.sh: clang++ not found (install clang and libclang-rt-14-dev)" >&2
  exit 2
fi
FLAGS="-std=c++17 -g -O1 -Wall -Wextra -Werror -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all"

text=$(node scripts/programs.js sources text_sources)
harnesses=${*:-"utf_conversion env_expansion reg_roundtrip store_model"}
mkdir -p build/fuzz
for harness in $harnesses; do
  case $harness in
    utf_conversion) sources="$text" libs="" ;;
    env_expansion) sources="$text" libs="" ;;
    reg_roundtrip)
      sources="$text $(node scripts/programs.js sources reg_format_sources)"
      libs="" ;;
    store_model)
      sources=$(node scripts/programs.js sources store)
      FLAGS_EXTRA=$(pkg-config --cflags sqlite3)
      libs=$(pkg-config --libs sqlite3) ;;
    *) echo "fuzz/build.sh: unknown harness $harness" >&2; exit 2 ;;
  esac
  # shellcheck disable=SC2086
  $CXX $FLAGS ${FLAGS_EXTRA:-} -o "build/fuzz/$harness" "fuzz/$harness.cc" $sources $libs
  FLAGS_EXTRA=
  echo "build/fuzz/$harness"
done
