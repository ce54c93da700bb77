#!/bin/sh
# Runs the store's native test under valgrind memcheck: no memory errors, and nothing
# definitely lost in the test process. (Children forked by the tests are not checked for
# leaks: some leave their parent's connections open on purpose, or end with _exit.)
set -e
cd "$(dirname "$0")/../.."
sh test/native/build.sh
log=build/native/memcheck.log
valgrind --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=none \
  --child-silent-after-fork=yes build/native/store_test "$@" 2>"$log"
grep -q "definitely lost: 0 bytes" "$log" || grep -q "no leaks are possible" "$log" || {
  cat "$log"
  exit 1
}
