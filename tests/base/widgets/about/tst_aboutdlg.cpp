// The about box's icon game and Space count, and the credits' names and music.
#include "base/locale.h"
#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "base/widgets/about/aboutdlg.h"
#include "base/widgets/about/ourpelora.h"
#include "base/widgets/flowlayout.h"
#include "base/widgets/labels.h"
#include "base/widgets/toastwidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace OV;
using OV::Media::AVPlayer;

// Drives the dialogs with real clicks and key releases, and plays their music on a fake backend
// whose time the test moves by hand. The backend factory, the fake media and the two shortened
// intervals are static, so what initTestCase() sets holds for all the tests, and a test that
// changes one of them affects those declared after it.
class TestAboutDlg : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Searches the whole child tree and returns the texts of the toasts that exist at this moment,
    // so an empty list means that none is up.
    static QStringList toastTexts(QWidget *widget)
    {
        QStringList texts;
        for (ToastWidget *toast : widget->findChildren<ToastWidget *>())
            texts << toast->text();
        return texts;
    }

    // The fake backend knows its media by path, so this must be the very path that the credits
    // give their player. musicLoopsAndStopsWithTheDialog() compares the two.
    static QString musicFile()
    {
        return QCoreApplication::applicationDirPath() + "/Assets/Sound/background2.mp3";
    }

private slots:
    void initTestCase()
    {
        // The first table loaded wins a key: ours gives a names line with a double space.
        QVERIFY(m_dir.isValid());
        QFile table(m_dir.filePath("names.txt"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(QString("IDS_NAMES_LINE\t\"林晓  周远 陈默\"\r\n").toUtf8());
        // Closing flushes the line to disk; Load() opens the file by its name and could otherwise
        // find it empty.
        table.close();
        Locale::instance().Load(table.fileName());
        Locale::instance().Load(":/Locales/zh-CN.txt");
        QCOMPARE(Locale::instance().GetStringFromID("IDS_NAMES_LINE"), QString("林晓  周远 陈默"));

        // In place before the first dialog is built, so that its player gets a fake. The song is
        // 3000 ms long, which the looping test relies on.
        AVPlayer::setBackendFactory(Media::FakeBackend::factory());
        Media::FakeBackend::Media song;
        song.durationMs = 3000;
        Media::FakeBackend::addMedia(musicFile(), song);
        // Short enough to wait for, yet the Space tests need their key releases to come within
        // these 100 ms, or the count starts again between them.
        AboutDlg::setSpaceResetIntervalMs(100);
        OurPelora::setNameFadeMs(20);
    }

    // The budget falls 3, 2, 1, 0 with the clicks. The first click is silent, the second brings a
    // warning toast, and the third brings another and sends the icon away.
    void iconClickBudgetAndToasts()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto *about = new AboutDlg(&window);
        about->show();
        ClickableLabel *icon = about->iconLabel();
        QCOMPARE(AboutDlg::clickBudget(), 3);
        QCOMPARE(icon->pos(), QPoint(99, 72));

        QTest::mouseClick(icon, Qt::LeftButton);
        QCOMPARE(AboutDlg::clickBudget(), 2);
        QVERIFY(toastTexts(about).isEmpty());

        QTest::mouseClick(icon, Qt::LeftButton);
        QCOMPARE(AboutDlg::clickBudget(), 1);
        QCOMPARE(toastTexts(about), QStringList{Locale::instance().GetStringFromID("IDS_DONT_TOUCH_ME")});

        QTest::mouseClick(icon, Qt::LeftButton);
        QCOMPARE(AboutDlg::clickBudget(), 0);
        QVERIFY(toastTexts(about).contains(Locale::instance().GetStringFromID("IDS_I_FLY_THE_COOP")));
        // The icon takes time to get there, hence the retry. Ten pixels below the dialog's height
        // puts it wholly out of sight.
        QTRY_COMPARE(icon->pos(), QPoint(99, about->height() + 10));

        const int toasts = toastTexts(about).size();
        // Emitted directly, because the icon now lies below the dialog's edge, where no mouse
        // could reach it.
        emit icon->clicked(); // the fourth does nothing
        QCOMPARE(AboutDlg::clickBudget(), 0);
        QCOMPARE(toastTexts(about).size(), toasts);
        QCOMPARE(icon->pos(), QPoint(99, about->height() + 10));

        // A new showing brings the icon home with three clicks.
        about->hide();
        about->show();
        QCOMPARE(AboutDlg::clickBudget(), 3);
        QCOMPARE(icon->pos(), QPoint(99, 72));
        delete about;
    }

    void threeSpacesOpenCredits()
    {
        QWidget mainWindow;
        mainWindow.resize(1200, 800);
        mainWindow.show();
        QWidget other;
        // The second argument is the window that receives the credits. It differs from the parent
        // here, so the searches below prove which of the two is used.
        auto *about = new AboutDlg(&other, &mainWindow);
        other.show();
        about->show();
        QTest::keyRelease(about, Qt::Key_Space);
        QTest::keyRelease(about, Qt::Key_A); // another key does not count
        // The A key neither adds to the count nor clears it: one Space before it and two after it
        // still make three.
        QCOMPARE(about->spaceCount(), 1);
        QTest::keyRelease(about, Qt::Key_Space);
        QVERIFY(mainWindow.findChildren<OurPelora *>().isEmpty());
        QTest::keyRelease(about, Qt::Key_Space);
        const auto credits = mainWindow.findChildren<OurPelora *>();
        QCOMPARE(credits.size(), 1);
        QVERIFY(credits.first()->isVisible());
        QVERIFY(!about->isVisible());
        QCOMPARE(about->spaceCount(), 0); // hiding starts the count again
        delete credits.first();
        delete about;
    }

    void pauseStartsTheCountAgain()
    {
        QWidget window;
        auto *about = new AboutDlg(&window);
        window.show();
        about->show();
        QTest::keyRelease(about, Qt::Key_Space);
        QTest::keyRelease(about, Qt::Key_Space);
        QCOMPARE(about->spaceCount(), 2);
        // No key is sent while this waits, so the count can fall to zero through the reset
        // interval alone.
        QTRY_COMPARE(about->spaceCount(), 0);
        QTest::keyRelease(about, Qt::Key_Space); // counts as the first again
        QCOMPARE(about->spaceCount(), 1);
        QVERIFY(window.findChildren<OurPelora *>().isEmpty());
        QVERIFY(about->isVisible());
        // Held Space repeats its release; that is not a press.
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
        QCoreApplication::sendEvent(about, &repeat);
        QCOMPARE(about->spaceCount(), 1);
        delete about;
    }

    void namesFadeInOneByOne()
    {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        QPointer<OurPelora> credits = new OurPelora(&window);
        QElapsedTimer clock;
        // Started before show(), so the measured time cannot come out shorter than the real fade
        // sequence.
        clock.start();
        credits->show();
        // The first name is there as soon as show() returns. The other three follow one interval
        // apart, which gives the lower bound of 3 * 20 = 60 ms below.
        QCOMPARE(credits->namesLayout()->count(), 1);
        QTRY_COMPARE(credits->namesLayout()->count(), 4);
        QVERIFY(clock.elapsed() >= 3 * 20);
        QVERIFY(credits->namesLeft().isEmpty());
        QStringList shown;
        for (int i = 0; i < credits->namesLayout()->count(); ++i) {
            auto *label = qobject_cast<QLabel *>(credits->namesLayout()->itemAt(i)->widget());
            QVERIFY(label);
            // The double space in the names line yields an empty entry. It becomes a label as wide
            // as the others and so leaves a gap of one name.
            QCOMPARE(label->width(), 38);
            shown << label->text();
        }
        QCOMPARE(shown, (QStringList{"林晓", "", "周远", "陈默"}));

        // Shown again after all names: nothing more.
        credits->hide();
        credits->show();
        QCOMPARE(credits->namesLayout()->count(), 4);
        delete credits;
    }

    void musicLoopsAndStopsWithTheDialog()
    {
        QWidget window;
        window.show();
        QPointer<OurPelora> credits = new OurPelora(&window);
        AVPlayer *music = credits->music();
        QSignalSpy stopped(music, &AVPlayer::stopped);
        QCOMPARE(music->repeat(), -1);
        QCOMPARE(music->file(), musicFile());
        credits->show();
        QTRY_VERIFY(music->isPlaying());
        auto *fake = qobject_cast<Media::FakeBackend *>(music->backend());
        QVERIFY(fake);
        // 3500 ms is 500 ms past the end of the 3000 ms song. Starting again must not count as a
        // stop, so the spy stays at zero.
        fake->advance(3500); // past the end: it starts again
        QVERIFY(music->isPlaying());
        QCOMPARE(stopped.count(), 0);
        QVERIFY(credits->close()); // delete on close
        // The dialog is deleted later, from the event loop. The spy is an object of its own and
        // can still be read when the player is gone.
        QTRY_VERIFY(!credits);
        QCOMPARE(stopped.count(), 1);
    }

    void missingMusicLeavesTheDialogWorking()
    {
        // This empties the fake media for the whole process, so a test that needs the song must be
        // declared before this one. The player then reports one error, and the names must still
        // appear to the last.
        Media::FakeBackend::clearMedia();
        QWidget window;
        window.show();
        QPointer<OurPelora> credits = new OurPelora(&window);
        QSignalSpy errors(credits->music(), &AVPlayer::error);
        credits->show();
        QTRY_COMPARE(errors.count(), 1);
        QVERIFY(!credits->music()->isPlaying());
        QTRY_COMPARE(credits->namesLayout()->count(), 4);
        delete credits;
    }
};

QTEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
