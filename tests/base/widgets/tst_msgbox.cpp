/*
 * Opens the message box and the input dialog over a real parent window, drives them with simulated
 * clicks and keys, and checks visibility, texts, sizes, callbacks and lifetime. Qt Test runs
 * init() and cleanup() around every data row, so a row starts with a fresh parent and no box left
 * from the row before. Most message box tests go through openBox(), which counts callbacks in an
 * Outcome on the test's stack. The input dialogs live on the stack instead, so they are destroyed
 * before cleanup() deletes their parent.
 */
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customlineedit.h"
#include "base/widgets/custommsgbox.h"
#include "widgettesthelpers.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

namespace {

// The callbacks hold this by reference, so it must still exist whenever a button of the box is
// clicked.
struct Outcome
{
    int confirmed = 0;
    int cancelled = 0;
    // Written by the confirm callback alone; after a cancel it keeps its initial false and says
    // nothing about the box.
    bool boxAliveInCallback = false;
};

// Shows a box and finds it again as a child of the parent, because the callers need the object for
// clicking. The search returns the first match, so the parent must not hold an older box at that
// moment. The result is null if no box is found.
CustomMsgBox *openBox(QWidget *parent, Outcome &outcome, int buttons,
                      const QString &confirmText = QString(), const QString &cancelText = QString(),
                      bool withCancel = true)
{
    // Looks the box up through the parent rather than through a pointer to it, so the check is
    // valid even if the box were already destroyed when the callback runs.
    auto confirm = [&outcome, parent] {
        ++outcome.confirmed;
        outcome.boxAliveInCallback = parent->findChild<CustomMsgBox *>() != nullptr;
    };
    // Stays an empty std::function when withCancel is false, which is how a caller passes no
    // cancel action.
    std::function<void()> cancel;
    if (withCancel)
        cancel = [&outcome] { ++outcome.cancelled; };
    CustomMsgBox::showMessage(parent, QStringLiteral("提示"), QStringLiteral("消息内容"), confirm,
                              cancel, buttons, confirmText, cancelText);
    return parent->findChild<CustomMsgBox *>();
}

} // namespace

class TstMsgBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void buttonSets_data();
    void buttonSets();
    void buttonsRunTheirCallbackAndDeleteTheBox_data();
    void buttonsRunTheirCallbackAndDeleteTheBox();
    void keysOnTheBox_data();
    void keysOnTheBox();
    void emptyCancelCallbackJustCloses();
    void maskRectDefaultsToParent();
    void inputOkFollowsText();
    void inputReturn();
    void inputCloseButtonReportsCancel();
    void inputCancelButton();
    void inputMaxLength();
    void inputLabelTipAndValidator();
    void dialogsKeepTheirShadow();

private:
    // Replaced for every data row. Boxes left open are its children and are deleted with it.
    QWidget *m_parent = nullptr;
};

void TstMsgBox::initTestCase()
{
    TestHelpers::loadKitResources();
}

void TstMsgBox::init()
{
    m_parent = new QWidget;
    m_parent->resize(600, 400);
    m_parent->show();
    // A failure here makes Qt Test skip the test body, so the tests can rely on a parent that is
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_parent));
}

void TstMsgBox::cleanup()
{
    delete m_parent;
    m_parent = nullptr;
}

void TstMsgBox::buttonSets_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<bool>("confirmVisible");
    QTest::addColumn<bool>("cancelVisible");
    QTest::addColumn<QString>("shownConfirm");
    QTest::addColumn<QString>("shownCancel");
    // The values of buttons combine like bits: 1 shows confirm, 2 shows cancel, 3 shows both. An
    // empty text selects the default caption, and a hidden button still carries its caption, so
    // both texts are compared in every row.
    QTest::newRow("confirm only") << 1 << "" << "" << true << false << "确定" << "取消";
    QTest::newRow("cancel only") << 2 << "" << "" << false << true << "确定" << "取消";
    QTest::newRow("both, own confirm text") << 3 << "退出" << "" << true << true << "退出" << "取消";
    QTest::newRow("both, own texts") << 3 << "是" << "否" << true << true << "是" << "否";
}

void TstMsgBox::buttonSets()
{
    QFETCH(int, buttons);
    QFETCH(QString, confirmText);
    QFETCH(QString, cancelText);
    QFETCH(bool, confirmVisible);
    QFETCH(bool, cancelVisible);
    QFETCH(QString, shownConfirm);
    QFETCH(QString, shownCancel);
    Outcome outcome;
    CustomMsgBox *box = openBox(m_parent, outcome, buttons, confirmText, cancelText);
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->objectName(), QStringLiteral("CustomMsgBox"));
    QCOMPARE(box->size(), QSize(430, 210));
    QVERIFY(!box->closeButton());
    QCOMPARE(box->confirmButton()->isVisible(), confirmVisible);
    QCOMPARE(box->cancelButton()->isVisible(), cancelVisible);
    QCOMPARE(box->confirmButton()->text(), shownConfirm);
    QCOMPARE(box->cancelButton()->text(), shownCancel);
    QCOMPARE(box->confirmButton()->objectName(), QStringLiteral("CommonBtn1"));
    QCOMPARE(box->cancelButton()->objectName(), QStringLiteral("CommonBtn2"));
    QCOMPARE(box->confirmButton()->size(), QSize(98, 28));
    QCOMPARE(box->contentLabel()->text(), QStringLiteral("消息内容"));
    QCOMPARE(box->contentLabel()->size(), QSize(420, 100));
    QVERIFY(box->contentLabel()->wordWrap());
    QCOMPARE(box->findChild<CommonTitleBar *>()->title(), QStringLiteral("提示"));
    QVERIFY(box->maskFrame()->isVisible());
    // The distance has a meaning only when both buttons are laid out side by side.
    if (buttons == 3) {
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. With confirm
        // at x 100 and 98 wide, right() is 197; a cancel button at x 228 then gives 228 - 197 - 1
        // = 30.
        const int gap = box->cancelButton()->x() - box->confirmButton()->geometry().right() - 1;
        QCOMPARE(gap, 30);
    }
}

void TstMsgBox::buttonsRunTheirCallbackAndDeleteTheBox_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("clickConfirm");
    QTest::newRow("one button: confirm") << 1 << true;
    QTest::newRow("two buttons: cancel") << 2 << false;
    QTest::newRow("three: confirm") << 3 << true;
    QTest::newRow("three: cancel") << 3 << false;
}

void TstMsgBox::buttonsRunTheirCallbackAndDeleteTheBox()
{
    QFETCH(int, buttons);
    QFETCH(bool, clickConfirm);
    Outcome outcome;
    // QPointer turns null when its object is destroyed, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<CustomMsgBox> box = openBox(m_parent, outcome, buttons);
    // Fetched before the click, because afterwards the box may no longer be there to ask for it.
    QPointer<QFrame> mask = box->maskFrame();
    QTest::mouseClick(clickConfirm ? box->confirmButton() : box->cancelButton(), Qt::LeftButton);
    QCOMPARE(outcome.confirmed, clickConfirm ? 1 : 0);
    QCOMPARE(outcome.cancelled, clickConfirm ? 0 : 1);
    // The confirm callback must run while the box still exists. The cancel callback records no
    // such flag, so those rows skip the check.
    if (clickConfirm)
        QVERIFY(outcome.boxAliveInCallback);
    // Keeps processing events until the pointer clears, so the deletion may be deferred past the
    // click.
    QTRY_VERIFY(!box);
    // Checked without further waiting: the mask has to be gone by the time the box is.
    QVERIFY(!mask);
}

void TstMsgBox::keysOnTheBox_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("confirmed");
    QTest::addColumn<bool>("stillOpen");
    // Return and the keypad's Enter are separate key codes in Qt, so both are tried.
    QTest::newRow("Return clicks confirm") << 1 << int(Qt::Key_Return) << 1 << false;
    QTest::newRow("Enter clicks confirm") << 3 << int(Qt::Key_Enter) << 1 << false;
    QTest::newRow("Esc does nothing") << 1 << int(Qt::Key_Escape) << 0 << true;
    // With buttons at 2 the confirm button is hidden. Return must then neither run its callback
    // nor fall through to the visible cancel button.
    QTest::newRow("Return with hidden default") << 2 << int(Qt::Key_Return) << 0 << true;
}

void TstMsgBox::keysOnTheBox()
{
    QFETCH(int, buttons);
    QFETCH(int, key);
    QFETCH(int, confirmed);
    QFETCH(bool, stillOpen);
    Outcome outcome;
    QPointer<CustomMsgBox> box = openBox(m_parent, outcome, buttons);
    QTest::keyClick(box.data(), Qt::Key(key));
    QCOMPARE(outcome.confirmed, confirmed);
    QCOMPARE(outcome.cancelled, 0);
    if (stillOpen) {
        // Carries out any deletion that is already scheduled. Without this, a box that had called
        // deleteLater() on itself would still look alive in the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(box);
        QVERIFY(box->isVisible());
    } else {
        QTRY_VERIFY(!box);
    }
}

void TstMsgBox::emptyCancelCallbackJustCloses()
{
    Outcome outcome;
    // The last argument leaves the cancel callback empty. Calling an empty std::function throws
    // std::bad_function_call, so the click has to close and delete the box without invoking it.
    QPointer<CustomMsgBox> box = openBox(m_parent, outcome, 3, QString(), QString(), false);
    QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
    QCOMPARE(outcome.confirmed, 0);
    QTRY_VERIFY(!box);
}

void TstMsgBox::maskRectDefaultsToParent()
{
    // A null QRect asks for the default mask area, the parent's whole rectangle. Both callbacks
    // are empty here too.
    CustomMsgBox::showMessage(m_parent, QString(), QString(), {}, {}, 1, QString(), QString(),
                              QRect());
    auto *box = m_parent->findChild<CustomMsgBox *>();
    QCOMPARE(box->maskRect(), m_parent->rect());
    box->close();
    // The closed box must really be destroyed before the next one opens, otherwise findChild()
    // could return the old box with the old rectangle.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // For a 600 by 400 parent this is the rectangle at (5, 5) with size 590 by 390, clearly
    // different from the default.
    const QRect inset = m_parent->rect().adjusted(5, 5, -5, -5);
    CustomMsgBox::showMessage(m_parent, QString(), QString(), {}, {}, 1, QString(), QString(), inset);
    box = m_parent->findChild<CustomMsgBox *>();
    QCOMPARE(box->maskRect(), inset);
}

void TstMsgBox::inputOkFollowsText()
{
    CustomInputDlg dlg(m_parent);
    dlg.show();
    QCOMPARE(dlg.size(), QSize(420, 200));
    QCOMPARE(dlg.edit()->objectName(), QStringLiteral("CommonEdit"));
    QCOMPARE(dlg.okButton()->text(), QStringLiteral("确定"));
    QCOMPARE(dlg.cancelButton()->text(), QStringLiteral("取消"));
    // An empty edit starts with OK disabled; one typed character enables it and deleting that
    // character disables it again.
    QVERIFY(!dlg.okButton()->isEnabled());
    QVERIFY(dlg.closeButton());
    QVERIFY(!dlg.minimizeButton());
    QTest::keyClick(dlg.edit(), Qt::Key_A);
    QVERIFY(dlg.okButton()->isEnabled());
    QTest::keyClick(dlg.edit(), Qt::Key_Backspace);
    QVERIFY(!dlg.okButton()->isEnabled());
    // Only user edits count.
    dlg.edit()->setText(QStringLiteral("set by code"));
    // The edit now holds text and the button is still disabled. QLineEdit emits textChanged for
    // setText() but not textEdited.
    QVERIFY(!dlg.okButton()->isEnabled());
}

void TstMsgBox::inputReturn()
{
    CustomInputDlg dlg(m_parent);
    dlg.show();
    QSignalSpy ok(&dlg, &CustomInputDlg::ok);
    QSignalSpy cancel(&dlg, &CustomInputDlg::cancel);
    // With nothing typed, Return must neither emit ok nor close the dialog.
    QTest::keyClick(dlg.edit(), Qt::Key_Return);
    QCOMPARE(ok.count(), 0);
    QVERIFY(dlg.isVisible());

    QTest::keyClicks(dlg.edit(), QStringLiteral("folder"));
    QTest::keyClick(dlg.edit(), Qt::Key_Return);
    QCOMPARE(ok.count(), 1);
    // The signal carries the typed text, so a receiver need not read the edit of a dialog that is
    // closing.
    QCOMPARE(ok.at(0).at(0).toString(), QStringLiteral("folder"));
    QCOMPARE(cancel.count(), 0);
    QVERIFY(!dlg.isVisible());
    // isHidden() is stricter than !isVisible(): it needs the mask itself to be hidden, not merely
    // to sit in a hidden parent.
    QVERIFY(dlg.maskFrame()->isHidden());
}

void TstMsgBox::inputCloseButtonReportsCancel()
{
    CustomInputDlg dlg(m_parent);
    // One list shared by three handlers records the relative order, which separate signal spies
    // would not show.
    QStringList order;
    connect(&dlg, &CustomInputDlg::cancel, this, [&order] { order << QStringLiteral("cancel"); });
    connect(&dlg, &MovableFramelessDlg::closed, this, [&order] { order << QStringLiteral("closed"); });
    connect(&dlg, &CustomInputDlg::ok, this, [&order] { order << QStringLiteral("ok"); });
    dlg.show();
    QTest::mouseClick(dlg.closeButton(), Qt::LeftButton);
    // The title bar's close button counts as a cancel, reported before closed.
    QCOMPARE(order, (QStringList{"cancel", "closed"}));
    QVERIFY(!dlg.isVisible());
}

void TstMsgBox::inputCancelButton()
{
    CustomInputDlg dlg(m_parent);
    QSignalSpy cancel(&dlg, &CustomInputDlg::cancel);
    QSignalSpy closed(&dlg, &MovableFramelessDlg::closed);
    dlg.show();
    QTest::keyClicks(dlg.edit(), QStringLiteral("x"));
    QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
    QCOMPARE(cancel.count(), 1);
    // Unlike the close button, the cancel button reports cancel without closed, so a receiver of
    // closed alone misses this path.
    QCOMPARE(closed.count(), 0);
    QVERIFY(!dlg.isVisible());
}

void TstMsgBox::inputMaxLength()
{
    CustomInputDlg dlg(m_parent);
    dlg.show();
    const QString hundred(100, QLatin1Char('a'));
    QTest::keyClicks(dlg.edit(), hundred);
    QCOMPARE(dlg.edit()->text(), hundred);
    // The default limit is 100 characters, so the 101st key is dropped and the text stays as it
    // was.
    QTest::keyClick(dlg.edit(), Qt::Key_B);
    QCOMPARE(dlg.edit()->text(), hundred);

    dlg.setMaxLength(3);
    // Lowering the limit also cuts text already present, here from 100 characters to 3.
    QCOMPARE(dlg.edit()->text().size(), 3);
}

void TstMsgBox::inputLabelTipAndValidator()
{
    CustomInputDlg dlg(m_parent);
    dlg.show();
    QVERIFY(dlg.label()->isHidden());
    QVERIFY(dlg.tip()->isHidden());
    dlg.setLabelText(QStringLiteral("名称"));
    dlg.setTip(QStringLiteral("最多100个字"));
    QVERIFY(dlg.label()->isVisible());
    QVERIFY(dlg.tip()->isVisible());
    // An empty tip hides the line again instead of leaving a blank one.
    dlg.setTip(QString());
    QVERIFY(dlg.tip()->isHidden());
    dlg.setTitle(QStringLiteral("新建文件夹"));
    QCOMPARE(dlg.titleBar()->title(), QStringLiteral("新建文件夹"));

    QRegularExpressionValidator validator(QRegularExpression(QStringLiteral("[a-z]*")));
    dlg.setValidator(&validator);
    // The slash does not match [a-z]*, so that single key is refused while the letters on either
    // side go in.
    QTest::keyClicks(dlg.edit(), QStringLiteral("a/b"));
    QCOMPARE(dlg.edit()->text(), QStringLiteral("ab"));
}

void TstMsgBox::dialogsKeepTheirShadow()
{
    CustomInputDlg input(m_parent);
    input.show();
    CustomMsgBox::showMessage(m_parent, QStringLiteral("提示"), QStringLiteral("内容"));
    auto *box = m_parent->findChild<CustomMsgBox *>();
    // The casts give both pointers one type, which the braced list needs for its element type to
    // be deduced.
    for (QWidget *dlg : {static_cast<QWidget *>(&input), static_cast<QWidget *>(box)}) {
        const QImage image = dlg->grab().toImage();
        // The outer 5 px are shadow, not body: the style sheet must not paint them.
        QVERIFY2(image.pixelColor(0, image.height() / 2).alpha() < 128, qPrintable(dlg->objectName()));
        // Three pixels above the bottom lies within the shadow border: at height 210 that is y
        // 207, in the rows 205 to 209. It must be translucent, while the centre must be fully
        // opaque.
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 3).alpha() < 255, true);
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 255);
    }
}

// Generates main() with a QApplication. The moc output is included below because the Q_OBJECT
// class is declared in a .cpp.
QTEST_MAIN(TstMsgBox)
#include "tst_msgbox.moc"
