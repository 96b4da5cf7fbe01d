#pragma once

#include "base/locale.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QWidget>

namespace OV::TestHelpers {

// The string table and the style sheet, as program start-up loads them.
inline void loadKitResources()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile sheet(QStringLiteral(":/skin.css"));
    if (sheet.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

// A mouse event with an explicit global position, independent of the platform's cursor.
inline bool sendMouse(QWidget *widget, QEvent::Type type, const QPoint &localPos,
                      Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent event(type, localPos, widget->mapToGlobal(localPos), button, buttons,
                      Qt::NoModifier);
    return QApplication::sendEvent(widget, &event);
}

} // namespace OV::TestHelpers
