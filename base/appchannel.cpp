#include "base/appchannel.h"

#include "base/singleapplication.h"

#include <QSharedMemory>

namespace OV {

bool AppChannel::IsAppRunning(const QString &key)
{
    QSharedMemory memory(SingleApplication::segmentKey(key));
    if (!memory.attach(QSharedMemory::ReadWrite))
        return false;
    memory.detach();
    // The segment of a killed program outlives it; only a holder that answers runs.
    return SingleApplication::holderAnswers(key);
}

bool AppChannel::SendAppMsg(const QString &key, const QString &message)
{
    if (!IsAppRunning(key))
        return false;
    return writeAppMessage(key, message, nullptr);
}

} // namespace OV
