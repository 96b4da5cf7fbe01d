/*
 * Drives a CameraViewLayout on a bare content widget, without a live camera strip, and checks
 * where tiles and placeholders land in its row and how the row is centred. The client joins its
 * room once for the run, while init() builds a new window, content widget and layout per test.
 * tile() makes the tiles, and indexes() turns the row into plain numbers that a test can compare.
 * The pinned screen width of 1920 gives strip tiles 180 wide, on which the spacing sums rest.
 */
#include "orvane/classroomwindow/camera/cameraviewlayout.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "tests/support/classroomtestcontent.h"
#include "tests/orvane/classroomwindow/camera/cameratestsupport.h"

#include <QBoxLayout>
#include <QTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {
constexpr uint kRoom = 7301;
constexpr uint kStudent = 3001;
} // namespace

// The strip's slots: tiles and placeholders by index, the centring of the row.
class TestCameraViewLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void maximumTileCount_data();
    void maximumTileCount();
    void spacingWhenTheRowIsFull();
    void narrowWindowGivesNoNegativeSpacing();
    void placeholderKeepsTheSlot();
    void insertionByIndex_data();
    void insertionByIndex();
    void directionDropsTheStretch();
    void uidOrderCountsPlaceholders();
    void placeholderBorder();

private:
    PeerView *tile(uint uid, int index);
    QVector<int> indexes() const;

    OpenedClassroom m_window;
    QWidget *m_content = nullptr;
    CameraViewLayout *m_layout = nullptr;
};

void TestCameraViewLayout::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    setCameraScreenWidthFunction([](const QWidget *) { return 1920; });
    QVERIFY(joinClient(kRoom, kStudent, RoomWire::kIdentityStudent, QStringLiteral("S")));
}

void TestCameraViewLayout::cleanupTestCase()
{
    PeerViewManager::destroyInstance();
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    setCameraScreenWidthFunction({});
}

void TestCameraViewLayout::init()
{
    m_window = openTestClassroom(TestClassroomParts());
    m_window->hide(); // shown by the tests that need it, with what they put in it
    m_window->resize(1920, 1000);
    m_content = new QWidget(m_window.get());
    m_layout = new CameraViewLayout(m_content);
    // The seat limit belongs to the room, which outlives the window, so a limit left by
    // maximumTileCount() would otherwise reach the next test.
    RoomWire::Control::setStageSeatLimit(kRoom, 0);
}

void TestCameraViewLayout::cleanup()
{
    // Deleting the window deletes m_content and the tiles parented to it, so neither m_content nor
    // m_layout may be used again until init() has set them.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

PeerView *TestCameraViewLayout::tile(uint uid, int index)
{
    auto *t = new PeerView(false, index, 0, m_content);
    t->setUserInfo(user(uid, RoomWire::kIdentityStudent, 2, "u" + std::to_string(uid)));
    return t;
}

// Encodes the row as one number per slot: a tile gives its index, a placeholder -100 minus its
// index, so index 2 reads 2 or -102. The offset keeps a placeholder apart from a tile with a small
// negative index such as -1. Widgets of other types are skipped.
QVector<int> TestCameraViewLayout::indexes() const
{
    QVector<int> out;
    for (QWidget *w : m_layout->rowWidgets()) {
        if (auto *t = qobject_cast<PeerView *>(w))
            out << t->index();
        else if (auto *p = dynamic_cast<CameraViewLayout::PeerViewPlaceholder *>(w))
            out << -100 - p->index(); // placeholders are told apart from tiles
    }
    return out;
}

// The rows fix an order of precedence: a positive seat limit, then a positive stagecount, then the
// default of 8.
void TestCameraViewLayout::maximumTileCount_data()
{
    QTest::addColumn<int>("seats");
    QTest::addColumn<int>("stagecount");
    QTest::addColumn<int>("expected");
    QTest::newRow("seat limit wins") << 5 << 6 << 5;
    QTest::newRow("stagecount without seats") << 0 << 6 << 6;
    QTest::newRow("neither") << 0 << 0 << 8;
    QTest::newRow("negative stagecount") << 0 << -3 << 8;
}

void TestCameraViewLayout::maximumTileCount()
{
    QFETCH(int, seats);
    QFETCH(int, stagecount);
    QFETCH(int, expected);
    RoomWire::Control::setStageSeatLimit(kRoom, seats);
    CourseInfo course;
    course.stagecount = stagecount;
    m_window->updateCourseInfo(course);
    m_layout->addPeerViewWidget(tile(1, 1));
    QCOMPARE(m_layout->maximumTileCount(), expected);
}

void TestCameraViewLayout::spacingWhenTheRowIsFull()
{
    const int W = m_window->width();
    const int w = PeerView::stripTileSize(m_window.get()).width();
    for (int i = 1; i <= 7; ++i)
        m_layout->addPeerViewWidget(tile(uint(i), i));
    QCOMPARE(m_layout->maximumTileCount(), 8);
    QVERIFY(m_layout->hasLeadingStretch());
    // The eighth tile reaches the limit, so a fixed spacing takes the stretch's place: with W 1920
    // and w 180 it is (1920 - 8 * 185) / 2 = 220.
    m_layout->addPeerViewWidget(tile(8, 8));
    QVERIFY(!m_layout->hasLeadingStretch());
    QCOMPARE(m_layout->leadingSpacing(), (W - 8 * (w + 5)) / 2);
    m_layout->addPeerViewWidget(tile(9, 9));
    // The spacing is worked out from the limit, not from the tiles present: nine tiles would give
    // (1920 - 1665) / 2 = 127.
    QCOMPARE(m_layout->leadingSpacing(), (W - 8 * (w + 5)) / 2);
    // Back below the limit: the stretch centres the row again.
    QVERIFY(m_layout->removePeerViewWidget(m_layout->rowWidgets().last()));
    // The first removal leaves eight tiles, still a full row; this one leaves seven.
    QVERIFY(m_layout->removePeerViewWidget(m_layout->rowWidgets().last()));
    QVERIFY(m_layout->hasLeadingStretch());
    QVERIFY(!m_layout->removePeerViewWidget(m_window.get()));
}

void TestCameraViewLayout::narrowWindowGivesNoNegativeSpacing()
{
    m_window->resize(900, 600);
    for (int i = 1; i <= 8; ++i)
        m_layout->addPeerViewWidget(tile(uint(i), i));
    // Eight slots of 185 need 1480, so the plain sum would be (900 - 1480) / 2 = -290; it is held
    // at 0.
    QCOMPARE(m_layout->leadingSpacing(), 0);
    m_window->resize(1920, 600);
    m_layout->updateLeadingSpace();
    QCOMPARE(m_layout->leadingSpacing(), (1920 - 8 * (180 + 5)) / 2);
}

void TestCameraViewLayout::placeholderKeepsTheSlot()
{
    PeerView *tiles[4];
    for (int i = 0; i < 4; ++i) {
        tiles[i] = tile(uint(10 + i), i);
        m_layout->addPeerViewWidget(tiles[i]);
    }
    QCOMPARE(indexes(), (QVector<int>{0, 1, 2, 3}));
    // Placeholders are looked up by uid and take over the tile's index: tiles[2] has uid 12, so
    // placeholder(12) is the one in question, and it shows as -102.
    m_layout->replaceWithPlaceholder(tiles[2]);
    QCOMPARE(indexes(), (QVector<int>{0, 1, -102, 3}));
    QVERIFY(!m_layout->contains(tiles[2]));
    m_layout->addPeerViewToPlaceholder(tiles[2]);
    QCOMPARE(indexes(), (QVector<int>{0, 1, 2, 3}));
    QVERIFY(!m_layout->placeholder(12));
    QVERIFY(m_layout->contains(tiles[2]));
    QCOMPARE(m_layout->widgetCount(), 4);
}

// The new tile goes before the first one with a greater index, so 5 lands between 3 and 7, and a
// second 3 lands behind the first. The uids are compared as well because indexes alone cannot tell
// the two 3s apart.
void TestCameraViewLayout::insertionByIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QVector<int>>("expected");
    QTest::addColumn<QVector<unsigned int>>("uids");
    QTest::newRow("between 3 and 7") << 5 << QVector<int>{0, 3, 5, 7}
                                     << QVector<unsigned int>{20, 23, 99, 27};
    QTest::newRow("before all") << -1 << QVector<int>{-1, 0, 3, 7}
                                << QVector<unsigned int>{99, 20, 23, 27};
    QTest::newRow("after all") << 9 << QVector<int>{0, 3, 7, 9}
                               << QVector<unsigned int>{20, 23, 27, 99};
    QTest::newRow("equal index goes after") << 3 << QVector<int>{0, 3, 3, 7}
                                            << QVector<unsigned int>{20, 23, 99, 27};
}

void TestCameraViewLayout::insertionByIndex()
{
    QFETCH(int, index);
    QFETCH(QVector<int>, expected);
    QFETCH(QVector<unsigned int>, uids);
    for (int i : {0, 3, 7})
        m_layout->addPeerViewWidget(tile(uint(20 + i), i));
    PeerView *returning = tile(99, index);
    m_layout->insertPeerViewWidgetForPosition(index, returning);
    QCOMPARE(indexes(), expected);
    QCOMPARE(m_layout->uidOrder(), uids);
    // Placed already: a second insertion changes nothing.
    m_layout->insertPeerViewWidgetForPosition(index, returning);
    QCOMPARE(m_layout->uidOrder(), uids);
}

void TestCameraViewLayout::directionDropsTheStretch()
{
    m_layout->addPeerViewWidget(tile(1, 1));
    QVERIFY(m_layout->hasLeadingStretch());
    m_layout->setDirection(2);
    QCOMPARE(m_layout->outerLayout()->direction(), QBoxLayout::TopToBottom);
    QCOMPARE(m_layout->innerLayout()->direction(), QBoxLayout::TopToBottom);
    QVERIFY(m_layout->outerLayout()->itemAt(0)->layout() == m_layout->innerLayout());
    // Item 0 is now the inner layout, so a repeated call that took the first item unchecked would
    // remove the row itself.
    m_layout->setDirection(2); // nothing more to take
    QVERIFY(m_layout->outerLayout()->itemAt(0)->layout() == m_layout->innerLayout());
    m_layout->setDirection(0);
    QVERIFY(m_layout->hasLeadingStretch());
}

// A placeholder counts with the uid of the tile it stands for, while the main tile with uid 0 and
// a widget that is no PeerView are left out.
void TestCameraViewLayout::uidOrderCountsPlaceholders()
{
    auto *main = new PeerView(true, 0, 0, m_content); // no teacher yet: uid 0
    m_layout->insertPeerViewWidget(0, main);
    PeerView *a = tile(31, 1);
    PeerView *b = tile(32, 2);
    PeerView *c = tile(33, 3);
    for (PeerView *t : {a, b, c})
        m_layout->addPeerViewWidget(t);
    m_layout->replaceWithPlaceholder(b);
    auto *stranger = new QWidget(m_content);
    m_layout->addPeerViewWidget(stranger);
    QCOMPARE(m_layout->uidOrder(), (QVector<unsigned int>{31, 32, 33}));
    m_layout->removePlaceholder(32);
    QCOMPARE(m_layout->uidOrder(), (QVector<unsigned int>{31, 33}));
}

void TestCameraViewLayout::placeholderBorder()
{
    // isVisible() below needs the window to be shown too, and init() hides it.
    m_window->show();
    PeerView *t = tile(41, 1);
    m_layout->addPeerViewWidget(t);
    m_layout->replaceWithPlaceholder(t);
    auto *holder = m_layout->placeholder(41);
    QVERIFY(holder);
    QCOMPARE(holder->objectName(), QStringLiteral("PeerViewPlaceHolder"));
    QCOMPARE(holder->size(), PeerView::stripTileSize(m_window.get()));
    m_layout->showPlaceHolderBorder(41);
    QCOMPARE(holder->objectName(), QStringLiteral("PeerViewPlaceHolderWithBorder"));
    m_layout->showPlaceHolderBorder(77); // no placeholder: nothing
    QVERIFY(holder->isVisible());
    holder->hide();
    QCOMPARE(holder->objectName(), QStringLiteral("PeerViewPlaceHolder"));
    // Rekeying concerns the placeholder filed under uid 0; with none there, the one under 41 stays
    // as it is.
    m_layout->rekeyPlaceholder(55); // nothing under 0
    QCOMPARE(m_layout->placeholder(41), holder);
}

QTEST_MAIN(TestCameraViewLayout)
#include "tst_cameraviewlayout.moc"
