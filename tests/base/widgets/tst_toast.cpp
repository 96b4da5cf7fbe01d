/*
 * Checks ToastWidget against real parent widgets: its size and centred position, how long it
 * lives, and what ends it. Most tests show a parent, call showToast() and pick the new toast up
 * again through onlyToast(), since showToast() hands nothing back to them. Two build the toast
 * themselves with KeepWhenDone to look at it when hidden. Deletion is observed through a QPointer,
 * which turns null once its widget is destroyed.
 */
#include "base/widgets/toastwidget.h"
#include "widgettesthelpers.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>

using namespace OV;

namespace {

// Gives null for no toast and also for several, so one null check in a test covers both a missing
// and a doubled toast.
ToastWidget *onlyToast(QWidget *parent)
{
    const auto toasts = parent->findChildren<ToastWidget *>();
    return toasts.size() == 1 ? toasts.first() : nullptr;
}

} // namespace

class TstToast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placedInTheMiddle_data();
    void placedInTheMiddle();
    void emptyTextIsMarginsOnly();
    void deletedAfterItsTime_data();
    void deletedAfterItsTime();
    void staysWhereItWasPlaced();
    void keptToastOnlyHides();
    void goesWithItsParent();
    void nullParentIsRefused();
};

void TstToast::initTestCase()
{
    TestHelpers::loadKitResources();
}

void TstToast::placedInTheMiddle_data()
{
    QTest::addColumn<QSize>("parentSize");
    QTest::addColumn<QString>("text");
    QTest::newRow("odd width") << QSize(301, 200) << QStringLiteral("已复制");
    QTest::newRow("even") << QSize(640, 480) << QStringLiteral("网络异常，请稍后重试");
    QTest::newRow("text wider than parent") << QSize(40, 200) << QStringLiteral("一段比父窗口宽得多的提示文字");
    // The toast is 37 high, so y would be (20 - 37) / 2 = -8; the expected position is held at 0.
    QTest::newRow("parent lower than toast") << QSize(300, 20) << QStringLiteral("提示");
}

void TstToast::placedInTheMiddle()
{
    QFETCH(QSize, parentSize);
    QFETCH(QString, text);
    QWidget parent;
    parent.resize(parentSize);
    parent.show();
    ToastWidget::showToast(&parent, text, 3000);
    ToastWidget *toast = onlyToast(&parent);
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->objectName(), QStringLiteral("ToastWidget"));
    auto *label = toast->findChild<QLabel *>(QStringLiteral("ToastWidgetLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    // The label's text width depends on the font, so the width is taken from its size hint plus 20
    // for margins; the height is fixed at 37.
    QCOMPARE(toast->size(), QSize(label->sizeHint().width() + 20, 37));
    const int x = (parentSize.width() - toast->width()) / 2;
    const int y = (parentSize.height() - toast->height()) / 2;
    QCOMPARE(toast->pos(), QPoint(qMax(0, x), qMax(0, y)));
}

void TstToast::emptyTextIsMarginsOnly()
{
    QWidget parent;
    parent.resize(301, 200);
    parent.show();
    // Declared after the parent, so it is destroyed first and the parent never tries to delete an
    // object on the stack.
    ToastWidget toast(&parent, QString(), 1000, ToastWidget::Lifetime::KeepWhenDone);
    QCOMPARE(toast.size(), QSize(20, 37));
    // Integer division rounds down: (301 - 20) / 2 = 140 and (200 - 37) / 2 = 81.
    QCOMPARE(toast.pos(), QPoint(140, 81));
    QVERIFY(toast.isHidden());
}

void TstToast::deletedAfterItsTime_data()
{
    QTest::addColumn<int>("displayMs");
    QTest::newRow("0 ms") << 0;
    QTest::newRow("3000 ms") << 3000;
}

void TstToast::deletedAfterItsTime()
{
    QFETCH(int, displayMs);
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    QElapsedTimer elapsed;
    elapsed.start();
    ToastWidget::showToast(&parent, QStringLiteral("已发送"), displayMs);
    QPointer<ToastWidget> toast = onlyToast(&parent);
    QVERIFY(toast);
    QCOMPARE(toast->displayTimeMs(), displayMs);
    // Runs the event loop until the QPointer clears, with 2 seconds of slack past the display
    // time.
    QTRY_VERIFY_WITH_TIMEOUT(!toast, displayMs + 2000);
    // Qt's coarse timers may fire up to 5 % early.
    QVERIFY2(elapsed.elapsed() >= displayMs * 95 / 100 - 20,
             qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(parent.findChildren<ToastWidget *>().isEmpty());
}

void TstToast::staysWhereItWasPlaced()
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    ToastWidget::showToast(&parent, QStringLiteral("提示"), 3000);
    ToastWidget *toast = onlyToast(&parent);
    // Neither a larger parent nor a longer text may move the toast from this point; it is centred
    // once and not again.
    const QPoint placed = toast->pos();
    parent.resize(700, 500);
    QCoreApplication::processEvents();
    QCOMPARE(toast->pos(), placed);

    const int oldWidth = toast->width();
    toast->setText(QStringLiteral("一段更长的提示文字"));
    QVERIFY(toast->width() > oldWidth);
    QCOMPARE(toast->height(), 37);
    QCOMPARE(toast->pos(), placed);
}

void TstToast::keptToastOnlyHides()
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    auto *toast = new ToastWidget(&parent, QStringLiteral("提示"), 10, ToastWidget::Lifetime::KeepWhenDone);
    toast->show();
    QTRY_VERIFY(toast->isHidden());
    // Carries out any pending deleteLater(), so finding the same toast afterwards proves that the
    // timeout only hid it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(onlyToast(&parent), toast);
    // Hiding a second time shows that each show() starts the display time afresh.
    toast->show();
    QTRY_VERIFY(toast->isHidden());
}

void TstToast::goesWithItsParent()
{
    auto *parent = new QWidget;
    parent->resize(300, 200);
    parent->show();
    ToastWidget::showToast(parent, QStringLiteral("提示"), 50);
    QPointer<ToastWidget> toast = onlyToast(parent);
    delete parent;
    QVERIFY(!toast);
    // Its timer went with it: nothing fires later.
    QTest::qWait(100);
}

void TstToast::nullParentIsRefused()
{
    // Has to come before the call. The test also fails if this warning is not printed.
    QTest::ignoreMessage(QtWarningMsg, "toast without a parent dropped");
    ToastWidget::showToast(nullptr, QStringLiteral("提示"), 0);
    const auto tops = QApplication::topLevelWidgets();
    // No event loop has run since the call, so even a 0 ms toast would still be found here as a
    // top-level widget.
    for (QWidget *w : tops)
        QVERIFY(!qobject_cast<ToastWidget *>(w));
}

QTEST_MAIN(TstToast)
#include "tst_toast.moc"
