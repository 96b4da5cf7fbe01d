// Version comparison: two versions separated by a NUL. The order must be a real order:
// antisymmetric, reflexive, and equal versions compare the same against a third.

#include "base/updateinfo.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = OV::Fuzz::bytes(data, size).split('\0');
    const QString a = QString::fromUtf8(parts.value(0));
    const QString b = QString::fromUtf8(parts.value(1));
    const QString c = QString::fromUtf8(parts.value(2));
    const int ab = OV::CompareVersion(a, b);
    OV_FUZZ_CHECK(ab >= -1 && ab <= 1);
    OV_FUZZ_CHECK(OV::CompareVersion(b, a) == -ab);
    OV_FUZZ_CHECK(OV::CompareVersion(a, a) == 0);
    const int bc = OV::CompareVersion(b, c);
    const int ac = OV::CompareVersion(a, c);
    if (ab == 0)
        OV_FUZZ_CHECK(ac == bc);
    if (ab > 0 && bc > 0)
        OV_FUZZ_CHECK(ac > 0);
    return 0;
}
