#!/bin/sh
# Runs each harness for SECONDS on its corpus (fuzz/corpus/NAME, plus the test
# fixtures for the text and .reg harnesses). New inputs go to build/fuzz/corpus/NAME;
# a finding is saved under build/fuzz/findings/ and fails the run.
# Usage: fuzz/run.sh SECONDS [harness...]   (build first with fuzz/build.sh)
set -u
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [harness...]}
shift
harnesses=${*:-"utf_conversion env_expansion reg_roundtrip store_model"}

status=0
mkdir -p build/fuzz/findings
for harness in $harnesses; do
  work="build/fuzz/corpus/$harness"
  mkdir -p "$work" "fuzz/corpus/$harness"
  seeds="fuzz/corpus/$harness"
  case $harness in
    utf_conversion | reg_roundtrip)
      seeds="$seeds test/fixtures"
      [ -d test/conformance/scenarios ] && seeds="$seeds test/conformance/scenarios" ;;
  esac
  dict=""
  [ -f "fuzz/$harness.dict" ] && dict="-dict=fuzz/$harness.dict"
  log="build/fuzz/$harness.log"
  # shellcheck disable=SC2086
  "build/fuzz/$harness" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$harness-" $dict \
    "$work" $seeds >"$log" 2>&1
  code=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $code -eq 0 ]; then
    echo "$harness: ${runs:-?} inputs in ${seconds} s, no finding"
  else
    status=1
    echo "$harness: FAILED (exit $code) after ${runs:-?} inputs; log $log"
    grep -E 'check failed|ERROR: |SUMMARY|Test unit written' "$log" | head -8
  fi
done
exit $status
