/*
 * These tests check how the updater is handed its options and how the main program is brought back
 * afterwards. The option string is passed through the real argument parser to prove that it
 * survives as one argument. Relaunching is tried both with an instance already holding the program
 * key, which must receive a message, and with none, where a shell script stands in for the program
 * and records how it was started.
 */
#include "base/argumentparser.h"
#include "base/singleapplication.h"
#include "base/updatelaunch.h"

#include <QTemporaryDir>
#include <QtTest>

class TestUpdateLaunch : public QObject
{
    Q_OBJECT

private slots:
    void updaterArgumentIsOneParsableList_data();
    void updaterArgumentIsOneParsableList();
    void relaunchRaisesRunningProgram();
    void relaunchStartsProgramWhenNoneRuns();
};

void TestUpdateLaunch::updaterArgumentIsOneParsableList_data()
{
    QTest::addColumn<bool>("hotfix");
    QTest::newRow("full update") << false;
    QTest::newRow("hot fix") << true;
}

void TestUpdateLaunch::updaterArgumentIsOneParsableList()
{
    QFETCH(bool, hotfix);
    // Both paths contain a space, which must not split the argument or cut a value short.
    const QString argument = OV::updaterArgument("/opt/my app/", "/home/u/.local/share/Pelora/update/x info", hotfix);
    QMap<QString, QString> options;
    CArgumentParser::ParseArguments({"updater", argument}, options);
    QCOMPARE(options.value("appDir"), QStringLiteral("/opt/my app/"));
    QCOMPARE(options.value("updateInfoPath"), QStringLiteral("/home/u/.local/share/Pelora/update/x info"));
    // The ut option is present for a hot fix and absent otherwise, not set to 0.
    QCOMPARE(options.contains("ut"), hotfix);
    if (hotfix)
        QCOMPARE(options.value("ut"), QStringLiteral("1"));
}

void TestUpdateLaunch::relaunchRaisesRunningProgram()
{
    QTemporaryDir programDir;
    OV::SingleApplication *running = OV::SingleApplication::create(QString::fromLatin1(OV::kMainProgramKey));
    // This instance must be the first holder of the key, or the message below would not reach it.
    QVERIFY(!running->isRunning());
    QSignalSpy messages(running, &OV::SingleApplication::messageAvailable);
    OV::RelaunchMainProgram(programDir.path() + "/");
    // The message arrives through the event loop, which this macro keeps running while it waits.
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("app_show"));
    OV::SingleApplication::destroy();
}

void TestUpdateLaunch::relaunchStartsProgramWhenNoneRuns()
{
    QTemporaryDir programDir(QDir::tempPath() + QStringLiteral("/main program XXXXXX"));
    QTemporaryDir outputDir;
    const QString output = outputDir.filePath("args.txt");
    QFile program(programDir.filePath("mervik_classroom"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    // The script writes its argument count, arguments and working directory to a .part file and
    // then renames it, so the output file is complete as soon as it exists.
    program.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"$(pwd)\" > '%1.part'\nmv '%1.part' '%1'\n")
                      .arg(output)
                      .toUtf8());
    // Closing flushes the script, and Linux refuses to execute a file still open for writing.
    program.close();
    QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    OV::RelaunchMainProgram(programDir.path() + "/");
    QTRY_VERIFY(QFile::exists(output));
    QFile result(output);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(result.readAll()).split('\n', Qt::SkipEmptyParts);
    // The count of 1 proves that a single argument arrived, and the last line that the program
    // started in its own folder.
    QCOMPARE(lines, (QStringList{"1", "noCheckUpdate=1", QDir(programDir.path()).canonicalPath()}));
}

QTEST_GUILESS_MAIN(TestUpdateLaunch)
#include "tst_updatelaunch.moc"
