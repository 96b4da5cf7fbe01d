// The nick-name rule (letters weigh 1, ideographs 2, at most 12; nothing else) and the dialog
// that edits a nick name under it.

#include "base/locale.h"
#include "base/widgets/customeditbox.h"
#include "orvane/mainwindow/nickname/nicknamevalidator.h"
#include "orvane/mainwindow/nickname/nicksettingdialog.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace OV;

// Tests the nick-name rule by plain calls on the validator, driven by a table of names, and then
// through the dialog, driven by input-method text, keys and clicks. The locale, font and style
// sheet are loaded once beforehand, since the dialog's captions and colours are compared too. No
// test deletes its dialog: a QPointer watches it, and its turning null shows that the dialog
// closed and deleted itself.
class TestNickNameValidator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Keeps the standard paths of this run apart from the user's own settings and data.
        QStandardPaths::setTestModeEnabled(true);
        Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
        // The font's family name is itself a locale text, so the locale has to be loaded first.
        QApplication::setFont(QFont(Locale::instance().GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI"))));
        QFile skin(QStringLiteral(":/skin.css"));
        QVERIFY(skin.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    }

    void rule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("acceptable"); // what validate says
        // The two columns differ only in the empty row: validate lets an emptied field stand,
        // while check refuses it unless its second argument is true.
        QTest::addColumn<bool>("checked");    // check(name, false)

        QTest::newRow("12 letters") << "abcdefghijKL" << true << true;
        QTest::newRow("13 letters") << "abcdefghijKLm" << false << false;
        QTest::newRow("6 ideographs") << "王小明李小红" << true << true;
        QTest::newRow("7 ideographs") << "王小明李小红张" << false << false;
        // 4 x 2 + 4 x 1 = 12 is just within the limit; one more letter in the next row makes 13.
        QTest::newRow("4 ideographs, 4 letters") << "王小明李abcd" << true << true;
        QTest::newRow("4 ideographs, 5 letters") << "王小明李abcde" << false << false;
        QTest::newRow("2 ideographs, 3 letters") << "小明Tom" << true << true;
        QTest::newRow("first and last ideograph") << QString(QChar(0x4E00)) + QChar(0x9FA5) << true << true;
        // Weighs far less than 12, so it is the range 0x4E00 to 0x9FA5 that refuses it, not the
        // length.
        QTest::newRow("past the last ideograph") << QString(QChar(0x9FA6)) << false << false;
        QTest::newRow("a digit") << "Tom1" << false << false;
        QTest::newRow("a space") << "Tom Li" << false << false;
        QTest::newRow("punctuation") << "Tom." << false << false;
        QTest::newRow("full-width punctuation") << "小明，" << false << false;
        QTest::newRow("an accented letter") << "José" << false << false;
        QTest::newRow("empty") << "" << true << false;
    }
    void rule()
    {
        QFETCH(QString, name);
        QFETCH(bool, acceptable);
        QFETCH(bool, checked);
        NickNameValidator validator;
        QString input = name;
        // validate takes the text and the cursor by reference and could change both; the compares
        // below hold it to leaving them alone, even where 2 lies past the end of an empty name.
        int pos = 2;
        const QValidator::State state = validator.validate(input, pos);
        QCOMPARE(state, acceptable ? QValidator::Acceptable : QValidator::Invalid);
        QCOMPARE(input, name);
        QCOMPARE(pos, 2);
        QCOMPARE(NickNameValidator::check(name, false), checked);
        QCOMPARE(NickNameValidator::check(name, true), acceptable);
    }

    // Typing an acceptable name is never blocked: every prefix is acceptable too.
    void prefixesOfAnAcceptableName()
    {
        // Weighs 3 x 2 + 6 x 1 = 12, so the longest prefix reaches the limit; n = 0 covers the
        // empty field.
        const QString name = QStringLiteral("王小明abcdef");
        NickNameValidator validator;
        for (int n = 0; n <= name.size(); ++n) {
            QString prefix = name.left(n);
            int pos = n;
            QCOMPARE(validator.validate(prefix, pos), QValidator::Acceptable);
        }
    }

    // The confirm button stays enabled until the first edit, then follows the rule; the hint
    // turns red (its second name) while the name breaks it; confirm emits the text and closes.
    void dialog()
    {
        QPointer<NickSettingDialog> dialog = new NickSettingDialog;
        // The space and the digit both break the rule, which shows that a preset name is not
        // judged before the first edit.
        dialog->setNick(QStringLiteral("Tom 1"));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->size(), QSize(430, 210));
        QCOMPARE(dialog->nickEdit()->text(), QStringLiteral("Tom 1"));
        QVERIFY(dialog->confirmButton()->isEnabled());
        QCOMPARE(dialog->hintLabel()->objectName(), QStringLiteral("NickSettingDialogText"));
        const QColor grey = dialog->hintLabel()->palette().color(QPalette::WindowText);
        QCOMPARE(grey, QColor("#7F899A"));

        QLineEdit *edit = dialog->nickEdit()->findChild<QLineEdit *>();
        QVERIFY(edit);
        // The preset name is selected whole, so the first input replaces it; otherwise "Tom 1"
        // would remain in the text compared below.
        QVERIFY(edit->hasSelectedText());
        QCOMPARE(edit->selectedText(), QStringLiteral("Tom 1"));
        // Ideographs arrive from the input method, letters and digits as keys.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("小明"));
        QApplication::sendEvent(edit, &typed);
        // 小明Tom weighs 2 x 2 + 3 = 7, so the digit alone breaks the rule, and one Backspace is
        // enough to mend it.
        QTest::keyClicks(edit, QStringLiteral("Tom1"));
        QCOMPARE(dialog->nickEdit()->text(), QStringLiteral("小明Tom1"));
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QCOMPARE(dialog->hintLabel()->objectName(), QStringLiteral("NickSettingDialogTextV2"));
        QCOMPARE(dialog->hintLabel()->text(), QStringLiteral("名称要求6个汉字或12字母以内"));
        const QColor red = dialog->hintLabel()->palette().color(QPalette::WindowText);
        // Bounds instead of an exact value let the skin change its shade of red; a failure prints
        // the colour found.
        QVERIFY2(red.red() > 200 && red.green() < 120 && red.blue() < 120, qPrintable(red.name()));
        keep(dialog, QStringLiteral("red-hint"));

        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(dialog->confirmButton()->isEnabled());
        QCOMPARE(dialog->hintLabel()->objectName(), QStringLiteral("NickSettingDialogText"));
        // The colour has to return as well as the object name, so the style must be applied again
        // after the renaming.
        QCOMPARE(dialog->hintLabel()->palette().color(QPalette::WindowText), grey);

        QSignalSpy ok(dialog.data(), &NickSettingDialog::ok);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QCOMPARE(ok.count(), 1);
        QCOMPARE(ok.at(0).at(0).toString(), QStringLiteral("小明Tom"));
        QTRY_VERIFY(!dialog);
    }

    // Emptied, the name cannot be confirmed; cancel closes without a name.
    void emptiedAndCancelled()
    {
        QPointer<NickSettingDialog> dialog = new NickSettingDialog;
        dialog->setNick(QStringLiteral("Tom"));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QLineEdit *edit = dialog->nickEdit()->findChild<QLineEdit *>();
        // One key press empties the field because the preset name is selected.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(dialog->nickEdit()->text(), QString());
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QSignalSpy ok(dialog.data(), &NickSettingDialog::ok);
        QPushButton *cancel = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->objectName() == QStringLiteral("CommonBtn2"))
                cancel = b;
        }
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // The spy keeps its own list of emissions, so it can be read after the dialog is gone.
        QCOMPARE(ok.count(), 0);
    }

private:
    // With OV_GRAB_DIR set: the screen (xcb) or the dialog, for a look by eye.
    static void keep(QWidget *widget, const QString &name)
    {
        const QString dir = qEnvironmentVariable("OV_GRAB_DIR");
        if (dir.isEmpty())
            return;
        QScreen *screen = QGuiApplication::primaryScreen();
        widget->move(screen->geometry().center() - widget->rect().center());
        // Lets the move and the repaint take effect before the picture is taken.
        QCoreApplication::processEvents();
        const QImage image = QGuiApplication::platformName() == QLatin1String("xcb")
                                 ? screen->grabWindow(0).toImage()
                                 : widget->grab().toImage();
        // On a 1920 by 1080 screen the picture "red-hint" becomes
        // nickdialog-1920x1080-red-hint.png.
        image.save(QStringLiteral("%1/nickdialog-%2x%3-%4.png")
                       .arg(dir)
                       .arg(screen->size().width())
                       .arg(screen->size().height())
                       .arg(name));
    }
};

QTEST_MAIN(TestNickNameValidator)
#include "tst_nicknamevalidator.moc"
