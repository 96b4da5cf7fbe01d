// libFuzzer target for the classroom command parser: any bytes a peer sends must parse to a
// command or to nothing, without a crash or a sanitizer report, and whatever parses must
// survive a second trip through the codec unchanged.

#include "orvane/common/protocol/cmdcodec.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>

// Every refused input logs a warning; millions of them would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ov.protocol.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const std::shared_ptr<OV::BaseCmd> cmd = OV::parseCmd(text);
    if (!cmd)
        return 0;

    const QByteArray once = OV::serializeCmd(cmd.get());
    const std::shared_ptr<OV::BaseCmd> again = OV::parseCmd(once);
    if (!again) {
        std::fprintf(stderr, "serialised command does not parse: %s\n", once.constData());
        __builtin_trap();
    }
    const QByteArray twice = OV::serializeCmd(again.get());
    if (twice != once) {
        std::fprintf(stderr, "codec is not stable:\n%s\n%s\n", once.constData(), twice.constData());
        __builtin_trap();
    }
    return 0;
}
