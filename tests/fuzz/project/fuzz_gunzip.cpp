// Inflation of gzip reply bodies: any body inflates, is handed back unchanged (not gzip) or
// is refused (cut short, damaged, or inflating past the bound), and never grows past it.

#include "orvane/http/httprequest.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = OV::Fuzz::bytes(data, size);
    // A small bound, so the fuzzer reaches it with inputs of a few kilobytes.
    const int bound = 1 << 16;
    const QByteArray inflated = OV::gunzip(body, bound);
    OV_FUZZ_CHECK(inflated.size() <= std::max(bound, body.size()));
    if (!body.startsWith("\x1f\x8b"))
        OV_FUZZ_CHECK(inflated == body || inflated.isEmpty());
    return 0;
}
