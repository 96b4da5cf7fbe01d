/*
 * Runs one upload session as a windowless Qt program and exits when the uploader reports that it
 * has finished. A second instance leaves at once with code 0.
 */
#include "base/locale.h"
#include "base/singleapplication.h"
#include "loguploader/uploader.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace {
constexpr char kInstanceKey[] = "mervik_classroom_uploader";
}

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(loguploader);
    QCoreApplication app(argc, argv);
    OV::SingleApplication *single = OV::SingleApplication::create(QString::fromLatin1(kInstanceKey));
    if (single->isRunning()) {
        OV::SingleApplication::destroy();
        return 0;
    }
    OV::Locale::instance().Load(QStringLiteral(":/LogUploader/Resources/Locales/zh-CN.txt"));
    // The names come from the locale table, so it is loaded first. They must be set before
    // writableLocation below, whose AppDataLocation path includes the application name.
    QCoreApplication::setApplicationName(OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_APP_NAME_EN")));
    QCoreApplication::setOrganizationDomain(OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_ORG_DOMAIN")));

    {
        // Declared before the uploader, which holds a raw pointer to it, so it is destroyed after
        // the uploader.
        const std::unique_ptr<OV::UploadLibrary> library = OV::makeFerryboxLibrary();
        const QString dataDir =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log_uploader");
        OV::Uploader uploader(library.get(),
                              OV::Uploader::optionsFromEnvironment(dataDir, QCoreApplication::applicationDirPath()));
        // Queued delivery keeps a finish signalled during init() until exec() runs; a direct
        // exit() before the loop starts would have no effect.
        QObject::connect(&uploader, &OV::Uploader::finished, &app, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        if (uploader.init())
            app.exec();
    }
    OV::SingleApplication::destroy();
    return 0;
}
