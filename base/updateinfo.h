#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

namespace OV {

// One version of the update list.
struct UpdateEntry
{
    QString version;
    QString date;
    QString installer;
    QString diffPatch;
    quint64 diffPatchSize = 0;
    QString totalPatch;
    quint64 totalPatchSize = 0;
    QString md5File;
    QString configUrl;
    QString updateLog;
    bool forceUpdate = false;
    bool totalUpdate = false;
    // Digests of the configuration script and of the installer; neither is run without one.
    QString configMd5;
    QString installerMd5;
};

struct UpdateInfo
{
    QString latestVer;
    QString installer;
    // Newest first: the reverse of the order in the published array.
    QList<UpdateEntry> patches;
};

struct HotfixInfo
{
    QString target_version;
    QString package_url;
    QString package_md5;
    // (path relative to the program folder, MD5 once the hot fix is applied), in file order.
    QVector<QPair<QString, QString>> file_info;
};

// 1 when a is newer than b, -1 when older, 0 when equal. Parts compare as numbers from the
// left; a missing part counts as 0 and a part that is not a number counts as 0.
int CompareVersion(const QString &a, const QString &b);

bool ParseUpdateInfo(const QByteArray &bytes, UpdateInfo &info);
bool ParseUpdateEntry(const QJsonDocument &document, UpdateEntry &entry);
bool ParseHotfixInfo(const QByteArray &bytes, HotfixInfo &info);

} // namespace OV
