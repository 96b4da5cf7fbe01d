/*
 * Checks its condition at run time, in release builds too.
 */
#include "base/debugutils.h"

#include <QtDebug>

void qLogAssertImpl(bool condition, const char *message)
{
    if (!condition)
        qInfo().noquote() << message;
}
