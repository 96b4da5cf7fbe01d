/*
 * Tests what the application object does for all its widgets: it registers QML types, sets a
 * style, replaces the context menu of line edits and swallows gestures. main() installs a counting
 * registration function before it builds the application, and the tests then look at the results.
 * Events are sent through QApplication::sendEvent(), which passes the application before any
 * filter on the widget, so an EventCounter on a widget shows what the application let through.
 */
#include "base/widgets/customqapplication.h"
#include "orvane/classroomwindow/canvas/chat/chatdisplayview.h"
#include "orvane/classroomwindow/gadget/gadgetsview.h"
#include "widgettesthelpers.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOption>
#include <QTimer>
#include <QtTest>

using namespace OV;

namespace {

// Global, because registration is a plain function that runs before the test object exists.
int g_registrationCalls = 0;
bool g_registeredWithApp = false;

void countingRegistration()
{
    ++g_registrationCalls;
    // Notes whether the application object could already be reached at the time of the call. The
    // real types are registered as well, since the QML test below imports them.
    g_registeredWithApp = QCoreApplication::instance() != nullptr;
    registerGadgetQmlTypes();
    registerChatQmlTypes();
}

struct MenuEntry
{
    QString text;
    bool enabled;
};

// A copy of what the menu looked like, because the menu itself is gone when the checks run. The
// defaults describe the case that none opened.
struct ShownMenu
{
    bool shown = false;
    QString objectName;
    Qt::WindowFlags flags;
    bool translucent = false;
    QList<MenuEntry> entries;
    int separators = 0;
};

// Sends a context-menu event to the edit and records the popup that it opens, if any.
ShownMenu sendContextMenu(QLineEdit *edit)
{
    ShownMenu result;
    // Queued before the event is sent: an open menu runs its own event loop and holds up
    // sendEvent(), so the recording has to happen inside that loop.
    QTimer::singleShot(0, edit, [&result] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        result.shown = true;
        result.objectName = menu->objectName();
        result.flags = menu->windowFlags();
        result.translucent = menu->testAttribute(Qt::WA_TranslucentBackground);
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                ++result.separators;
            else
                result.entries.append({action->text(), action->isEnabled()});
        }
        // Ends the menu's loop. Without it sendEvent() would not return and the test would hang.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &event);
    // When no menu opened, the timer has not fired yet. It must do so here, while the local result
    // it refers to still exists.
    QCoreApplication::processEvents();
    return result;
}

// Counts the events of one type that reach the object it is installed on.
class EventCounter final : public QObject
{
public:
    explicit EventCounter(QEvent::Type type)
        : m_type(type)
    {
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        // False lets the event go on to its receiver, so counting changes nothing.
        return false;
    }

private:
    QEvent::Type m_type;
};

} // namespace

class TstCustomQApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registrationRunsOnceWithTheApplication();
    void qmlReadsTheRegisteredEnumerations_data();
    void qmlReadsTheRegisteredEnumerations();
    void styleAndEffects();
    void focusRectIsNotDrawn();
    void lineEditMenuIsReplaced_data();
    void lineEditMenuIsReplaced();
    void menuInSpinBox();
    void customPolicyDoesNotReachTheWidget();
    void normalDeliveryWithoutMenu_data();
    void normalDeliveryWithoutMenu();
    void gesturesAreSwallowed();
};

void TstCustomQApplication::initTestCase()
{
    TestHelpers::loadKitResources();
    // The menu tests compare Chinese labels, so this makes sure at the start that the text table
    // is loaded.
    QCOMPARE(Locale::instance().GetStringFromID(QStringLiteral("IDS_CUT")), QStringLiteral("剪切"));
}

void TstCustomQApplication::registrationRunsOnceWithTheApplication()
{
    QCOMPARE(g_registrationCalls, 1);
    // The call came from within the application's start, not before it.
    QVERIFY(g_registeredWithApp);
}

void TstCustomQApplication::qmlReadsTheRegisteredEnumerations_data()
{
    QTest::addColumn<QString>("import");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("value");
    QTest::newRow("MyChatMessage") << "Classroom 1.0" << "ChatDisplayView.MyChatMessage" << 1;
    QTest::newRow("SystemChatMessage") << "Classroom 1.0" << "ChatDisplayView.SystemChatMessage" << 3;
    QTest::newRow("TeacherIdentity") << "Classroom 1.0" << "ChatDisplayView.TeacherIdentity" << 2;
    QTest::newRow("TimerDefault") << "OV.TimerGadget 1.0" << "TimerGadget.Default" << 0;
    QTest::newRow("TimerRunning") << "OV.TimerGadget 1.0" << "TimerGadget.Running" << 1;
    QTest::newRow("TimerFinished") << "OV.TimerGadget 1.0" << "TimerGadget.Finished" << 2;
}

void TstCustomQApplication::qmlReadsTheRegisteredEnumerations()
{
    QFETCH(QString, import);
    QFETCH(QString, expression);
    QFETCH(int, value);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // A tiny QML object that copies the enumeration value into an int property. If the import or
    // the name is unknown, create() returns null and errorString() says why.
    component.setData(QStringLiteral("import QtQml 2.0\nimport %1\nQtObject { property int v: %2 }")
                              .arg(import, expression)
                              .toUtf8(),
                      QUrl());
    // The caller owns the created object. Declared after the engine, the pointer is destroyed
    // first, so the object goes before its engine.
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("v").toInt(), value);
}

void TstCustomQApplication::styleAndEffects()
{
    // The style sheet wraps the installed style, so ask through the application's style.
    const QWidget probe;
    QStyle *style = QApplication::style();
    QCOMPARE(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &probe), 50);
    QCOMPARE(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay, nullptr, &probe), 50);
    CustomProxyStyle own;
    // A hint that the style does not change must come from its base style with the same value.
    QCOMPARE(own.styleHint(QStyle::SH_DialogButtonLayout),
             own.baseStyle()->styleHint(QStyle::SH_DialogButtonLayout));
    QVERIFY(!QApplication::isEffectEnabled(Qt::UI_FadeTooltip));
    QVERIFY(!QApplication::isEffectEnabled(Qt::UI_AnimateTooltip));
}

void TstCustomQApplication::focusRectIsNotDrawn()
{
    CustomProxyStyle style;
    // Draws one element on a transparent image and tells whether it left any pixel behind.
    auto paint = [&style](QStyle::PrimitiveElement element) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionFocusRect option;
        option.rect = QRect(2, 2, 36, 36);
        // Both flags are set because some styles draw the focus frame only when the focus came
        // from the keyboard; without them the test could pass for the wrong reason.
        option.state = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        option.palette = QApplication::palette();
        style.drawPrimitive(element, &option, &painter);
        // The painter must have finished with the image before its pixels are compared.
        painter.end();
        QImage blank(40, 40, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return image != blank;
    };
    QVERIFY(!paint(QStyle::PE_FrameFocusRect));
    // The comparison can see a drawing: a frame is still drawn.
    QVERIFY(paint(QStyle::PE_Frame) || paint(QStyle::PE_PanelButtonCommand));
}

void TstCustomQApplication::lineEditMenuIsReplaced_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QList<bool>>("enabled");
    // The flags stand for cut, copy, paste and select all, in that order. A read-only edit keeps
    // the two that change nothing, copy and select all.
    QTest::newRow("editable") << false << QList<bool>{true, true, true, true};
    QTest::newRow("read-only") << true << QList<bool>{false, true, false, true};
}

void TstCustomQApplication::lineEditMenuIsReplaced()
{
    QFETCH(bool, readOnly);
    QFETCH(QList<bool>, enabled);
    // Each entry needs something to work on: text on the clipboard for paste, a selection for cut
    // and copy, and for select all a selection of just 2 of the 5 letters.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    QLineEdit edit;
    edit.setText(QStringLiteral("hello"));
    edit.setSelection(0, 2);
    edit.setReadOnly(readOnly);
    edit.show();

    const ShownMenu menu = sendContextMenu(&edit);
    QVERIFY(menu.shown);
    QCOMPARE(menu.objectName, QStringLiteral("CustomLineEdit_menu"));
    QVERIFY(menu.flags.testFlag(Qt::FramelessWindowHint));
    // The mask leaves the window type alone, so the frameless flag, which lies outside it, does
    // not disturb the comparison.
    QCOMPARE(menu.flags & Qt::WindowType_Mask, Qt::Popup);
    QVERIFY(menu.translucent);
    QCOMPARE(menu.separators, 0);
    const QStringList expected{QStringLiteral("剪切"), QStringLiteral("复制"),
                               QStringLiteral("粘贴"), QStringLiteral("全部选择")};
    // Checked before the loop, so that reading four entries cannot run past the end of the list.
    QCOMPARE(menu.entries.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(menu.entries.at(i).text, expected.at(i));
        QCOMPARE(menu.entries.at(i).enabled, enabled.at(i));
    }
    // The menu is gone once it has run.
    QVERIFY(edit.findChildren<QMenu *>().isEmpty());
}

void TstCustomQApplication::menuInSpinBox()
{
    QSpinBox spin;
    spin.show();
    // A spin box keeps its text in a line edit of its own. The event goes to that child, which
    // must get the same menu as a free-standing edit.
    auto *edit = spin.findChild<QLineEdit *>();
    QVERIFY(edit);
    const ShownMenu menu = sendContextMenu(edit);
    QVERIFY(menu.shown);
    QCOMPARE(menu.entries.size(), 4);
    QCOMPARE(menu.entries.at(0).text, QStringLiteral("剪切"));
    QCOMPARE(menu.entries.at(3).text, QStringLiteral("全部选择"));
}

// With this policy a widget normally emits customContextMenuRequested(). The application opens its
// own menu first, so neither the signal nor the event itself gets as far as the edit.
void TstCustomQApplication::customPolicyDoesNotReachTheWidget()
{
    QLineEdit edit;
    edit.setContextMenuPolicy(Qt::CustomContextMenu);
    edit.show();
    QSignalSpy requested(&edit, &QWidget::customContextMenuRequested);
    EventCounter counter(QEvent::ContextMenu);
    edit.installEventFilter(&counter);
    const ShownMenu menu = sendContextMenu(&edit);
    QVERIFY(menu.shown);
    QCOMPARE(menu.entries.size(), 4);
    QCOMPARE(requested.count(), 0);
    QCOMPARE(counter.count, 0);
}

void TstCustomQApplication::normalDeliveryWithoutMenu_data()
{
    QTest::addColumn<bool>("disabled");
    QTest::newRow("no context menu policy") << false;
    QTest::newRow("disabled edit") << true;
}

// The two cases in which the application keeps out: it opens no menu, and the edit receives the
// event exactly once, as usual.
void TstCustomQApplication::normalDeliveryWithoutMenu()
{
    QFETCH(bool, disabled);
    QLineEdit edit;
    if (disabled)
        edit.setEnabled(false);
    else
        edit.setContextMenuPolicy(Qt::NoContextMenu);
    edit.show();
    EventCounter counter(QEvent::ContextMenu);
    edit.installEventFilter(&counter);
    const ShownMenu menu = sendContextMenu(&edit);
    QVERIFY(!menu.shown);
    QCOMPARE(counter.count, 1);
}

void TstCustomQApplication::gesturesAreSwallowed()
{
    QWidget widget;
    widget.show();
    EventCounter nativeCounter(QEvent::NativeGesture);
    EventCounter gestureCounter(QEvent::Gesture);
    widget.installEventFilter(&nativeCounter);
    widget.installEventFilter(&gestureCounter);

    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, nullptr, QPointF(5, 5), QPointF(5, 5),
                              QPointF(5, 5), 0.5, 0, 0);
    // True tells the sender that the event was handled, although the counters show that it never
    // came to the widget.
    QVERIFY(QApplication::sendEvent(&widget, &pinch));
    QGestureEvent gesture(QList<QGesture *>{});
    QVERIFY(QApplication::sendEvent(&widget, &gesture));
    QCOMPARE(nativeCounter.count, 0);
    QCOMPARE(gestureCounter.count, 0);

    // Other events still arrive.
    EventCounter resizeCounter(QEvent::Resize);
    // Installed after show(), so the resize on showing is not counted. It proves that the zeros
    // above do not come from filters that see nothing.
    widget.installEventFilter(&resizeCounter);
    widget.resize(123, 45);
    QCOMPARE(resizeCounter.count, 1);
}

int main(int argc, char **argv)
{
    // Must come before the application is built, because its start calls the function. That order
    // is why main() is written out here: QTEST_MAIN would create a plain QApplication and leave no
    // place for this call.
    CustomQApplication::setQmlRegistration(&countingRegistration);
    CustomQApplication app(argc, argv);
    TstCustomQApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_customqapplication.moc"
