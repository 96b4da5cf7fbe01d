#include "base/argumentparser.h"
#include "base/locale.h"
#include "base/processstart.h"
#include "base/singleapplication.h"
#include "base/updatelaunch.h"
#include "updater/hotfixupdater.h"
#include "updater/updater.h"
#include "updater/updatersettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

namespace {
constexpr char kInstanceKey[] = "mervik_classroom_updater";

QString text(const char *key)
{
    return OV::Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// Sets the names that choose the data folder, shared with the main program.
void applyNames()
{
    OV::Locale::instance().Load(QStringLiteral(":/Updater/Resources/Locales/zh-CN.txt"));
    QCoreApplication::setApplicationName(text("IDS_APP_NAME_EN"));
    QCoreApplication::setOrganizationDomain(text("IDS_ORG_DOMAIN"));
}

// Beside a temporary copy in the data folder there is no main program to start.
void startMainProgramBesideUs()
{
    const QString ownDir = QCoreApplication::applicationDirPath();
    const QString dataDir = QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                .absoluteFilePath();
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
    Q_INIT_RESOURCE(updater);
    QApplication app(argc, argv);
    applyNames();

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
    const bool hotfix = arguments.contains(ut) && arguments.value(ut).toInt(&isNumber) == 1 && isNumber;

    int result = 0;
    if (hotfix) {
        OV::HotfixUpdater updater(appDir);
        QObject::connect(&updater, &OV::HotfixUpdater::finished, &app, &QCoreApplication::exit,
                         Qt::QueuedConnection);
        updater.start(infoPath);
        result = app.exec();
    } else {
        QApplication::setFont(QFont(text("IDS_MICROSOFT_YAHEI")));
        QFile css(QStringLiteral(":/Updater/Resources/skin.css"));
        if (css.open(QIODevice::ReadOnly))
            app.setStyleSheet(QString::fromUtf8(css.readAll()));
        auto *window = new OV::Updater(qMakePair(appDir, infoPath));
        window->show();
        window->activateWindow();
        result = app.exec();
    }
    OV::SingleApplication::destroy();
    return result;
}
