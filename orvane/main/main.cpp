// Entry point of mervik_classroom: services come up in a fixed order (the settings store
// before the application object, strings and font before the first window, logging before
// everything that may log) and go down in a second fixed order after the event loop.

#include "base/argumentparser.h"
#include "base/locale.h"
#include "base/singleapplication.h"
#include "orvane/common/filesystemuploader.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/loginwindow/loginwindow.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMap>
#include <QPixmapCache>
#include <QtDebug>

namespace {

const char kAppName[] = "Pelora";
const char kOrgDomain[] = "pelora.example.org";
const char kInstanceKey[] = "mervik_classroom";
const int kPixmapCacheKb = 204800;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrgDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));

    // The graphics flags of the settings store join here with the settings issue.

    QApplication app(argc, argv);
    QPixmapCache::setCacheLimit(kPixmapCacheKb);

    OV::SingleApplication *single = OV::SingleApplication::create(QString::fromLatin1(kInstanceKey));
    if (single->isRunning()) {
        single->sendMessage(QStringLiteral("app_show"));
        OV::SingleApplication::destroy();
        return 0;
    }

    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QApplication::setFont(QFont(OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI"))));

    // Logging and the room SDK wrapper start here, in this order, as their issues land.

    OV::GlobalNetworkManager::instance()->startThread();

    // The cache cleanup thread starts here once its issue lands.

    QFile styleSheet(QStringLiteral(":/skin.css"));
    if (styleSheet.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    QMap<QString, QString> arguments;
    CArgumentParser::ParseArguments(QCoreApplication::arguments(), arguments);
    qInfo() << QCoreApplication::arguments();

    auto *loginWindow = new OV::LoginWindow(nullptr);
    if (!arguments.contains(QStringLiteral("noCheckUpdate"))) {
        // The window shows itself, or closes for an update, once the check has answered.
        loginWindow->checkUpdate();
    } else {
        loginWindow->show();
        loginWindow->activateWindow();
        loginWindow->tryAutoLogin();
    }

    QApplication::exec();

    OV::FileSystemUploader::destroyInstance();
    OV::GlobalNetworkManager::instance()->exitThread(2000);
    OV::SingleApplication::destroy();
    return 0;
}
