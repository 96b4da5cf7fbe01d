#pragma once

// How many times slower the code under test runs in this build. A time limit a test hands to
// the code under test (a stall limit, a server's delay that must outlast it) scales by it, so
// that a sanitizer build on a loaded machine is not taken for a silent peer; the test's own
// generous waits need not.

#if defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define OV_TEST_TSAN 1
#  endif
#  if __has_feature(address_sanitizer)
#    define OV_TEST_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_THREAD__)
#  define OV_TEST_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define OV_TEST_ASAN 1
#endif

namespace OV {
namespace Test {

#if defined(OV_TEST_TSAN)
constexpr int kSanitizerSlowdown = 4;
#elif defined(OV_TEST_ASAN)
constexpr int kSanitizerSlowdown = 2;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

} // namespace Test
} // namespace OV
