#!/usr/bin/env bash
# Checks ov_asan_plan's choice at and around the deadline, and which tests and programs
# ov_asan_core_tests picks from a small CMake project.
set -euo pipefail
root="$1"
source "$root/scripts/deps.sh"
source "$root/scripts/sanitizers.sh"
failures=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got '$2', expected '$3'"
    failures=$((failures + 1))
  else
    echo "PASS: $1"
  fi
}
choice() { ov_asan_plan "$@" | tail -n 1; }

# Rows: name, seconds so far, normal build, normal suite, deadline offset from the projected
# end (deadline = end + offset), expected choice.
while read -r name elapsed build suite offset expected; do
  end=$((elapsed + build * OV_ASAN_BUILD_PERCENT / 100 + suite * OV_ASAN_SUITE_PERCENT / 100))
  deadline=$((end + offset))
  [ "$offset" = past ] && deadline=$elapsed
  check "$name" "$(OV_SANITIZER_DEADLINE=$deadline choice "$elapsed" "$build" "$suite")" "$expected"
done <<'ROWS'
ends_well_before 600 300 200 1000 full
ends_on_deadline 1680 1020 659 0 full
ends_a_second_late 1680 1020 659 -1 core
ends_far_late 2700 2000 900 -2000 core
nothing_measured 10 0 0 0 full
ROWS
check already_at_deadline "$(OV_SANITIZER_DEADLINE=1680 choice 1680 1020 659)" none
check already_past_deadline "$(OV_SANITIZER_DEADLINE=100 choice 1680 0 0)" none
# Whole output first: head closing the pipe early would end the plan with SIGPIPE.
plan=$(OV_SANITIZER_DEADLINE=4800 ov_asan_plan 1680 1020 659)
line=$(head -n 1 <<<"$plan")
asan_build=$((1020 * OV_ASAN_BUILD_PERCENT / 100))
asan_suite=$((659 * OV_ASAN_SUITE_PERCENT / 100))
check projection_printed "$(grep -c "1680 s so far.*= ${asan_build} s.*= ${asan_suite} s.*ends at $((1680 + asan_build + asan_suite)) s, deadline 4800 s" <<<"$line")" 1

# A project with a program run by two tests (one named for it with a suffix), one labelled
# test, one picked by name and one left out.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
echo 'int main() { return 0; }' > "$work/src/main.c"
cat > "$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(plan C)
enable_testing()
foreach(t tst_alpha tst_beta tst_gamma tst_delta)
  add_executable(${t} main.c)
endforeach()
add_test(NAME tst_alpha COMMAND tst_alpha)
add_test(NAME tst_alpha_redis COMMAND tst_alpha)
set_tests_properties(tst_alpha tst_alpha_redis PROPERTIES LABELS "reliable;widgets")
add_test(NAME tst_beta COMMAND tst_beta)
set_tests_properties(tst_beta PROPERTIES LABELS http)
add_test(NAME tst_gamma COMMAND tst_gamma)
set_tests_properties(tst_gamma PROPERTIES LABELS board)
add_test(NAME tst_delta COMMAND tst_delta)
set_tests_properties(tst_delta PROPERTIES LABELS httpish)
CMAKE
cmake -S "$work/src" -B "$work/build" -G Ninja >/dev/null
picked() {
  OV_ASAN_CORE_LABELS="$1" OV_ASAN_CORE_TESTS="$2" bash -c \
    'source "$0/scripts/deps.sh"; source "$0/scripts/sanitizers.sh"; ov_asan_core_tests "$1"' \
    "$root" "$work/build" | sort | paste -sd ' '
}
# Nothing built yet: CTest lists no command, the programs come from the test names.
check picked_unbuilt "$(picked 'reliable|http' '^tst_gamma$')" \
  "target tst_alpha target tst_beta target tst_gamma test tst_alpha test tst_alpha_redis test tst_beta test tst_gamma"
cmake --build "$work/build" >/dev/null
check picked_built "$(picked 'reliable|http' '^tst_gamma$')" \
  "target tst_alpha target tst_beta target tst_gamma test tst_alpha test tst_alpha_redis test tst_beta test tst_gamma"
check picked_label_whole_word "$(picked 'http' '^$')" "target tst_beta test tst_beta"
check picked_nothing "$(picked 'none' '^$')" ""

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
