// The course lists' tip panel: text, picture and try button of each state.

#include "orvane/mainwindow/schedule/tippanel.h"

#include "base/widgets/labels.h"
#include "tests/support/programlook.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

// Runs a tip panel through its states in isolation: a table of state numbers with the expected
// text, picture and button visibility feeds one checking slot, and two further slots cover the
// button's click and the rendered look. The program's style is loaded once before them, since the
// grab compares a styled colour. Each of these slots builds its own panels, so no state carries
// over between them.
class TestTipPanel final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void states_data();
    void states();
    void tryButton();
    void grab();
};

void TestTipPanel::initTestCase()
{
    Test::loadProgramLook();
}

void TestTipPanel::states_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("picture");
    // Rows without a picture leave states() before the size check, so their invalid QSize() is not
    // compared.
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<bool>("tryShown");
    QTest::newRow("loading") << 1 << "正在获取课程列表" << ":/Image/Content/schedule/loading.gif" << QSize(40, 40) << false;
    QTest::newRow("no class") << 2 << "" << ":/Image/Content/schedule/image_no_class.png" << QSize(160, 120) << true;
    QTest::newRow("no history") << 3 << "你还没有上过的课程" << ":/Image/Content/schedule/image_no_history.png"
                                << QSize(160, 120) << false;
    QTest::newRow("no result") << 4 << "没找到搜索内容" << ":/Image/Content/schedule/image_no_result.png"
                               << QSize(160, 120) << false;
    QTest::newRow("no network") << 5 << "网络连接异常，请检查你的网络~"
                                << ":/Image/Content/schedule/image_no_network.png" << QSize(160, 120) << false;
    QTest::newRow("searching") << 6 << "" << ":/Image/Content/schedule/image_searching.png" << QSize(160, 120) << false;
    // Numbers outside 1 to 6 are still kept as the state, but text, picture and button all stay
    // hidden.
    QTest::newRow("unknown") << 7 << "" << "" << QSize() << false;
    QTest::newRow("zero") << 0 << "" << "" << QSize() << false;
}

void TestTipPanel::states()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, picture);
    QFETCH(QSize, pictureSize);
    QFETCH(bool, tryShown);
    QWidget list;
    list.resize(800, 600);
    auto *panel = new TipPanel(&list);
    panel->resize(list.size());
    // isVisible() is true only once the ancestors are shown too, so the list has to be shown
    // before the checks; the panel, already its child, is shown with it.
    list.show();
    // From another state first: every state sets all three parts.
    panel->setState(state == 1 ? 5 : 1);
    // Rows other than 1 come here from the loading state, so a movie left over from it would fail
    // the still-picture check below.
    panel->setState(state);
    QCOMPARE(panel->state(), state);
    QCOMPARE(panel->textLabel()->isVisible(), !text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(panel->textLabel()->text(), text);
    QCOMPARE(panel->tryButton()->isVisible(), tryShown);
    QCOMPARE(panel->picturePath(), picture);
    QCOMPARE(panel->pictureLabel()->isVisible(), !picture.isEmpty());
    if (picture.isEmpty())
        return;
    QCOMPARE(panel->pictureLabel()->size(), pictureSize);
    if (picture.endsWith(QLatin1String(".gif"))) {
        QVERIFY(panel->movie());
        QVERIFY(panel->movie()->isValid());
        QTRY_COMPARE(panel->movie()->state(), QMovie::Running);
    } else {
        QVERIFY(!panel->movie());
        // This overload returns the pixmap by value, so a label without a picture gives a null
        // pixmap here and not a null pointer.
        QVERIFY(!panel->pictureLabel()->pixmap(Qt::ReturnByValue).isNull());
    }
}

void TestTipPanel::tryButton()
{
    TipPanel panel;
    panel.setState(2);
    QCOMPARE(panel.tryButton()->text(), QStringLiteral("点击进入快速课堂"));
    QCOMPARE(panel.tryButton()->cursor().shape(), Qt::PointingHandCursor);
    QSignalSpy tried(&panel, &TipPanel::signal_tryClicked);
    panel.show();
    QTest::mouseClick(panel.tryButton(), Qt::LeftButton);
    QCOMPARE(tried.count(), 1);
    // The spy goes on counting: a click that still got through would raise the total to 2.
    panel.setTryDisabled(true);
    QTest::mouseClick(panel.tryButton(), Qt::LeftButton);
    QCOMPARE(tried.count(), 1);
}

void TestTipPanel::grab()
{
    QWidget host;
    host.resize(1920, 1080);
    auto *layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int state : {1, 2, 3, 5}) {
        auto *panel = new TipPanel(&host);
        panel->setState(state);
        layout->addWidget(panel);
    }
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The layout has no margins, so the pixel at (5, 5) belongs to the first panel and not to the
    // host.
    const QImage image = host.grab().toImage();
    // The panel's ground and the try button's blue are styled.
    QCOMPARE(image.pixelColor(5, 5).name(), QStringLiteral("#f7f8f9"));
    Test::keepGrab(&host, QStringLiteral("tippanel"));
    host.resize(1366, 768);
    // Lets the event loop deliver the new layout before the second grab.
    QTest::qWait(20);
    Test::keepGrab(&host, QStringLiteral("tippanel-1366"));
}

QTEST_MAIN(TestTipPanel)
#include "tst_tippanel.moc"
