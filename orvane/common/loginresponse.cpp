/*
 * Copies a login reply's JSON members into the struct through two helpers that tolerate numbers
 * sent as text and text sent as numbers.
 */
#include "orvane/common/loginresponse.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>

namespace OV {

namespace {

void readInt(const QJsonObject &obj, const char *key, int &field)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return;
    if (v.isDouble()) {
        field = v.toInt();
        return;
    }
    // For a bool, array or object toString() gives an empty text, so ok stays false and the field
    // keeps its value; "12" gives 12.
    bool ok = false;
    const int parsed = v.toString().toInt(&ok);
    if (v.isString() && ok) {
        field = parsed;
        return;
    }
    qWarning() << "Login reply field" << key << "is not a number, ignored";
}

void readString(const QJsonObject &obj, const char *key, QString &field)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return;
    if (v.isString()) {
        field = v.toString();
        return;
    }
    // Format 'f' with no decimals keeps all digits: 13800000000 would otherwise become "1.38e+10".
    if (v.isDouble()) {
        // Accounts are sometimes sent as numbers.
        field = QString::number(v.toDouble(), 'f', 0);
        return;
    }
    // Logs the key alone, so a mistyped token stays out of the log.
    qWarning() << "Login reply field" << key << "is not a string, ignored";
}

} // namespace

// True does not mean the login succeeded: without "code" a fresh struct still holds -1.
bool LoginResponse::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject obj = value.toObject();
    readInt(obj, "code", code);
    readString(obj, "msg", msg);
    readInt(obj, "uid", uid);
    readString(obj, "phoneno", phoneno);
    readString(obj, "token", token);
    readString(obj, "photo_url", photo_url);
    readString(obj, "nick_name", nick_name);
    readInt(obj, "biz_role", biz_role);
    readInt(obj, "biz_type", biz_type);
    readInt(obj, "monitor", monitor);
    return true;
}

} // namespace OV
