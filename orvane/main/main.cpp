// Entry point of mervik_classroom: services come up in a fixed order (the settings store
// before the application object, strings and font before the first window, logging before
// everything that may log) and go down in a second fixed order after the event loop.

#include "base/argumentparser.h"
#include "base/fileutility.h"
#include "base/locale.h"
#include "base/log.h"
#include "base/singleapplication.h"
#include "base/widgets/about/superswineman.h"
#include "base/widgets/customqapplication.h"
#include "orvane/common/diskspacemanager.h"
#include "orvane/common/filesystemuploader.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/passwordprotection.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/classroomwindow/canvas/chat/chatdisplayview.h"
#include "orvane/classroomwindow/canvas/web/coursewarewebprofile.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/gadget/gadgetsview.h"
#include "orvane/classroomwindow/room/classroomroomcontent.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/loginwindow/loginwindow.h"
#include "orvane/mainwindow/mainwindow.h"
#include "orvane/mainwindow/nav/mainwindowpages.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMap>
#include <QPixmapCache>
#include <QQuickWindow>
#include <QtDebug>

namespace {

const char kAppName[] = "Pelora";
const char kOrgDomain[] = "pelora.example.org";
const char kInstanceKey[] = "mervik_classroom";
const int kPixmapCacheKb = 204800;

// Qt takes these attributes only before the application object exists.
void applyGraphicsFlags()
{
    const OV::GlobalConfig &config = OV::GlobalConfig::instance();
    if (config.GetAutoOpenGL()) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    } else {
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    }
    if (config.GetHighDpiScaling()) {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    }
}

void registerQmlTypes()
{
    OV::registerGadgetQmlTypes();
    OV::registerChatQmlTypes();
}

// The classroom window is filled by its content library, the main window by its pages; the
// main window wires the push channel to the classroom window's notifier when it connects it.
void wireWindows()
{
    OV::registerClassroomRoomContent();
    OV::setClassroomWindowOpenQuery(&OV::ClassroomWindow::isOpen);
    OV::registerMainWindowPages();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrgDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));
    applyGraphicsFlags();
    // The web engine reads its schemes when it starts, before the application object.
    OV::CoursewareWeb::registerPackageScheme();

    OV::CustomQApplication::setQmlRegistration(&registerQmlTypes);
    OV::CustomQApplication app(argc, argv);
    QPixmapCache::setCacheLimit(kPixmapCacheKb);

    OV::SingleApplication *single = OV::SingleApplication::create(QString::fromLatin1(kInstanceKey));
    if (single->isRunning()) {
        single->sendMessage(QStringLiteral("app_show"));
        OV::SingleApplication::destroy();
        return 0;
    }

    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QApplication::setFont(QFont(OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI"))));

    OV::Log &log = OV::Log::instance();
    log.SetFilePrefix(QStringLiteral("Classroom"));
    log.SetEnvName(OV::ServerConfig::instance().GetEnvName());
    log.Start();

    // The remembered password's key is read off the GUI thread while the program starts.
    OV::PasswordProtection::prepareKey();

    // Its result does not matter: without a frame the program runs on, without classes.
    OV::ZoneFrameWrapper::instance()->init();

    OV::GlobalNetworkManager::instance()->startThread();
    OV::DiskSpaceManager::instance().startCleanup();

    QFile styleSheet(QStringLiteral(":/skin.css"));
    if (styleSheet.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    OV::FileUtility::AddApplicationFont(QStringLiteral(":/Qml/Gadgets/Race/Font/DIN-Bold.otf"));
    OV::FileUtility::AddApplicationFont(QCoreApplication::applicationDirPath()
                                        + QStringLiteral("/Assets/Fonts/BoardDefaultFont.ttf"));

    // The mini-game keeps its best score in the settings store, which the kit cannot link.
    OV::SuperSwineMan::setScoreStore({[] { return OV::GlobalConfig::instance().GetHighestSuperSwineScore(); },
                                      [](int score) { OV::GlobalConfig::instance().SetHighestSuperSwineScore(score); }});

    wireWindows();

    QMap<QString, QString> arguments;
    CArgumentParser::ParseArguments(QCoreApplication::arguments(), arguments);
    qInfo() << QCoreApplication::arguments();

    OV::LoginWindow::setMainWindowFactory([] { return new OV::MainWindow(nullptr); });
    OV::LoginWindow::openFirst(arguments);

    QApplication::exec();

    OV::ZoneFrameWrapper::instance()->uninit();
    OV::ZoneFrameWrapper::destroyInstance();
    OV::Log::instance().Stop();
    OV::FileSystemUploader::destroyInstance();
    OV::GlobalNetworkManager::instance()->exitThread(2000);
    OV::SingleApplication::destroy();
    return 0;
}
