/*
 * Checks that a system resume is reported when the clock jumps by more than 180 seconds between
 * ticks, and not otherwise. The first two tests pass in their own clock and a 1 ms tick through
 * Timing, and count the clock reads to know how many ticks have gone by.
 */
#include "base/appstatuslistener.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using OV::AppStatusListener;
using OV::AppStatusListenerMac;

class TstAppStatusListener : public QObject
{
    Q_OBJECT

private slots:
    void resumeAfterLongGap();
    void noResumeWhileTicking();
    void factoryGivesTimerForm();
};

void TstAppStatusListener::resumeAfterLongGap()
{
    std::atomic<qint64> clock{1000};
    std::atomic<int> ticks{0};
    AppStatusListenerMac::Timing timing;
    timing.tickMs = 1;
    timing.nowSeconds = [&] {
        ++ticks;
        return clock.load();
    };
    AppStatusListenerMac listener(timing);
    QSignalSpy resumed(&listener, &AppStatusListener::systemResume);

    // Two reads make sure the listener has seen 1000 before the jump; otherwise 1181 could become
    // its starting value.
    QTRY_VERIFY(ticks.load() >= 2);
    QCOMPARE(resumed.count(), 0);
    clock += 181; // suspended for longer than the gap
    QTRY_COMPARE(resumed.count(), 1);
    const int after = ticks.load();
    QTRY_VERIFY(ticks.load() >= after + 3);
    QCOMPARE(resumed.count(), 1); // once per resume
    clock += 180; // exactly the gap is not a resume
    const int later = ticks.load();
    QTRY_VERIFY(ticks.load() >= later + 3);
    QCOMPARE(resumed.count(), 1);
    clock += 500;
    QTRY_COMPARE(resumed.count(), 2);
}

void TstAppStatusListener::noResumeWhileTicking()
{
    std::atomic<qint64> clock{0};
    std::atomic<int> ticks{0};
    AppStatusListenerMac::Timing timing;
    timing.tickMs = 1;
    timing.nowSeconds = [&] {
        ++ticks;
        // Every read lies 2 seconds after the one before, far below the gap, so steady progress
        // must not look like a resume.
        clock += 2;
        return clock.load();
    };
    AppStatusListenerMac listener(timing);
    QSignalSpy resumed(&listener, &AppStatusListener::systemResume);
    QTRY_VERIFY(ticks.load() >= 20);
    QCOMPARE(resumed.count(), 0);
}

void TstAppStatusListener::factoryGivesTimerForm()
{
    QObject parent;
    AppStatusListener *listener = AppStatusListener::create(&parent);
    QVERIFY(qobject_cast<AppStatusListenerMac *>(listener));
    QCOMPARE(listener->parent(), &parent);
}

QTEST_GUILESS_MAIN(TstAppStatusListener)
#include "tst_appstatuslistener.moc"
