# Sourced by scripts/test and scripts/prerelease: the sanitizer builds and the suites they run.
# Needs scripts/deps.sh sourced first (ov_build_env).

OV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OV_SUPPRESSIONS="$OV_ROOT/tests/sanitizers"

# The tests of the parts that run threads of their own: log writer, HTTP thread and its
# clients, reliable, the room stand-in, wrapper and harness, the push channel, settings and
# disk cleanup threads, the Lottie renderer, image scaling, video routing, the tiles, the
# Redis room, the smart pen and the uploaders.
OV_THREADED_TESTS='^tst_(log|networkmanager|download|httphelperbase|timecalibrator|reliablesocket|reliableclient|roomwire|roomwireredis|roomwire_devices|devicecheck|robotpenwindows|zoneframewrapper|roomharness|roomactions|sensityword|websocketlistener|globalwebsocketmanager|globalconfig|diskspacemanager|batchrenderer|imagescaling|.*video.*|.*peerview.*|.*ferrybox.*|.*uploader.*)$'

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

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
ov_asan_suite() {
  local dir="$OV_ROOT/build-asan"
  ov_sanitized_build "$dir" address
  local status=0
  ov_sanitized_ctest "$dir" -LE "$OV_NO_LEAK_CHECK_LABELS" "$@" || status=1
  (ov_sanitizer_env
   export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
   cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" \
     ctest --output-on-failure -j "$(nproc)" --timeout 600 -L "$OV_NO_LEAK_CHECK_LABELS" "$@") || status=1
  return $status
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
