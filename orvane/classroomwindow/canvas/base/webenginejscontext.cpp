#include "orvane/classroomwindow/canvas/base/webenginejscontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace OV {

WebEngineJsContext::WebEngineJsContext(QObject *parent) : QObject(parent) {}

void WebEngineJsContext::onMsg(const QVariant &msg)
{
    // A null variant converts to an empty string in Qt; a page that sent nothing said nothing.
    if (!msg.isValid() || msg.isNull())
        return;
    const int type = msg.userType();
    if (type != QMetaType::QVariantMap && type != QMetaType::QVariantList && type != QMetaType::QJsonObject
        && type != QMetaType::QJsonArray && type != QMetaType::QJsonValue && msg.canConvert<QString>()) {
        emit recvdMsg(msg.toString());
        return;
    }
    const QJsonValue value = QJsonValue::fromVariant(msg);
    if (value.isUndefined() || value.isNull())
        return;
    emit recvdJsonMsg(value);
}

} // namespace OV
