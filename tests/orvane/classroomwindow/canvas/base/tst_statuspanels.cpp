// The courseware status panels: the download panel's texts and bar, the converting panel's two
// looks, the load-failure panel, and grabs of every state over canvas-sized parents.
#include "base/locale.h"
#include "base/widgets/labels.h"
#include "orvane/classroomwindow/canvas/base/convertingpanel.h"
#include "orvane/classroomwindow/canvas/base/downloadstatusview.h"
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace OV;

namespace {

// Reads the locale that initTestCase loads, so expected texts built with it follow the locale
// file, while tests that compare literals pin the Chinese wording itself.
QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// Searches the whole subtree by object name and gives null when name or type does not match.
// Several callers dereference the result at once, so the names must stay exactly as the panels
// spell them.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Compares channel by channel, both limits included, and ignores alpha. With the default of 6 an
// expected red of 53 accepts 47 to 59; a tolerance of 0 demands the exact colour.
bool near(QRgb pixel, QColor expected, int tolerance = 6)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QString hex(QRgb pixel)
{
    return QColor(pixel).name();
}

} // namespace

class TestStatusPanels final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sizeTexts_data();
    void sizeTexts();
    void zeroTotalKeepsSize();
    void repeatedTotalMovesOnlyBar();
    void states_data();
    void states();
    void convertingLooks();
    void loadFailPanel();
    void grabs_data();
    void grabs();
};

void TestStatusPanels::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    // Stops the run early if the locale did not load; otherwise every later comparison with a
    // Chinese literal would fail for an unrelated reason.
    QCOMPARE(ids("IDS_RETRY"), QStringLiteral("重试"));
    QApplication::setFont(QFont(ids("IDS_MICROSOFT_YAHEI")));
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
}

// The rows sit on the unit borders. 1536 / 1024 gives 1.5KB, while 1048575 is still below 1024 *
// 1024, so it stays in KB and its 1023.999 rounds to 1024KB. MB is the largest unit, hence 3072MB
// for three gigabytes.
void TestStatusPanels::sizeTexts_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("size");
    QTest::newRow("1023") << qint64(1023) << "1023字节";
    QTest::newRow("1024") << qint64(1024) << "1KB";
    QTest::newRow("1536") << qint64(1536) << "1.5KB";
    QTest::newRow("102400") << qint64(102400) << "100KB";
    QTest::newRow("1048575") << qint64(1048575) << "1024KB";
    QTest::newRow("1048576") << qint64(1048576) << "1MB";
    QTest::newRow("12.5 MB") << qint64(13107200) << "12.5MB";
    // The first factor is qint64 so that the whole product is computed in 64 bits; 3221225472 does
    // not fit an int.
    QTest::newRow("3 GB") << qint64(3) * 1024 * 1024 * 1024 << "3072MB";
}

void TestStatusPanels::sizeTexts()
{
    QFETCH(qint64, total);
    QFETCH(QString, size);
    DownloadStatusView view;
    // One byte short of the whole: the percentage is cut, never rounded up.
    view.setProgress(total - 1, total);
    QCOMPARE(child<QLabel>(&view, "DownloadViewFileSizeLabel")->text(), ids("IDS_SIZE") + ": " + size);
    // In the first row 1022 of 1023 is 99.9 percent and has to show 99. In the last row the byte
    // counts exceed 32 bits, so this also covers the width of the arithmetic.
    QCOMPARE(child<QProgressBar>(&view, "ReplayDwonloadPanelProgressBar")->value(), 99);
    QCOMPARE(child<QLabel>(&view, "DownloadViewStatusLabel")->text(), QStringLiteral("正在下载: 99%"));
    QCOMPARE(DownloadStatusView::sizeText(total), size);
}

// A total of 0 means the size is unknown: the percentage drops to 0 without a division, although
// 300 bytes have arrived, and the size label keeps the 2KB of the last known total.
void TestStatusPanels::zeroTotalKeepsSize()
{
    DownloadStatusView view;
    view.setProgress(1024, 2048);
    view.setProgress(300, 0);
    QCOMPARE(child<QProgressBar>(&view, "ReplayDwonloadPanelProgressBar")->value(), 0);
    QCOMPARE(child<QLabel>(&view, "DownloadViewStatusLabel")->text(), QStringLiteral("正在下载: 0%"));
    QCOMPARE(child<QLabel>(&view, "DownloadViewFileSizeLabel")->text(), QStringLiteral("大小: 2KB"));
}

void TestStatusPanels::repeatedTotalMovesOnlyBar()
{
    DownloadStatusView view;
    QLabel *size = child<QLabel>(&view, "DownloadViewFileSizeLabel");
    view.setProgress(512, 2048);
    QCOMPARE(size->text(), QStringLiteral("大小: 2KB"));
    // A marker text that the view could not produce itself: if it survives the next call, the size
    // label was not rewritten for an unchanged total. The later total of 4096 must replace it.
    size->setText(QStringLiteral("untouched"));
    view.setProgress(1024, 2048);
    QCOMPARE(child<QProgressBar>(&view, "ReplayDwonloadPanelProgressBar")->value(), 50);
    QCOMPARE(child<QLabel>(&view, "DownloadViewStatusLabel")->text(), QStringLiteral("正在下载: 50%"));
    QCOMPARE(size->text(), QStringLiteral("untouched"));
    view.setProgress(1024, 4096);
    QCOMPARE(size->text(), QStringLiteral("大小: 4KB"));
}

void TestStatusPanels::states_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("retry");
    // The 40% comes from the progress that states() sets before it changes the state. The view
    // passes through state 2 in between, so it has to remember the percentage and build the text
    // again.
    QTest::newRow("0 downloading") << 0 << "正在下载: 40%" << false;
    QTest::newRow("1 succeeded") << 1 << "下载成功" << false;
    QTest::newRow("2 failed") << 2 << "下载失败" << true;
    // A value other than 0, 1 and 2 that must look like the failure of state 2, retry button
    // included.
    QTest::newRow("7 failed") << 7 << "下载失败" << true;
}

void TestStatusPanels::states()
{
    QFETCH(int, state);
    QFETCH(QString, status);
    QFETCH(bool, retry);
    DownloadStatusView view;
    view.setFileName(QStringLiteral("<b>第1课</b>.pdf"));
    view.setProgress(40, 100);
    QPushButton *button = child<QPushButton>(&view, "DownloadViewRetryBtn");
    QCOMPARE(button->text(), QStringLiteral("重试"));
    // The view is not shown in this test, so isVisible() would be false for every child;
    // isHidden() tells whether the button itself was hidden explicitly.
    QVERIFY(button->isHidden());
    // Brings the button up first, so that rows 0 and 1 prove that it is hidden again and not
    // merely left hidden from construction.
    view.setState(2);
    QVERIFY(!button->isHidden());
    view.setState(state);
    QCOMPARE(child<QLabel>(&view, "DownloadViewStatusLabel")->text(), status);
    QCOMPARE(!button->isHidden(), retry);
    QCOMPARE(child<QLabel>(&view, "DownloadViewFileNameLabel")->textFormat(), Qt::PlainText);
    QSignalSpy clicked(&view, &DownloadStatusView::signal_retryClicked);
    // click() works on a hidden button too, so the forwarding to signal_retryClicked is checked in
    // every row, whatever the state shows.
    button->click();
    QCOMPARE(clicked.count(), 1);
}

void TestStatusPanels::convertingLooks()
{
    QWidget parent;
    parent.resize(800, 600);
    auto *panel = new ConvertingPanel(&parent);
    panel->setGeometry(parent.rect());
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    auto *animation = panel->findChild<MovieLabel *>();
    QLabel *tip = child<QLabel>(panel, "ConvertingPanelTip");
    QLabel *detail = child<QLabel>(panel, "ConvertingPanelDetail");
    QVERIFY(animation && tip && detail);
    // Kept for the whole test: the label lets go of the movie in state 2, but the object must live
    // on, since state 0 has to put this same one back and restart it.
    QMovie *movie = animation->movie();
    QVERIFY(movie);
    QVERIFY(movie->isValid());
    QCOMPARE(movie->state(), QMovie::Running);
    QCOMPARE(movie->scaledSize(), QSize(48, 48));
    QCOMPARE(tip->text(), QStringLiteral("请稍等，文件正在拼命转码中..."));
    QVERIFY(detail->isHidden());

    panel->setState(2);
    QVERIFY(!animation->movie());
    // Detaching a movie from a label does not stop it, so the panel has to stop it as well, or it
    // would go on running unseen.
    QCOMPARE(movie->state(), QMovie::NotRunning);
    QVERIFY(!animation->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(animation->pixmap(Qt::ReturnByValue).size(), QSize(48, 48));
    QCOMPARE(tip->text(), QStringLiteral("额，文件转码失败了~"));
    QVERIFY(!detail->isHidden());
    int at = -1;
    for (int line = 2; line <= 8; ++line) {
        const QString text = ids(QByteArray("IDS_FS_TOOL_TIP_LINE" + QByteArray::number(line)).constData());
        // An empty text would be found at any position and make the order check below meaningless.
        QVERIFY(!text.isEmpty());
        // Each search starts after the previous hit, so the seven lines must appear in ascending
        // order. A missing line gives -1, which is not greater than at, even on the first pass
        // when at is -1 itself.
        const int found = detail->text().indexOf(text, at + 1);
        QVERIFY2(found > at, qPrintable(text));
        at = found;
    }
    QVERIFY(detail->text().startsWith(QStringLiteral("可能失败原因:")));

    panel->setState(0);
    QCOMPARE(animation->movie(), movie);
    QCOMPARE(movie->state(), QMovie::Running);
    QCOMPARE(tip->text(), QStringLiteral("请稍等，文件正在拼命转码中..."));
    QVERIFY(detail->isHidden());
}

void TestStatusPanels::loadFailPanel()
{
    LoadFailPanel panel;
    QLabel *icon = child<QLabel>(&panel, "LoadFailIcon");
    // The panel is not shown and no events run before this, so the icon and the button must
    // already have their sizes when the constructor returns.
    QCOMPARE(icon->size(), QSize(230, 177));
    QCOMPARE(child<QLabel>(&panel, "LoadFailTip")->text(), QStringLiteral("额，加载失败了~"));
    QPushButton *reload = child<QPushButton>(&panel, "CommonBtn1");
    QCOMPARE(reload->text(), QStringLiteral("重新加载"));
    QCOMPARE(reload->size(), QSize(98, 36));
    QSignalSpy reloads(&panel, &LoadFailPanel::signal_reload);
    reload->click();
    QCOMPARE(reloads.count(), 1);
}

void TestStatusPanels::grabs_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QString>("panel");
    for (const QSize &size : {QSize(1920, 1080), QSize(1366, 768)}) {
        for (const char *panel : {"download-0", "download-1", "download-2", "converting-0", "converting-2", "loadfail"}) {
            // Gives names such as download-2-1366x768. The panel part ends in the digit that
            // grabs() reads as the state, and the whole name goes into the file name of the
            // picture.
            const QByteArray name = QByteArray(panel) + '-' + QByteArray::number(size.width()) + 'x'
                + QByteArray::number(size.height());
            QTest::newRow(name.constData()) << size << QString::fromLatin1(panel);
        }
    }
}

void TestStatusPanels::grabs()
{
    QFETCH(QSize, canvas);
    QFETCH(QString, panel);
    QWidget parent;
    parent.setAttribute(Qt::WA_StyledBackground);
    parent.setObjectName(QStringLiteral("CanvasStandIn"));
    // The selector names the parent alone, so the colour does not cascade into the panel. Where a
    // panel left its background unpainted, #F2F4F7 would show through and fail the corner pixel
    // checks below.
    parent.setStyleSheet(QStringLiteral("QWidget#CanvasStandIn { background-color: #F2F4F7; }"));
    parent.resize(canvas);
    QWidget *shown = nullptr;
    DownloadStatusView *download = nullptr;
    if (panel.startsWith("download")) {
        download = new DownloadStatusView(&parent);
        download->setFileName(QStringLiteral("第1课 分数的加减法.pptx"));
        const int state = panel.right(1).toInt();
        // 1342177 of 3355443 is just under 40 percent, so the cut value is 39 and the right end of
        // the bar stays empty. State 1 gets the full total, which fills the bar to its end.
        download->setProgress(state == 1 ? 3355443 : 1342177, 3355443);
        download->setState(state);
        shown = download;
    } else if (panel.startsWith("converting")) {
        auto *converting = new ConvertingPanel(&parent);
        converting->setState(panel.right(1).toInt());
        shown = converting;
    } else {
        shown = new LoadFailPanel(&parent);
    }
    shown->setGeometry(parent.rect());
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const QImage image = parent.grab().toImage();
    // Holds at a device pixel ratio of 1 only; the pixel positions below rely on it, as they use
    // widget coordinates directly.
    QCOMPARE(image.size(), canvas);
    QVERIFY(image.save(QStringLiteral(OV_BIN_DIR "/../tst_statuspanels_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()))));

    // Every label and button lies inside the panel, none over another.
    QList<QRect> placed;
    QStringList names;
    for (QWidget *part : shown->findChildren<QWidget *>()) {
        // Plain containers are left out because they naturally overlap their own contents, and
        // hidden parts, such as the retry button outside the failed state, take no space worth
        // checking.
        if (!part->isVisible() || !(qobject_cast<QLabel *>(part) || qobject_cast<QPushButton *>(part)
                                    || qobject_cast<QProgressBar *>(part)))
            continue;
        const QRect g(part->mapTo(shown, QPoint(0, 0)), part->size());
        QVERIFY2(shown->rect().contains(g), qPrintable(part->objectName()));
        for (int i = 0; i < placed.size(); ++i)
            QVERIFY2(!g.intersects(placed.at(i)), qPrintable(part->objectName() + " over " + names.at(i)));
        placed << g;
        names << part->objectName();
    }
    if (download) {
        QVERIFY2(near(image.pixel(3, 3), QColor(53, 68, 94)), qPrintable(hex(image.pixel(3, 3))));
        auto *bar = child<QProgressBar>(download, "ReplayDwonloadPanelProgressBar");
        const QRect g(bar->mapTo(&parent, QPoint(0, 0)), bar->size());
        QCOMPARE(g.size(), QSize(600, 8));
        // The size text ends where the bar ends.
        auto *size = child<QLabel>(download, "DownloadViewFileSizeLabel");
        // QRect::right() is left + width - 1, so for this bar of 600 pixels the edge just past it
        // is right() + 1, which is what mapping the label's width yields.
        QCOMPARE(size->mapTo(&parent, QPoint(size->width(), 0)).x(), g.right() + 1);
        const int y = g.center().y();
        // The filled part runs from #19D9FF; a full bar ends in #3381FF; the rest is the track.
        QVERIFY2(near(image.pixel(g.left() + 3, y), QColor("#19D9FF"), 12), qPrintable(hex(image.pixel(g.left() + 3, y))));
        // Both samples lie 3 pixels inside the bar, where the gradient has already moved a little
        // from its end colour, hence the wider tolerance of 12. In the other states the right
        // sample hits the unfilled track.
        if (panel.endsWith("1"))
            QVERIFY2(near(image.pixel(g.right() - 3, y), QColor("#3381FF"), 12),
                     qPrintable(hex(image.pixel(g.right() - 3, y))));
        else
            QVERIFY2(near(image.pixel(g.right() - 3, y), QColor(72, 92, 122)), qPrintable(hex(image.pixel(g.right() - 3, y))));
    } else {
        QVERIFY2(near(image.pixel(3, 3), Qt::white, 0), qPrintable(hex(image.pixel(3, 3))));
    }
}

QTEST_MAIN(TestStatusPanels)
#include "tst_statuspanels.moc"
