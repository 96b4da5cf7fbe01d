#include "tests/updater/installkit.h"

#include "base/appchannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <minizip/zip.h>

namespace OV {
namespace Test {

QByteArray makeZip(const QVector<ZipMember> &members)
{
    // minizip writes to a file, so the archive is made in a temporary folder, read back and
    // removed on return.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.zip"));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return {};
    bool ok = true;
    for (const ZipMember &member : members) {
        zip_fileinfo info{};
        // For host 3 (Unix) the upper 16 bits carry the file mode: 0100644 becomes 0x81A40000. The
        // low bits hold the DOS attributes for any host.
        info.external_fa = (member.madeBy == 3 ? uLong(member.mode) << 16 : 0) | member.dosAttributes;
        // Version 2.0, made by the member's host system.
        const int opened = zipOpenNewFileInZip4_64(zip, member.name.constData(), &info, nullptr, 0, nullptr, 0,
                                                   nullptr, member.stored ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                                   0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                                   uLong(member.madeBy << 8) | 20, 0, 0);
        // After a failure the remaining members are still opened, but nothing more is written, and
        // the result stays false.
        ok = ok && opened == ZIP_OK
            && zipWriteInFileInZip(zip, member.data.constData(), unsigned(member.data.size())) == ZIP_OK
            && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs even after an earlier failure; otherwise the file
    // handle would leak.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    return ok ? readFile(path) : QByteArray();
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // Missing parent folders are created first, because QFile::open does not make them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    // The closing slash is part of the root, so cutting off its length leaves relative keys such
    // as "bin/tool". Two trees in different places can then be compared directly. Empty folders
    // leave no trace in the map.
    const QString root = QDir(dir).absolutePath() + QLatin1Char('/');
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(root.size()), readFile(path));
    }
    return files;
}

bool endsWithin(QProcess &process, int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first.
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

QString binPath(const QString &name)
{
    const QString inBin = QStringLiteral(OV_BIN_DIR "/") + name;
    if (QFileInfo::exists(inBin))
        return inBin;
    return QStringLiteral(OV_BIN_DIR "/../tests/bin/") + name;
}

QString copyProgram(const QString &name, const QString &dir, const QString &asName)
{
    QDir().mkpath(dir);
    const QString target = dir + QLatin1Char('/') + (asName.isEmpty() ? name : asName);
    // QFile::copy refuses to overwrite, so an older copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(binPath(name), target))
        return {};
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ExeUser);
    return target;
}

FakeInstall::FakeInstall()
{
    m_valid = m_root.isValid()
        && !copyProgram(QStringLiteral("ov_fake_main_program"), appDir(), QStringLiteral("mervik_classroom")).isEmpty();
}

FakeInstall::~FakeInstall()
{
    stopRunning();
}

QStringList FakeInstall::launches() const
{
    // Splitting drops empty lines, so a launch without arguments, which is logged as an empty
    // line, is not listed.
    const QString text = QString::fromUtf8(readFile(appDir() + QStringLiteral("launches.log")));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList FakeInstall::messages() const
{
    const QString text = QString::fromUtf8(readFile(appDir() + QStringLiteral("messages.log")));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool FakeInstall::startRunning()
{
    // Has to exist before the start, because the program looks for it right after logging its
    // launch and exits at once without it. That launch is logged too, as "held".
    writeFile(appDir() + QStringLiteral("stay"), "1");
    m_running.setProgram(appDir() + QStringLiteral("mervik_classroom"));
    m_running.setArguments({QStringLiteral("held")});
    m_running.start();
    if (!m_running.waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        // "ready.log" is written after the program has connected its message handler, so a message
        // sent after this point is not lost.
        if (QFileInfo::exists(appDir() + QStringLiteral("ready.log"))
            && AppChannel::IsAppRunning(QStringLiteral("mervik_classroom")))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void FakeInstall::stopRunning()
{
    // The program checks for this file every 50 ms and quits once it is gone. Removing "ready.log"
    // as well keeps a later startRunning() from taking the old one for a new start.
    QFile::remove(appDir() + QStringLiteral("stay"));
    QFile::remove(appDir() + QStringLiteral("ready.log"));
    if (m_running.state() != QProcess::NotRunning) {
        // A program that does not quit within ten seconds is killed, so that it does not outlive
        // the folder it runs from.
        if (!m_running.waitForFinished(10000)) {
            m_running.kill();
            m_running.waitForFinished(5000);
        }
    }
}

} // namespace Test
} // namespace OV
