/*
 * Qt Test cases compare the platform and system names, the mapping from Windows version numbers to
 * product names, and the wireless check with fixed answers. Qt Test pairs a slot with its _data
 * function by name: the columns filled there are fetched by the test, which runs once per row. The
 * wireless test builds a small directory tree in the layout of Linux's /sys/class/net and passes
 * its root to the function, so the result does not depend on the host's real adapters.
 */
#include "base/systeminfo.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

class TstSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void platformAndOs();
    void windowsEditions_data();
    void windowsEditions();
    void wifi_data();
    void wifi();
};

void TstSystemInfo::platformAndOs()
{
    QCOMPARE(OV::GetPlatformName(), std::string("PC"));
    // The expected name is asked from Qt at run time, so the test holds on whatever system it
    // runs.
    QCOMPARE(QString::fromStdString(OV::GetOSName()), QSysInfo::prettyProductName());
    QCOMPARE(OV::UnknownWindowsVersionName(), std::string("Unknown Windows Version"));
}

void TstSystemInfo::windowsEditions_data()
{
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<bool>("workstation");
    QTest::addColumn<bool>("serverR2");
    QTest::addColumn<QString>("name");

    QTest::newRow("5.1") << 5u << 1u << false << false << "Windows XP";
    // Both 5.2 rows set workstation, so only serverR2 separates them.
    QTest::newRow("5.2") << 5u << 2u << true << false << "Windows Server 2003";
    QTest::newRow("5.2 R2") << 5u << 2u << true << true << "Windows Server 2003 R2";
    QTest::newRow("6.0 ws") << 6u << 0u << true << false << "Windows Vista";
    QTest::newRow("6.0 server") << 6u << 0u << false << false << "Windows Server 2008";
    QTest::newRow("6.1 ws") << 6u << 1u << true << false << "Windows 7";
    QTest::newRow("6.1 server") << 6u << 1u << false << false << "Windows Server 2008 R2";
    QTest::newRow("6.2 ws") << 6u << 2u << true << false << "Windows 8";
    QTest::newRow("6.2 server") << 6u << 2u << false << false << "Windows Server 2012";
    QTest::newRow("6.3 ws") << 6u << 3u << true << false << "Windows 8.1";
    QTest::newRow("6.3 server") << 6u << 3u << false << false << "Windows Server 2012 R2";
    QTest::newRow("10.0 ws (also 11)") << 10u << 0u << true << false << "Windows 10";
    QTest::newRow("10.0 server") << 10u << 0u << false << false << "Windows Server 2016 Preview";
    // Pairs between, above and below the listed versions all give the same fallback text, compared
    // letter by letter.
    QTest::newRow("6.4") << 6u << 4u << true << false << "Unsupport Windows Version";
    QTest::newRow("10.1") << 10u << 1u << true << false << "Unsupport Windows Version";
    QTest::newRow("4.0") << 4u << 0u << true << false << "Unsupport Windows Version";
}

void TstSystemInfo::windowsEditions()
{
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(bool, workstation);
    QFETCH(bool, serverR2);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(OV::WindowsEditionName(major, minor, workstation, serverR2)), name);
}

void TstSystemInfo::wifi_data()
{
    // Interface name, then "w" for wireless, then operstate and carrier.
    QTest::addColumn<QStringList>("interfaces");
    QTest::addColumn<bool>("connected");
    QTest::newRow("cable only") << QStringList{"eth0:-:up:1", "lo:-:unknown:1"} << false;
    QTest::newRow("wireless up") << QStringList{"eth0:-:down:0", "wlan0:w:up:1"} << true;
    QTest::newRow("wireless down") << QStringList{"wlan0:w:down:0"} << false;
    // Carrier is 1 here and the answer is still false, so a carrier alone does not count as
    // connected.
    QTest::newRow("wireless dormant") << QStringList{"wlp2s0:w:dormant:1"} << false;
    // A second adapter that is up does not rescue the result once the first wireless one is down.
    QTest::newRow("only the first adapter is asked")
        << QStringList{"wlan0:w:down:0", "wlan1:w:up:1"} << false;
    QTest::newRow("phy80211 marker") << QStringList{"wlx00:p:up:1"} << true;
    QTest::newRow("no interfaces") << QStringList{} << false;
}

void TstSystemInfo::wifi()
{
    QFETCH(QStringList, interfaces);
    QFETCH(bool, connected);
    QTemporaryDir root;
    for (const QString &spec : interfaces) {
        // "wlan0:w:up:1" splits into the folder wlan0, the marker w, the state up and the carrier
        // 1.
        const QStringList p = spec.split(':');
        const QString dir = root.filePath(p[0]);
        QVERIFY(QDir().mkpath(dir));
        if (p[1] == "w")
            QVERIFY(QDir().mkpath(dir + "/wireless"));
        // The link points at the temporary root merely so that it resolves; its name is what marks
        // the interface as wireless.
        if (p[1] == "p")
            QVERIFY(QFile::link(root.path(), dir + "/phy80211"));
        QFile state(dir + "/operstate");
        QVERIFY(state.open(QIODevice::WriteOnly));
        // The line break imitates sysfs, so the reader has to cope with it. Both files are flushed
        // when they go out of scope at the end of the loop body, before the check reads them.
        state.write(p[2].toLatin1() + "\n");
        QFile carrier(dir + "/carrier");
        QVERIFY(carrier.open(QIODevice::WriteOnly));
        carrier.write(p[3].toLatin1() + "\n");
    }
    QCOMPARE(OV::GetConnectedWifiInfo(root.path()), connected);
    // A root that does not exist means not connected.
    QCOMPARE(OV::GetConnectedWifiInfo(root.filePath("missing")), false);
}

QTEST_GUILESS_MAIN(TstSystemInfo)
#include "tst_systeminfo.moc"
