// The PDF plug-in loader: a missing plug-in is reported once and gives null readers; a loaded
// one hands out readers whose release goes through destroyPDFReader, once each, and keeps the
// library while a reader lives.

#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"
#include "sdk/pdfplugin/ipdfreader.h"
#include "tests/orvane/classroomwindow/canvas/pdf/countingplugin.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using namespace OV;

// Tests the loader through its process-wide folder, reporter and shared instance. init() turns the
// reports into lines of m_reports and resets the loader, so a test starts without a library from
// the one before; cleanup() resets it again and takes the reporter away, as that holds a pointer
// to this object. The counting plug-in supplies pairs of readers made and readers destroyed.
class TestPdfPluginLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void missingPluginIsReportedOnce();
    void readersAreDestroyedThroughThePlugin();
    void readerKeepsTheLibraryPastTheLoader();

private:
    QStringList m_reports;
};

void TestPdfPluginLoader::init()
{
    m_reports.clear();
    PDFPluginLoader::setReporter([this](const QString &title, const QString &text) {
        m_reports << title + QLatin1Char('|') + text;
    });
    PDFPluginLoader::reset();
}

void TestPdfPluginLoader::cleanup()
{
    PDFPluginLoader::reset();
    PDFPluginLoader::setLibraryFolder(QString());
    PDFPluginLoader::setReporter(nullptr);
}

void TestPdfPluginLoader::missingPluginIsReportedOnce()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    PDFPluginLoader::setLibraryFolder(empty.path());
    // Announced before the first reader is asked for. QtTest also fails the test if an announced
    // message does not come.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("PDF Module Missing!")));
    QVector<QSharedPointer<Plugin::IPDFReader>> readers;
    for (int i = 0; i < 3; ++i)
        readers << newPDFReader();
    for (const auto &reader : readers)
        QVERIFY(reader.isNull());
    QCOMPARE(m_reports, QStringList{QStringLiteral("Error|PDF Module Missing!")});
    QVERIFY(!PDFPluginLoader::instance()->isLoaded());
}

void TestPdfPluginLoader::readersAreDestroyedThroughThePlugin()
{
    PDFPluginLoader::setLibraryFolder(Test::countingPluginFolder());
    QSharedPointer<Plugin::IPDFReader> first = newPDFReader();
    QVERIFY(first);
    // The counts may include readers of earlier tests, so later checks are relative to this pair,
    // taken with the first reader already made.
    const QPair<int, int> start = Test::countingPluginCounts();
    QVERIFY(start.first >= 1);
    QVERIFY(first->open(QByteArrayLiteral(OV_NUMBERED_PDF).toStdString()));
    QCOMPARE(first->pageCount(), 12);
    QSharedPointer<Plugin::IPDFReader> second = newPDFReader();
    QVERIFY(second && second != first);
    QCOMPARE(Test::countingPluginCounts(), qMakePair(start.first + 1, start.second));
    // Two pointers now share one reader. Resetting first leaves the destroyed count alone;
    // resetting copy, the last owner, raises it by one, and second by one more.
    QSharedPointer<Plugin::IPDFReader> copy = first;
    first.reset();
    QCOMPARE(Test::countingPluginCounts().second, start.second);
    copy.reset();
    QCOMPARE(Test::countingPluginCounts(), qMakePair(start.first + 1, start.second + 1));
    second.reset();
    QCOMPARE(Test::countingPluginCounts(), qMakePair(start.first + 1, start.second + 2));
    QVERIFY(m_reports.isEmpty());
}

void TestPdfPluginLoader::readerKeepsTheLibraryPastTheLoader()
{
    PDFPluginLoader::setLibraryFolder(Test::countingPluginFolder());
    QSharedPointer<Plugin::IPDFReader> reader = newPDFReader();
    QVERIFY(reader);
    PDFPluginLoader::reset();
    // The loader went; the reader's code is still there.
    QVERIFY(reader->open(QByteArrayLiteral(OV_NUMBERED_PDF).toStdString()));
    const Plugin::PDFPageImage image = reader->renderPage(0, 300, -1);
    QVERIFY(image.pixels);
    QCOMPARE(image.width, 300);
    // The pixels belong to the caller and are released with free(), not delete.
    std::free(image.pixels);
    // Held here too, so that the counts outlive the reader's release.
    QLibrary hold(Test::countingPluginFolder() + QStringLiteral("/OVPDFPlugin"));
    QVERIFY(hold.load());
    const int destroyed = Test::countingPluginCounts().second;
    reader.reset();
    // Exactly one more destroyed reader, although the loader it came from was reset long before.
    QCOMPARE(Test::countingPluginCounts().second, destroyed + 1);
    QVERIFY(m_reports.isEmpty());
    hold.unload();
}

QTEST_MAIN(TestPdfPluginLoader)
#include "tst_pdfpluginloader.moc"
