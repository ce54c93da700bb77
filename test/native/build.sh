#!/bin/sh
# Builds a native program against the store into build/native/NAME:
#   store_test (the default)  the store's native tests, test/native/*.cc (native.test.js)
#   heap_growth               the C heap over many rounds of the services,
#                             test/reliability/heap_growth.cc (full-run.js heap)
set -e
cd "$(dirname "$0")/../.."
program=${1:-store_test}
case "$program" in
  # hooks_test.cc wraps these two of the store's calls.
  store_test) sources="test/native/*.cc"
              wraps="-Wl,--wrap=open -Wl,--wrap=_ZN8platform5store8WalIndex4readEP7sqlite3Ph" ;;
  heap_growth) sources="test/reliability/heap_growth.cc" wraps="" ;;
  *) echo "build.sh: no program $program (store_test, heap_growth)" >&2; exit 2 ;;
esac
mkdir -p build/native
g++ -std=c++17 -Wall -Wextra -g -O1 -I. $(pkg-config --cflags sqlite3) \
  -o "build/native/$program" $sources $wraps \
  $(node scripts/programs.js sources store) \
  $(pkg-config --libs sqlite3)
