#pragma once

#include <QString>
#include <QStringList>

namespace OV {

// Puts a staged folder's files into an installation folder as one step: every file is first
// copied beside its target, then the targets are swapped in with the old files kept as
// backups; the first failure puts every old file back and removes what was added.
class InstallTransaction final
{
public:
    InstallTransaction(const QString &stagingDir, const QString &installDir);

    // The staged files, relative to the staging folder ("/" separated); false when the staging
    // holds something that may not be installed (a link, a name leaving the folder).
    bool collect();
    QStringList files() const { return m_files; }

    // False leaves the installation folder as it was before the call.
    bool apply();
    QString error() const { return m_error; }

    // Test seam: the swap fails once this many files are in place (-1 never).
    void setFailAfterForTest(int files) { m_failAfter = files; }

    static QString backupFolderName() { return QStringLiteral(".update_backup"); }

private:
    struct Step
    {
        QString relative;
        bool hadOld = false;
        bool swapped = false;
    };

    bool prepare(QList<Step> &steps, QStringList &createdDirs);
    void rollBack(const QList<Step> &steps, const QStringList &createdDirs);
    QString targetOf(const QString &relative) const { return m_installDir + relative; }
    QString newOf(const QString &relative) const { return targetOf(relative) + QStringLiteral(".update_new"); }
    QString backupOf(const QString &relative) const { return m_backupDir + relative; }

    QString m_stagingDir;
    QString m_installDir;
    QString m_backupDir;
    QStringList m_files;
    QString m_error;
    int m_failAfter = -1;
};

} // namespace OV
