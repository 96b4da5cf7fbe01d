# Sourced by scripts/test and scripts/prerelease: the sanitizer builds and the suites they run.
# Needs scripts/deps.sh sourced first (ov_build_env).

OV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OV_SUPPRESSIONS="$OV_ROOT/tests/sanitizers"

# The tests of the parts that run threads of their own: log writer, HTTP thread and its
# clients, reliable, the room stand-in, wrapper and harness, the push channel, settings and
# disk cleanup threads, the Lottie renderer, image scaling, video routing, the tiles, the
# Redis room, the smart pen and the uploaders.
OV_THREADED_TESTS='^tst_(log|networkmanager|download|httphelperbase|timecalibrator|reliablesocket|reliableclient|roomwire|roomwireredis|roomwire_devices|roomwire_screen|roomwire_screen_redis|screenshare|devicecheck|robotpenwindows|zoneframewrapper|roomharness|roomactions|sensityword|websocketlistener|globalwebsocketmanager|globalconfig|diskspacemanager|batchrenderer|imagescaling|.*video.*|.*peerview.*|.*ferrybox.*|.*uploader.*)$'

ov_sanitizer_env() {
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$OV_SUPPRESSIONS/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$OV_SUPPRESSIONS/ubsan.supp"
  export TSAN_OPTIONS="suppressions=$OV_SUPPRESSIONS/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"
  export QTWEBENGINE_DISABLE_SANDBOX=1
}

# ov_sanitized_build <dir> <address|thread> [targets...]: configures once and builds.
ov_sanitized_build() {
  local dir="$1" kind="$2"
  shift 2
  ov_build_env
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$OV_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE="$kind" \
      -DOV_BUILD_BENCH=OFF -DOV_BUILD_FUZZ=OFF
  fi
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j "$(nproc)" --target "$@"
  else
    cmake --build "$dir" -j "$(nproc)"
  fi
}

# ov_sanitized_ctest <dir> [ctest args...]
ov_sanitized_ctest() {
  local dir="$1"
  shift
  ov_sanitizer_env
  (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@")
}

# Tests run with every ASan and UBSan check but the leak check, by label:
# - skinglow, opengl: they draw with Mesa's software OpenGL driver, or open windows on Xvfb
#   through Qt's xcb platform, whose GLX integration loads that driver for every window; it
#   leaks at exit and is unloaded before LeakSanitizer looks, so its allocations carry no
#   module name a suppression could match.
# - qtquick: they render QML on Qt Quick's software scene graph inside a QQuickWidget; the
#   pictures its rectangle and text nodes cache (about 2.5 MB of QImage, paint engine and pen
#   data) stay reachable only from the offscreen screen that Qt never deletes, so they are
#   reported as indirect leaks under that suppressed screen, with stacks inside Qt Gui alone.
OV_NO_LEAK_CHECK_LABELS='skinglow|opengl|qtquick'

# What the ASan+UBSan run costs beside the normal one, in percent, measured on this machine
# from cold (ccache off): its build's CPU time over the normal build's for the same targets,
# and its suite's wall time over the normal suite's for the same tests.
OV_ASAN_BUILD_PERCENT=136
OV_ASAN_SUITE_PERCENT=167
# CI stops a run at 90 minutes; the sanitizer run is planned to end by this many seconds after
# scripts/test started, leaving room for a slower machine than the one the factors came from.
OV_SANITIZER_DEADLINE="${OV_SANITIZER_DEADLINE:-4800}"
# When the whole suite does not fit: the tests of the parts that run threads or read outside
# input (the room stand-in, reliable, HTTP, the protocol, the board records, the log and the
# other foundation code, the push channel), with every threaded test. Both can be set from
# outside for a narrower run.
OV_ASAN_CORE_LABELS="${OV_ASAN_CORE_LABELS:-room|reliable|http|protocol|foundation|websocket}"
OV_ASAN_CORE_TESTS="${OV_ASAN_CORE_TESTS:-^tst_board(graphrecords|objectroom|sync)\$|$OV_THREADED_TESTS}"

# ov_asan_plan <seconds so far> <normal build seconds> <normal suite seconds>: prints the
# projection and then, on its last line, "full", "core" or "none".
ov_asan_plan() {
  local elapsed="$1" build="$2" suite="$3"
  local asan_build=$((build * OV_ASAN_BUILD_PERCENT / 100))
  local asan_suite=$((suite * OV_ASAN_SUITE_PERCENT / 100))
  local end=$((elapsed + asan_build + asan_suite))
  echo "== Projection: ${elapsed} s so far (normal build ${build} s, suite ${suite} s);" \
    "sanitizer build ${build} s x $((OV_ASAN_BUILD_PERCENT / 100)).$(printf '%02d' $((OV_ASAN_BUILD_PERCENT % 100))) = ${asan_build} s," \
    "suite ${suite} s x $((OV_ASAN_SUITE_PERCENT / 100)).$(printf '%02d' $((OV_ASAN_SUITE_PERCENT % 100))) = ${asan_suite} s;" \
    "ends at ${end} s, deadline ${OV_SANITIZER_DEADLINE} s"
  if [ "$end" -le "$OV_SANITIZER_DEADLINE" ]; then
    echo full
  elif [ "$elapsed" -lt "$OV_SANITIZER_DEADLINE" ]; then
    echo core
  else
    echo none
  fi
}

# ov_asan_core_tests <dir>: the core tests' names and then their programs, one a line as
# "test <name>" and "target <name>". A program not built yet has no command in CTest's listing:
# a test named for its program plus a suffix (tst_roomwire_redis) runs that program.
ov_asan_core_tests() {
  local dir="$1"
  (cd "$dir" && ctest -N --show-only=json-v1) | python3 -c '
import json, os, re, subprocess, sys
labels = re.compile(r"^(" + sys.argv[2] + r")$")
names = re.compile(sys.argv[3])
known = {line.split(":")[0] for line in subprocess.run(["ninja", "-C", sys.argv[1], "-t", "targets", "all"],
         capture_output=True, text=True, check=True).stdout.splitlines()}
targets = set()
for test in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if not (any(labels.match(l) for l in props.get("LABELS", [])) or names.match(test["name"])):
        continue
    print("test", test["name"])
    if "command" in test:
        targets.add(os.path.basename(test["command"][0]))
        continue
    target = test["name"]
    while target not in known and "_" in target:
        target = target.rsplit("_", 1)[0]
    if target in known:
        targets.add(target)
    else:
        print("no program found for", test["name"], file=sys.stderr)
for t in sorted(targets):
    print("target", t)
' "$dir" "$OV_ASAN_CORE_LABELS" "$OV_ASAN_CORE_TESTS"
}

# ov_asan_ctest <dir> [ctest args...]: the tests that may leak-check with it, then the others.
ov_asan_ctest() {
  local dir="$1"
  shift
  local status=0
  ov_sanitized_ctest "$dir" -LE "$OV_NO_LEAK_CHECK_LABELS" "$@" || status=1
  (ov_sanitizer_env
   export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
   cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" \
     ctest --output-on-failure -j "$(nproc)" --timeout 600 -L "$OV_NO_LEAK_CHECK_LABELS" "$@") || status=1
  return $status
}

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
ov_asan_suite() {
  local dir="$OV_ROOT/build-asan"
  ov_sanitized_build "$dir" address
  ov_asan_ctest "$dir" "$@"
}

# The core tests under AddressSanitizer and UndefinedBehaviorSanitizer; only their programs
# (and what those depend on) are built.
ov_asan_core_suite() {
  local dir="$OV_ROOT/build-asan"
  ov_sanitized_build "$dir" address ov_pch_core
  local listing tests targets
  listing=$(ov_asan_core_tests "$dir")
  tests=$(sed -n 's/^test //p' <<<"$listing" | paste -sd '|')
  targets=$(sed -n 's/^target //p' <<<"$listing")
  if [ -z "$targets" ]; then
    # An empty target list would build the whole tree.
    echo "== No test matches the core labels or names: nothing runs under the sanitizers"
    return 0
  fi
  echo "== Under the sanitizers: $(wc -l <<<"$targets") programs, $(sed -n 's/^test //p' <<<"$listing" | wc -l) tests:" \
    "$(sed -n 's/^test //p' <<<"$listing" | paste -sd ' ')"
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$(nproc)" --target $targets
  ov_asan_ctest "$dir" -R "^($tests)\$" "$@"
}

# The threaded tests under ThreadSanitizer; only their targets are built.
ov_tsan_suite() {
  local dir="$OV_ROOT/build-tsan"
  ov_sanitized_build "$dir" thread ov_pch_core
  local targets
  targets=$(cd "$dir" && ctest -N -R "$OV_THREADED_TESTS" | sed -n 's/^ *Test *#[0-9]*: \(tst_[A-Za-z0-9_]*\).*/\1/p' | sort -u)
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$(nproc)" --target $targets
  ov_sanitized_ctest "$dir" -R "$OV_THREADED_TESTS" "$@"
}
