#pragma once

#include "base/updateinfo.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;

namespace OV {

class CHttpTransfer;

// The silent course of the updater: fetches one archive of replacement files, checks its
// digest and the digest of every file it names, and installs them all or none. Ends with
// `finished`: 0 when the files are in place, 1 otherwise; the main program is relaunched
// either way.
class HotfixUpdater final : public QObject
{
    Q_OBJECT

public:
    explicit HotfixUpdater(const QString &appDir, QObject *parent = nullptr);
    ~HotfixUpdater() override;

    void start(const QString &infoPath);

    // Own folder + "/" + the last path segment of the package address.
    QString packagePath() const;
    QString hotfixDir() const;

signals:
    void finished(int exitCode);

private:
    void downloadPackage(const QString &url, const QString &folder);
    void installPackage(const QString &packagePath);
    void finish(bool succeeded);
    bool validInfo() const;

    QNetworkAccessManager *m_manager = nullptr;
    CHttpTransfer *m_transfer = nullptr;
    QString m_appDir;
    QString m_ownDir;
    HotfixInfo m_info;
    QString m_unpackDir;
    bool m_finished = false;
};

} // namespace OV
