// How a failed service result reaches the user: log-out through the registered main window
// or a 3000 ms toast, and the registration rules.

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/ui/httperrorpresenter.h"

#include <QApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace OV {

// Stands in for the program's main window: recognised by its class name, logs out by name.
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // One entry per call, so a test can tell a repeated log-out from a single one and compare the
    // reason given.
    QStringList logouts;

    // Q_INVOKABLE puts the method into the meta-object, where it can be called by its name as
    // text. Renaming it or changing its parameter would break that call at run time, not at
    // compile time.
    Q_INVOKABLE void doLogout(const QString &reason) { logouts << reason; }
};

// Stands in for the classroom window, found among the top-level widgets by class name.
class ClassroomWindow final : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

} // namespace OV

using namespace OV;

namespace {

// Chooses the widget handed to handleHttpError(): a null pointer, a window of its own, or a child
// of a main window that was never registered.
enum class Target { None, Plain, InsideUnregisteredMain };

// Finds toasts as descendants of the widget and writes each as text/duration, for example
// "busy/3000". One string comparison then covers both, and an empty list means that no toast was
// shown.
QStringList toastsOn(const QWidget *widget)
{
    QStringList out;
    for (const ToastWidget *toast : widget->findChildren<ToastWidget *>())
        out << toast->text() + QLatin1Char('/') + QString::number(toast->displayTimeMs());
    return out;
}

} // namespace

// The test table stores its cells as QVariant, so the enum has to be declared as a metatype before
// addColumn() and QFETCH use it.
Q_DECLARE_METATYPE(Target)

class TestHttpErrorPresenter final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void decision_data();
    void decision();
    void logoutCodes_data();
    void logoutCodes();
    void registration();
    void defaultClassroomQuery();
};

// The expected strings below are Chinese, so the locale has to be loaded before the first test
// runs. Test mode is switched on ahead of it, so that standard paths do not point to the user's
// real folders.
void TestHttpErrorPresenter::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
}

// Both settings are global and would leak into the next row. A null query brings back the built-in
// window search that defaultClassroomQuery() relies on, and clearing works only with the window
// that is registered, so that one is asked for first.
void TestHttpErrorPresenter::cleanup()
{
    setClassroomWindowOpenQuery(nullptr);
    clearHttpErrorMainWindow(httpErrorMainWindow());
}

// Code 4 stands for the log-out codes and 5 and 8 for the rest. Log-out codes reach the main
// window unless a classroom is open, in which case they become toasts like the others. A toast
// goes to the given widget, or to the main window if there is none.
void TestHttpErrorPresenter::decision_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("mainRegistered");
    QTest::addColumn<bool>("classroomOpen");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QStringList>("logouts");      // on the registered (or enclosing) main window
    QTest::addColumn<QStringList>("targetToasts"); // on the widget handed in
    QTest::addColumn<QStringList>("mainToasts");   // on the registered main window

    const QString expired = QStringLiteral("验证信息过期，请重新登录");
    QTest::newRow("4, main window, no classroom")
        << 4 << Target::None << true << false << "server says" << QStringList{expired} << QStringList{}
        << QStringList{};
    QTest::newRow("4 from a dialog logs out the registered main window")
        << 4 << Target::Plain << true << false << "" << QStringList{expired} << QStringList{} << QStringList{};
    // In class the server's message is shown when there is one; the next row leaves it empty and
    // gets the code's own text.
    QTest::newRow("4 in class: toast with msg")
        << 4 << Target::Plain << true << true << "kicked" << QStringList{} << QStringList{"kicked/3000"}
        << QStringList{};
    QTest::newRow("4 in class: toast with the code's text")
        << 4 << Target::Plain << true << true << "" << QStringList{} << QStringList{expired + "/3000"}
        << QStringList{};
    QTest::newRow("4 in class without widget: toast on main window")
        << 4 << Target::None << true << true << "" << QStringList{} << QStringList{} << QStringList{expired + "/3000"};
    // With no main window to be found, a log-out code does nothing at all: it does not fall back
    // to a toast, even though a widget is available.
    QTest::newRow("4 from the login window: nothing")
        << 4 << Target::Plain << false << false << "x" << QStringList{} << QStringList{} << QStringList{};
    // Nothing is registered here, so the main window has to be found through the parents of the
    // widget.
    QTest::newRow("4 inside an unregistered main window")
        << 4 << Target::InsideUnregisteredMain << false << false << "" << QStringList{expired} << QStringList{}
        << QStringList{};
    QTest::newRow("5 with msg") << 5 << Target::Plain << true << false << "busy" << QStringList{}
                                << QStringList{"busy/3000"} << QStringList{};
    QTest::newRow("5 without msg") << 5 << Target::Plain << true << false << "" << QStringList{}
                                   << QStringList{httpErrorText(5, QString()) + "/3000"} << QStringList{};
    QTest::newRow("5 without widget") << 5 << Target::None << true << false << "m" << QStringList{} << QStringList{}
                                      << QStringList{"m/3000"};
    QTest::newRow("no widget, no main window, 4") << 4 << Target::None << false << false << "m" << QStringList{}
                                                  << QStringList{} << QStringList{};
    QTest::newRow("no widget, no main window, 5") << 5 << Target::None << false << false << "m" << QStringList{}
                                                  << QStringList{} << QStringList{};
    QTest::newRow("8 is no log-out code") << 8 << Target::Plain << true << false << "" << QStringList{}
                                          << QStringList{httpErrorText(8, QString()) + "/3000"} << QStringList{};
}

// Builds the windows fresh for each row, applies the two switches, makes one call and then looks
// at each place where a log-out or toast could have appeared.
void TestHttpErrorPresenter::decision()
{
    QFETCH(int, code);
    QFETCH(Target, target);
    QFETCH(bool, mainRegistered);
    QFETCH(bool, classroomOpen);
    QFETCH(QString, msg);

    MainWindow registered;
    MainWindow enclosing;
    auto *insideEnclosing = new QWidget(&enclosing);
    QWidget plain;
    if (mainRegistered)
        setHttpErrorMainWindow(&registered);
    // Replaces the search for a classroom window with the row's flag, so no such window has to be
    // shown.
    setClassroomWindowOpenQuery([classroomOpen] { return classroomOpen; });

    QWidget *widget = target == Target::Plain ? &plain
        : target == Target::InsideUnregisteredMain ? insideEnclosing
                                                   : nullptr;
    handleHttpError(code, widget, msg);

    QFETCH(QStringList, logouts);
    // The lists of both main windows are joined, so a second log-out on the other window would
    // fail the row as well.
    QCOMPARE(registered.logouts + enclosing.logouts, logouts);
    // Without a target the plain window is checked instead. It was not handed in, so it has to
    // stay without toasts.
    QTEST(toastsOn(widget ? widget : &plain), "targetToasts");
    QTEST(toastsOn(&registered), "mainToasts");
    QCOMPARE(toastsOn(&enclosing), QStringList{});
}

// Codes 3 and 7 share one text, and 56 has none of its own, so its reason is the general text with
// the number appended.
void TestHttpErrorPresenter::logoutCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("2") << 2 << "内部错误，请重新登录";
    QTest::newRow("3") << 3 << "验证失败，请重新登录";
    QTest::newRow("4") << 4 << "验证信息过期，请重新登录";
    QTest::newRow("7") << 7 << "验证失败，请重新登录";
    QTest::newRow("56") << 56 << "未知错误:56";
}

void TestHttpErrorPresenter::logoutCodes()
{
    QFETCH(int, code);
    MainWindow window;
    setHttpErrorMainWindow(&window);
    setClassroomWindowOpenQuery([] { return false; });
    handleHttpError(code, nullptr, QStringLiteral("ignored on this path"));
    QFETCH(QString, reason);
    QCOMPARE(window.logouts, QStringList{reason});
    QCOMPARE(toastsOn(&window), QStringList{});

    // Collects the log-out codes from a whole range, negative values and 0 included, so a code
    // added to the set by mistake shows up here even without a row above.
    QList<int> set;
    for (int c = -5; c <= 200; ++c) {
        if (isNetworkErrorCode(c))
            set << c;
    }
    QCOMPARE(set, (QList<int>{2, 3, 4, 7, 56}));
}

// Setting a null window keeps the current one, and clearing works only for the window that is
// registered. So a window being closed cannot remove the registration of another.
void TestHttpErrorPresenter::registration()
{
    QCOMPARE(httpErrorMainWindow(), nullptr);
    MainWindow first;
    MainWindow other;
    setHttpErrorMainWindow(&first);
    setHttpErrorMainWindow(nullptr);
    QCOMPARE(httpErrorMainWindow(), &first);
    clearHttpErrorMainWindow(&other);
    QCOMPARE(httpErrorMainWindow(), &first);
    clearHttpErrorMainWindow(nullptr);
    QCOMPARE(httpErrorMainWindow(), &first);
    clearHttpErrorMainWindow(&first);
    QCOMPARE(httpErrorMainWindow(), nullptr);

    // A window that goes without unregistering is not used afterwards.
    auto gone = std::make_unique<MainWindow>();
    setHttpErrorMainWindow(gone.get());
    gone.reset();
    QCOMPARE(httpErrorMainWindow(), nullptr);
    // With no widget and no main window there is nothing to check afterwards. Both kinds of code
    // just have to return without touching the destroyed window.
    handleHttpError(4, nullptr, QString());
    handleHttpError(5, nullptr, QString());
}

// Runs with the built-in search, which counts a classroom window only while it is visible: created
// is not enough, and hiding it ends the effect.
void TestHttpErrorPresenter::defaultClassroomQuery()
{
    MainWindow window;
    setHttpErrorMainWindow(&window);
    QVERIFY(!isClassroomWindowOpen());
    handleHttpError(3, nullptr, QString());
    QCOMPARE(window.logouts.size(), 1);

    ClassroomWindow classroom;
    QVERIFY(!isClassroomWindowOpen()); // not shown yet
    classroom.show();
    QVERIFY(isClassroomWindowOpen());
    handleHttpError(3, nullptr, QStringLiteral("in class"));
    // Still the one log-out from before the classroom was shown. The same code now produced a
    // toast with the message instead.
    QCOMPARE(window.logouts.size(), 1);
    QCOMPARE(toastsOn(&window), QStringList{"in class/3000"});
    classroom.hide();
    QVERIFY(!isClassroomWindowOpen());
}

// The tests create real widgets, so this needs the full application object and not the GUI-less
// variant.
QTEST_MAIN(TestHttpErrorPresenter)
#include "tst_httperrorpresenter.moc"
