#include "orvane/common/protocol/commands.h"

namespace OV {

void ChatEvent::setMsgUtf8(const QByteArray &utf8)
{
    int n = qMin(int(qstrnlen(utf8.constData(), uint(utf8.size()))), kMaxTextBytes);
    // Back off over continuation bytes so the cut lands on a character boundary.
    if (n < utf8.size()) {
        while (n > 0 && (uchar(utf8.at(n)) & 0xC0) == 0x80)
            --n;
    }
    std::memset(msg, 0, sizeof(msg));
    std::memcpy(msg, utf8.constData(), size_t(n));
}

} // namespace OV
