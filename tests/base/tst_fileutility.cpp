/*
 * Checks the file helpers on a real file system: MD5 digests, cache names made from URLs, and
 * removing and copying of files and folders. Each test builds its own small tree in a fresh
 * temporary folder, calls the helper, then reads the disk back. The copy tests look for leftovers
 * too, since a replaced file must not leave a backup behind and a failed copy must bring the old
 * content back.
 */
#include "base/fileutility.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using OV::FileUtility;

namespace {

// Creates missing parent folders first, so tests can name nested files directly. A short write
// counts as a failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be read from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TstFileUtility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void md5_data();
    void md5();
    void fileMd5AcrossBlocks();
    void fileMd5OfMissingFile();
    void checkFileMd5();
    void cacheFileNameForUrl_data();
    void cacheFileNameForUrl();
    void cacheFileNamesOfLikeUrlsDiffer();
    void removeDirectory();
    void removeDirectoryKeepsLinkTargets();
    void removeDirectoryEdges();
    void copyDirectory();
    void copyDirectoryWithoutParentFails();
    void copyFileReplacing();
    void copyFileRollsBack();
    void copyFileIntoReadOnlyFolder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

// Qt Test calls this before every test function and every data row. Assigning the new folder
// deletes the previous one with its content, so no state carries over.
void TstFileUtility::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstFileUtility::md5_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                         << "9e107d9d372bb6826bd81d3542a419d6";
    QTest::newRow("digits") << QByteArray("1234567890123456789012345678901234567890"
                                          "1234567890123456789012345678901234567890")
                            << "57edf4a22be3c955ac49da2e2107b67a";
}

void TstFileUtility::md5()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, digest);
    // The digest of the data in memory, that of the same bytes in a file and the file check must
    // all agree with the table.
    QCOMPARE(FileUtility::GetDataMd5(data), digest);
    QVERIFY(writeFile(path("f"), data));
    QCOMPARE(FileUtility::GetFileMd5(path("f")), digest);
    QVERIFY(FileUtility::CheckFileMd5(path("f"), digest));
}

void TstFileUtility::fileMd5AcrossBlocks()
{
    // Sizes around the block size catch a lost or doubled last block.
    for (int size : {4095, 4096, 4097, 3 * 4096 + 17}) {
        // The last size, 3 * 4096 + 17 = 12305, ends in a partial block of 17 bytes after three
        // full ones.
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 31 + 7);
        QVERIFY(writeFile(path("big"), data));
        QCOMPARE(FileUtility::GetFileMd5(path("big")), FileUtility::GetDataMd5(data));
    }
}

void TstFileUtility::fileMd5OfMissingFile()
{
    // A missing file gives a null string and this critical message, which Qt Test requires to
    // appear.
    QTest::ignoreMessage(QtCriticalMsg, "get file md5 failed because file cannot open");
    QCOMPARE(FileUtility::GetFileMd5(path("missing")), QString());
}

void TstFileUtility::checkFileMd5()
{
    QVERIFY(writeFile(path("f"), "abc"));
    // The right digest in capitals is refused: the comparison is case-sensitive and expects
    // lower-case hex.
    QVERIFY(!FileUtility::CheckFileMd5(path("f"), "900150983CD24FB0D6963F7D28E17F72"));
    QVERIFY(!FileUtility::CheckFileMd5(path("f"), "d41d8cd98f00b204e9800998ecf8427e"));
    // This is the digest of empty data, so a missing file must not pass for an empty one.
    QVERIFY(!FileUtility::CheckFileMd5(path("missing"), "d41d8cd98f00b204e9800998ecf8427e"));
    // A folder is not a file whose content was checked.
    QVERIFY(QDir().mkpath(path("folder")));
    // A digest that could not be computed comes back as an empty string, so comparing strings
    // alone would accept an empty expected value here.
    QVERIFY(!FileUtility::CheckFileMd5(path("folder"), QString()));
    QVERIFY(!FileUtility::CheckFileMd5(path("folder"), "d41d8cd98f00b204e9800998ecf8427e"));
}

void TstFileUtility::cacheFileNameForUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("photo.final.png") << "https://cdn.example.com/a/photo.final.png" << ".png";
    // The suffix comes from the path without query and fragment, and is put in lower case.
    QTest::newRow("query and fragment") << "http://127.0.0.1:8080/x/avatar.JPG?s=1#f" << ".jpg";
    QTest::newRow("no suffix") << "https://example.com/media/12345" << "";
    QTest::newRow("dot in folder only") << "https://example.com/v1.2/file" << "";
    // The suffix has 14 characters, above the limit of 8 that the pattern in the test body allows,
    // so it is dropped.
    QTest::newRow("long suffix") << "https://example.com/a.verylongsuffix" << "";
    QTest::newRow("suffix with symbols") << "https://example.com/a.p%2Fg" << "";
    QTest::newRow("trailing dot") << "https://example.com/a." << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("not a url") << "::::" << "";
}

void TstFileUtility::cacheFileNameForUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, suffix);
    const QString name = FileUtility::CacheFileNameForUrl(url);
    // The hash covers the whole URL, query and fragment included, so addresses that differ only
    // there get different names.
    QCOMPARE(name, FileUtility::GetDataMd5(url.toUtf8()) + suffix);
    // Whatever the URL holds, the name is 32 hex digits and at most a short plain suffix, with no
    // separator or other special character.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}(\\.[a-z0-9]{1,8})?$")).match(name).hasMatch());
}

void TstFileUtility::cacheFileNamesOfLikeUrlsDiffer()
{
    // Same file name on two hosts: the names must differ although the suffix is the same.
    const QString a = FileUtility::CacheFileNameForUrl(QStringLiteral("https://a.example.com/avatar.jpg"));
    const QString b = FileUtility::CacheFileNameForUrl(QStringLiteral("https://b.example.com/avatar.jpg"));
    QVERIFY(a != b);
    QVERIFY(a.endsWith(QLatin1String(".jpg")) && b.endsWith(QLatin1String(".jpg")));
}

void TstFileUtility::removeDirectory()
{
    QVERIFY(writeFile(path("tree/a.txt"), "a"));
    // Hidden entries have to be found as well, because a folder that still holds one cannot be
    // removed.
    QVERIFY(writeFile(path("tree/.hidden"), "h"));
    QVERIFY(writeFile(path("tree/sub/.cache/x"), "x"));
    QVERIFY(writeFile(path("tree/sub/deeper/y"), "y"));
    QVERIFY(FileUtility::RemoveDirectory(path("tree")));
    QVERIFY(!QFileInfo::exists(path("tree")));
}

void TstFileUtility::removeDirectoryKeepsLinkTargets()
{
    QVERIFY(writeFile(path("outside/keep.txt"), "keep"));
    QVERIFY(writeFile(path("tree/file"), "f"));
    // Links to a folder and to a file lie inside the tree, and a third link stands alone.
    // Following one of them would delete the content outside.
    QVERIFY(QFile::link(path("outside"), path("tree/linkdir")));
    QVERIFY(QFile::link(path("outside/keep.txt"), path("tree/linkfile")));
    QVERIFY(QFile::link(path("outside"), path("rootlink")));

    QVERIFY(FileUtility::RemoveDirectory(path("tree")));
    QVERIFY(!QFileInfo::exists(path("tree")));
    QCOMPARE(readFile(path("outside/keep.txt")), QByteArray("keep"));

    // A link given as the folder itself goes as a link.
    QVERIFY(FileUtility::RemoveDirectory(path("rootlink")));
    // isSymLink looks at the link itself, while exists would follow it to its target.
    QVERIFY(!QFileInfo(path("rootlink")).isSymLink());
    QCOMPARE(readFile(path("outside/keep.txt")), QByteArray("keep"));
}

void TstFileUtility::removeDirectoryEdges()
{
    // A folder that is already gone counts as removed, but an empty path is refused.
    QVERIFY(FileUtility::RemoveDirectory(path("never-there")));
    QVERIFY(!FileUtility::RemoveDirectory(QString()));
    QVERIFY(FileUtility::MakePath(path("a/b/c")));
    // Repeating the call on an existing path succeeds as well.
    QVERIFY(FileUtility::MakePath(path("a/b/c")));
    QVERIFY(QFileInfo(path("a/b/c")).isDir());
    QVERIFY(writeFile(path("plain"), "x"));
    // A plain file in the middle of the path cannot become a folder.
    QVERIFY(!FileUtility::MakePath(path("plain/sub")));
}

void TstFileUtility::copyDirectory()
{
    QVERIFY(writeFile(path("src/one"), "1"));
    QVERIFY(writeFile(path("src/sub/two"), "2"));
    QVERIFY(writeFile(path("dst/one"), "old"));
    // Without permission to overwrite, the existing "one" makes the copy fail and keeps its old
    // content.
    QVERIFY(!FileUtility::CopyDirectory(path("src"), path("dst"), false));
    QCOMPARE(readFile(path("dst/one")), QByteArray("old"));

    QVERIFY(FileUtility::CopyDirectory(path("src"), path("dst"), true));
    QCOMPARE(readFile(path("dst/one")), QByteArray("1"));
    QCOMPARE(readFile(path("dst/sub/two")), QByteArray("2"));
    // Hidden files are listed too, so a backup with a dot name would be counted. Folders are not,
    // which leaves only "one".
    QCOMPARE(QDir(path("dst")).entryList(QDir::Files | QDir::Hidden).size(), 1); // no backup left

    QVERIFY(!FileUtility::CopyDirectoryIfExists(path("nosrc"), path("dst2")));
    QVERIFY(FileUtility::CopyDirectoryIfExists(path("src"), path("dst2")));
    QCOMPARE(readFile(path("dst2/sub/two")), QByteArray("2"));
}

void TstFileUtility::copyDirectoryWithoutParentFails()
{
    QVERIFY(writeFile(path("src/one"), "1"));
    QVERIFY(!FileUtility::CopyDirectory(path("src"), path("no/parent/dst"), true));
    // The missing parents must not be created on the way to the failure.
    QVERIFY(!QFileInfo::exists(path("no")));
}

void TstFileUtility::copyFileReplacing()
{
    QVERIFY(writeFile(path("s"), "new"));
    // Copying a file onto itself succeeds and must not empty it; the next copy reads its content
    // again.
    QVERIFY(FileUtility::CopyFileReplacing(path("s"), path("s"), true));
    QVERIFY(!FileUtility::CopyFileReplacing(path("missing"), path("t"), true));

    QVERIFY(FileUtility::CopyFileReplacing(path("s"), path("t"), false));
    QCOMPARE(readFile(path("t")), QByteArray("new"));

    QVERIFY(writeFile(path("t"), "old"));
    QVERIFY(!FileUtility::CopyFileReplacing(path("s"), path("t"), false));
    QCOMPARE(readFile(path("t")), QByteArray("old"));

    QVERIFY(FileUtility::CopyFileReplacing(path("s"), path("t"), true));
    QCOMPARE(readFile(path("t")), QByteArray("new"));
    // The listing covers files only, so a forgotten backup would make the count 3.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 2); // s and t, no backup

    // Backslashes in the target name a folder separator.
    QVERIFY(QDir().mkpath(path("bs")));
    QString target = path("bs/copy");
    target.replace('/', '\\');
    QVERIFY(FileUtility::CopyFileReplacing(path("s"), target, false));
    QCOMPARE(readFile(path("bs/copy")), QByteArray("new"));
}

void TstFileUtility::copyFileRollsBack()
{
    // The copy itself fails (a folder cannot be read as a file): the old target comes back.
    QVERIFY(QDir().mkpath(path("srcdir")));
    QVERIFY(writeFile(path("t"), "old"));
    QVERIFY(!FileUtility::CopyFileReplacing(path("srcdir"), path("t"), true));
    QCOMPARE(readFile(path("t")), QByteArray("old"));
    // The source is a folder and not listed, so "t" alone shows that the backup was moved back and
    // nothing else remains.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"t"});
}

void TstFileUtility::copyFileIntoReadOnlyFolder()
{
    QVERIFY(writeFile(path("s"), "new"));
    QVERIFY(writeFile(path("ro/t"), "old"));
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // QTemporaryDir makes its folder accessible to the owner only. The unprivileged child below
    // needs to read and enter it to reach the files.
    QVERIFY(QFile::setPermissions(m_dir->path(), all));
    // Without write permission on the folder, no entry in it can be created, renamed or deleted,
    // although the file "t" itself could still be written by its owner.
    QVERIFY(QFile::setPermissions(path("ro"), all & ~QFile::WriteOwner));

    bool copied = true;
    if (::geteuid() == 0) {
        // Folder permissions do not bind root: run the copy as an unprivileged user.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The group is changed first, because after giving up the root user the process may no
            // longer do so.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(FileUtility::CopyFileReplacing(path("s"), path("ro/t"), true) ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code and must not pass for a refused copy.
        QVERIFY(WIFEXITED(status));
        QVERIFY(WEXITSTATUS(status) != 3);
        copied = WEXITSTATUS(status) == 1;
    } else {
        copied = FileUtility::CopyFileReplacing(path("s"), path("ro/t"), true);
    }
    // Write permission returns before the checks, because a failed check leaves the function at
    // once and the folder could then not be cleaned up.
    QFile::setPermissions(path("ro"), all);
    QVERIFY(!copied);
    QCOMPARE(readFile(path("ro/t")), QByteArray("old"));
    QCOMPARE(QDir(path("ro")).entryList(QDir::Files), QStringList{"t"});
}

// No test here touches the GUI, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TstFileUtility)
#include "tst_fileutility.moc"
