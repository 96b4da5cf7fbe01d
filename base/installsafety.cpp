/*
 * Decides from text, file attributes and the disk whether a version, name or path is acceptable
 * and what a zip member is, changing nothing. A relative path is cut into pieces that go through
 * the single-name test, so both follow the same rules. That test reads text alone, while
 * staysInside asks the file system, so its answer holds only for the links present at the call.
 */
#include "base/installsafety.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace OV {
namespace InstallSafety {
namespace {
constexpr int kMaxNameBytes = 255;
constexpr int kMaxPathBytes = 4096;
constexpr int kMaxVersionLength = 64;
constexpr unsigned long kMadeByUnix = 3;
constexpr unsigned long kDosFolderBit = 0x10;
constexpr unsigned long kUnixTypeMask = 0170000;
constexpr unsigned long kUnixFolder = 0040000;
constexpr unsigned long kUnixLink = 0120000;
} // namespace

bool isPlainVersion(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return version.size() <= kMaxVersionLength && pattern.match(version).hasMatch();
}

bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Counted in UTF-8 bytes, not characters: 100 characters of three bytes each make 300 and are
    // refused.
    if (name.toUtf8().size() > kMaxNameBytes)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

bool normalizeRelativePath(const QString &path, QString *normalized)
{
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.toUtf8().size() > kMaxPathBytes)
        return false;
    QStringList parts;
    const QStringList pieces = text.split(QLatin1Char('/'));
    // a\b/./c/ becomes a/b/c, while a//b and a/../b fail because an empty piece in the middle and
    // .. are not plain names.
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        // A trailing "/" marks a folder; "." adds nothing.
        if ((piece.isEmpty() && i == pieces.size() - 1) || piece == QLatin1String("."))
            continue;
        if (!isPlainName(piece))
            return false;
        parts << piece;
    }
    if (parts.isEmpty())
        return false;
    if (normalized)
        *normalized = parts.join(QLatin1Char('/'));
    return true;
}

bool staysInside(const QString &folder, const QString &path)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return false;
    // Resolve the deepest part of the path that exists; the rest is plain names below it.
    QString probe = QDir::cleanPath(path);
    // With only /d present, /d/new/x is cut to /d/new and then to /d. A path with no existing part
    // is refused once no slash after the first character is left.
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const int slash = probe.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return false;
        probe = probe.left(slash);
    }
    const QString resolved = QFileInfo(probe).canonicalFilePath();
    // The added slash keeps /d/app2 from passing as a child of /d/app.
    return resolved == root || resolved.startsWith(root + QLatin1Char('/'));
}

ZipEntryKind zipEntryKind(const QString &name, unsigned long versionMadeBy, unsigned long externalAttributes)
{
    const bool unixMade = (versionMadeBy >> 8) == kMadeByUnix;
    // 0xA1FF0000 shifted gives 0xA1FF, octal 0120777, and the mask leaves 0120000, a link.
    const unsigned long unixType = unixMade ? (externalAttributes >> 16) & kUnixTypeMask : 0;
    if (unixType == kUnixLink)
        return ZipEntryKind::Link;
    if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')) || (externalAttributes & kDosFolderBit)
        || unixType == kUnixFolder)
        return ZipEntryKind::Folder;
    return ZipEntryKind::File;
}

} // namespace InstallSafety
} // namespace OV
