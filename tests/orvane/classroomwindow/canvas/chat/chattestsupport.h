#pragma once

// What the chat tests share: the string table, and the lines of a message list read back
// from its QML model.

#include "base/locale.h"
#include "orvane/classroomwindow/canvas/chat/chatdisplayview.h"

#include <QQmlProperty>
#include <QStringList>
#include <QVariantMap>

namespace OV {
namespace Test {

inline void loadChatStrings()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
}

inline QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

inline int lineCount(const ChatDisplayView &view)
{
    QObject *list = view.messageList();
    return list ? QQmlProperty::read(list, QStringLiteral("count")).toInt() : -1;
}

inline QVariantMap lineAt(const ChatDisplayView &view, int index)
{
    QVariant result;
    if (QObject *list = view.messageList())
        QMetaObject::invokeMethod(list, "entry", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, index));
    return result.toMap();
}

// Every line as "type|sender|name|message", oldest first.
inline QStringList lines(const ChatDisplayView &view)
{
    QStringList out;
    const int count = lineCount(view);
    for (int i = 0; i < count; ++i) {
        const QVariantMap e = lineAt(view, i);
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(e.value("type").toInt())
                   .arg(e.value("id").toInt())
                   .arg(e.value("name").toString(), e.value("message").toString());
    }
    return out;
}

inline QString systemLine(const char *key)
{
    return QStringLiteral("3|-1||") + ChatDisplayView::messageHtml(ids(key));
}

} // namespace Test
} // namespace OV
