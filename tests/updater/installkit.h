#pragma once

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace OV {
namespace Test {

// One member of a zip archive made for a test.
struct ZipMember
{
    QByteArray name;
    QByteArray data;
    unsigned mode = 0100644; // st_mode as a Unix zip tool stores it
    unsigned madeBy = 3;     // host system of "version made by": 3 Unix, 0 DOS
    unsigned dosAttributes = 0; // low byte of the external attributes (0x10: folder)
    bool stored = false;     // kept uncompressed (its bytes lie as they are in the archive)
};

// A zip archive of the members, in order; empty on failure.
QByteArray makeZip(const QVector<ZipMember> &members);
QString md5Hex(const QByteArray &data);
bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);
// Every regular file below `dir` (relative path -> contents).
QMap<QString, QByteArray> snapshot(const QString &dir);

// A temporary installation folder holding the main program's stand-in.
class FakeInstall
{
public:
    FakeInstall();
    ~FakeInstall();
    FakeInstall(const FakeInstall &) = delete;
    FakeInstall &operator=(const FakeInstall &) = delete;

    bool isValid() const { return m_valid; }
    QString root() const { return m_root.path(); }
    // The installation folder, ending with "/".
    QString appDir() const { return m_root.path() + QStringLiteral("/install/"); }
    // The lines the stand-in wrote, one per start.
    QStringList launches() const;
    QStringList messages() const;
    // Starts the stand-in so that it holds the main program's key; waits until it does.
    bool startRunning();
    void stopRunning();

private:
    QTemporaryDir m_root;
    QProcess m_running;
    bool m_valid = false;
};

// Whether the process has ended or ends within the time; unlike waitForFinished, true for a
// process whose end an event loop has already seen.
bool endsWithin(QProcess &process, int timeoutMs);

// The program file of a build target's output.
QString binPath(const QString &name);
// Copies a program into `dir` (created); returns its path there.
QString copyProgram(const QString &name, const QString &dir, const QString &asName = QString());

} // namespace Test
} // namespace OV

Q_DECLARE_METATYPE(OV::Test::ZipMember)
Q_DECLARE_METATYPE(QVector<OV::Test::ZipMember>)
