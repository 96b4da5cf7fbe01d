#pragma once

// The program's strings, font and style sheet, for widget tests that look at what a user sees;
// and grabs kept for a look by eye when OV_GRAB_DIR names a folder.

#include "base/locale.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QWidget>

namespace OV {
namespace Test {

inline void loadProgramLook()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QApplication::setFont(QFont(Locale::instance().GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI"))));
    QFile skin(QStringLiteral(":/skin.css"));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

inline void keepGrab(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("OV_GRAB_DIR");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace Test
} // namespace OV
