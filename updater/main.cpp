/*
 * Keeps one updater instance running and passes the command line to either the hotfix updater or
 * the update window. A later start asks the running instance to show itself and ends. A start
 * without both paths tries to launch the main program instead. The strings are loaded early
 * because they also set the application names that the data folder path is built from. Each way
 * out destroys the single-instance object before returning.
 */
#include "base/argumentparser.h"
#include "base/processstart.h"
#include "base/singleapplication.h"
#include "base/updatelaunch.h"
#include "updater/hotfixupdater.h"
#include "updater/updater.h"
#include "updater/updatersettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

namespace {
constexpr char kInstanceKey[] = "mervik_classroom_updater";

// Beside a temporary copy in the data folder there is no main program to start.
void startMainProgramBesideUs()
{
    const QString ownDir = QCoreApplication::applicationDirPath();
    const QString dataDir = QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                .absoluteFilePath();
    // The added slash keeps a sibling such as /data/app2 from counting as inside /data/app.
    if (ownDir == dataDir || ownDir.startsWith(dataDir + QLatin1Char('/'))) {
        qDebug() << "updater: started without its arguments from the data folder";
        return;
    }
    const QString program = OV::UpdaterSettings::mainProgramPath(ownDir + QLatin1Char('/'));
    if (QFileInfo(program).isExecutable())
        QProcess::startDetached(program, {}, ownDir);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    OV::loadUpdaterStrings();

    OV::SingleApplication *single = OV::SingleApplication::create(QString::fromLatin1(kInstanceKey));
    if (single->isRunning()) {
        single->sendMessage(QStringLiteral("app_show"));
        OV::SingleApplication::destroy();
        return 0;
    }

    QMap<QString, QString> arguments;
    CArgumentParser::ParseArguments(QCoreApplication::arguments(), arguments);
    const QString appDirKey = QString::fromLatin1(OV::UpdateArgs::kAppDir);
    const QString infoKey = QString::fromLatin1(OV::UpdateArgs::kUpdateInfoPath);
    if (!arguments.contains(appDirKey) || !arguments.contains(infoKey)) {
        startMainProgramBesideUs();
        OV::SingleApplication::destroy();
        return 0;
    }
    const QString appDir = arguments.value(appDirKey);
    const QString infoPath = arguments.value(infoKey);
    const QString ut = QString::fromLatin1(OV::UpdateArgs::kUpdateType);
    bool isNumber = false;
    // The left-to-right order matters: toInt sets isNumber before it is read. "1" selects the
    // hotfix; "2", "abc" or no value selects the window.
    const bool hotfix = arguments.contains(ut) && arguments.value(ut).toInt(&isNumber) == 1 && isNumber;

    int result = 0;
    if (hotfix) {
        OV::HotfixUpdater updater(appDir);
        // Queued, so a finish signalled inside start() still ends the loop: exit() called before
        // exec() would have no effect.
        QObject::connect(&updater, &OV::HotfixUpdater::finished, &app, &QCoreApplication::exit,
                         Qt::QueuedConnection);
        updater.start(infoPath);
        result = app.exec();
    } else {
        OV::applyUpdaterStyle();
        // The window deletes itself on closing; QPointer then turns null, and the delete below
        // does nothing.
        QPointer<OV::Updater> window = new OV::Updater(qMakePair(appDir, infoPath));
        window->show();
        window->activateWindow();
        result = app.exec();
        // A window closed last is deleted later, which the ended event loop no longer does.
        delete window.data();
    }
    OV::SingleApplication::destroy();
    return result;
}
