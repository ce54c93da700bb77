#!/bin/sh
# Builds the store's native test program into build/native/store_test.
set -e
cd "$(dirname "$0")/../.."
mkdir -p build/native
g++ -std=c++17 -Wall -Wextra -g -O1 -I. $(pkg-config --cflags sqlite3) \
  -o build/native/store_test test/native/*.cc \
  platform/text_posix.cc platform/registry_store.cc platform/store_*.cc platform/watch_inotify.cc \
  $(pkg-config --libs sqlite3)
