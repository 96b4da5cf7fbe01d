/*
 * Compares dotted version numbers and turns the JSON of update lists and hot fixes into plain
 * structs. ParseUpdateInfo() reads the outer object and hands the objects in its patches array to
 * ParseUpdateEntry(), which also takes a document of its own; ParseHotfixInfo() works alone.
 * Missing keys become empty strings, zeros or false, so a true result vouches for the outer shape
 * of the JSON and not for filled fields.
 */
#include "base/updateinfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>
#include <QtDebug>

#include <algorithm>

namespace OV {
namespace {

qlonglong versionPart(const QStringList &parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const qlonglong value = parts.at(index).trimmed().toLongLong(&ok);
    // The part is converted as a whole: "3b" gives 0, not 3, and so does a number too large for 64
    // bits.
    return ok ? value : 0;
}

QString textOf(const QJsonObject &object, const char *key)
{
    // The detour through QVariant also reads numbers as text: 5 gives "5", where
    // QJsonValue::toString() would give an empty string.
    return object.value(QLatin1String(key)).toVariant().toString();
}

} // namespace

int CompareVersion(const QString &a, const QString &b)
{
    // Trimmed first: a version file usually ends in a line break.
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    // The longer list sets the count. For 1.2 against 1.2.1 the last step compares 0 with 1 and
    // gives -1, while 1.2 and 1.2.0 come out equal.
    const int count = std::max(left.size(), right.size());
    for (int i = 0; i < count; ++i) {
        const qlonglong l = versionPart(left, i);
        const qlonglong r = versionPart(right, i);
        // The first difference decides: 1.10 beats 1.9 because 10 > 9, and 2.0 beats 1.99 without
        // a look at the second part.
        if (l != r)
            return l > r ? 1 : -1;
    }
    return 0;
}

bool ParseUpdateEntry(const QJsonDocument &document, UpdateEntry &entry)
{
    if (!document.isObject()) {
        qCritical() << "parseLocalVerJson jsonDoc is not Object.";
        return false;
    }
    const QJsonObject object = document.object();
    entry.version = textOf(object, "version");
    entry.date = textOf(object, "date");
    entry.installer = textOf(object, "installer");
    entry.diffPatch = textOf(object, "diffPatch");
    // Through QVariant the size may be written as a number or as a string of digits.
    entry.diffPatchSize = object.value(QLatin1String("diffPatchSize")).toVariant().toULongLong();
    entry.totalPatch = textOf(object, "totalPatch");
    entry.totalPatchSize = object.value(QLatin1String("totalPatchSize")).toVariant().toULongLong();
    entry.md5File = textOf(object, "md5File");
    entry.configUrl = textOf(object, "configUrl");
    entry.updateLog = textOf(object, "updateLog");
    // Numbers and text work too: 1 and "1" are true, while 0, "0", "false" and a missing key are
    // false.
    entry.forceUpdate = object.value(QLatin1String("forceUpdate")).toVariant().toBool();
    entry.totalUpdate = object.value(QLatin1String("totalUpdate")).toVariant().toBool();
    entry.configMd5 = textOf(object, "configMd5");
    entry.installerMd5 = textOf(object, "installerMd5");
    return true;
}

bool ParseUpdateInfo(const QByteArray &bytes, UpdateInfo &info)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    info.latestVer = textOf(object, "latestVer");
    info.installer = textOf(object, "installer");
    const QJsonArray patches = object.value(QLatin1String("patches")).toArray();
    for (const QJsonValue &value : patches) {
        UpdateEntry entry;
        if (value.isObject())
            ParseUpdateEntry(QJsonDocument(value.toObject()), entry);
        // An array element that is not an object still takes its place here, as an entry with
        // default values.
        info.patches.prepend(entry);
    }
    return true;
}

bool ParseHotfixInfo(const QByteArray &bytes, HotfixInfo &info)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    info.target_version = textOf(object, "target_version");
    info.package_url = textOf(object, "package_url");
    info.package_md5 = textOf(object, "package_md5");
    const QJsonArray files = object.value(QLatin1String("file_info")).toArray();
    // This also catches a missing file_info key, which reads as an empty array. The three strings
    // above are already written to info by then.
    if (files.isEmpty())
        return false;
    for (const QJsonValue &value : files) {
        const QJsonObject file = value.toObject();
        info.file_info.append(qMakePair(textOf(file, "file_name"), textOf(file, "file_md5")));
    }
    return true;
}

} // namespace OV
