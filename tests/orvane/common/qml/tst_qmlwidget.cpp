/*
 * Loads small QML documents from the resources into QmlWidget and checks what the widget adds
 * around them: the helper object, tooltips, log lines, transparency under a parent and the
 * reaction to a scene graph error. Log lines are announced with QTest::ignoreMessage before the
 * widget is built, since loading happens in its constructor, and a line that never arrives fails
 * the test. Some tests change state shared by the whole process, the software OpenGL attribute and
 * the saved AUTO_OPENGL_V4 flag, and put it back afterwards.
 */
#include "base/locale.h"
#include "base/widgets/custommsgbox.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/qml/qmlwidget.h"

#include <QLabel>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QToolTip>
#include <QtTest>

namespace {

// Notes, at the moment a message box is shown, what the settings file on disk says.
class BoxWatcher final : public QObject
{
public:
    int shown = 0;
    bool autoOpenGlOnDisk = false;

protected:
    // Installed on the application object, this sees the events of every object in the main
    // thread. The box is recognised by its class name, and returning false lets each event go on
    // to its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("OV::CustomMsgBox")) {
            ++shown;
            // Asks a QSettings object of its own instead of the GlobalConfig getter, so a value
            // that was set but never passed on to the settings would be noticed.
            QSettings file(OV::GlobalConfig::instance().fileName(), QSettings::IniFormat);
            autoOpenGlOnDisk = file.value("AUTO_OPENGL_V4/AUTO_OPENGL_V4").toBool();
        }
        return false;
    }
};

} // namespace

class TestQmlWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsFromResourcesWithHelper();
    void everyTooltipButtonIsWired();
    void tooltipIgnoresOtherSenders();
    void warningsAreLoggedWithFileName();
    void missingFileLeavesViewEmpty();
    void parentMakesItTransparentAndOnTop();
    void findChildrenByName();
    void sceneGraphError_data();
    void sceneGraphError();

private:
    void closeBoxes();
};

// Runs once before the other tests. If the text for IDS_OPENGL_TIP were missing, the later check
// of the box label could succeed by comparing two empty strings.
void TestQmlWidget::initTestCase()
{
    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QVERIFY(!OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_OPENGL_TIP")).isEmpty());
}

void TestQmlWidget::loadsFromResourcesWithHelper()
{
    // The log names only the file, without its Test/ folder, and the load time varies, so the
    // pattern accepts any number of milliseconds.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^\\[Qml\\] Loading 'TooltipView.qml': \\d+ms$"));
    OV::QmlWidget view(QStringLiteral("Test/TooltipView.qml"));
    QQuickItem *root = view.rootObject();
    QVERIFY(root);
    QCOMPARE(view.source(), QUrl("qrc:///Qml/Test/TooltipView.qml"));
    QCOMPARE(root->property("softwareRendering").toBool(),
             QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL));
    QCOMPARE(view.helper()->isSoftwareRendering(), QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL));
    QCOMPARE(view.helper()->parent(), &view);

    // Both control modules resolve through the ":/Qml/" import path.
    QObject *text = root->findChild<QObject *>("text");
    QVERIFY(text);
    QCOMPARE(text->property("text").toString(), QStringLiteral("caption"));
    QCOMPARE(text->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    QCOMPARE(text->property("verticalAlignment").toInt(), int(Qt::AlignTop));
    QCOMPARE(root->findChild<QObject *>("circle")->property("width").toReal(), 12.0);
    QCOMPARE(root->findChild<QObject *>("spacer")->property("height").toReal(), 7.0);
    for (const char *name : {"block", "drag", "effect"})
        QVERIFY2(root->findChild<QObject *>(name), name);

    // The start-up sets the attribute before the application exists; the helper only reads it.
    const bool software = QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL);
    // Flipping the attribute for a second view shows that the helper reads the current value and
    // does not return a constant.
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, !software);
    OV::QmlWidget other(QStringLiteral("Test/TooltipView.qml"));
    // Restored before the checks, because a failing QVERIFY leaves the function at once and would
    // keep the attribute flipped for later tests.
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, software);
    QVERIFY(other.rootObject());
    QCOMPARE(other.rootObject()->property("softwareRendering").toBool(), !software);
}

void TestQmlWidget::everyTooltipButtonIsWired()
{
    OV::QmlWidget view(QStringLiteral("Test/TooltipView.qml"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The three items share one object name, which is how all of them are found in a single call.
    const QList<QObject *> buttons = view.findChildrenByName(QStringLiteral("_tooltip_"));
    QCOMPARE(buttons.size(), 3);

    for (QObject *button : buttons) {
        const QString tooltip = button->property("tooltip").toString();
        // The buttons are known here only as QObject, so their signal is raised by name through
        // the meta-object.
        QVERIFY(QMetaObject::invokeMethod(button, "tooltipAboutToShow"));
        // A button without a tooltip text must show nothing, even though its signal fires.
        if (tooltip.isEmpty()) {
            QVERIFY(!QToolTip::isVisible());
            continue;
        }
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tooltip);
        QVERIFY(QMetaObject::invokeMethod(button, "tooltipAboutToHide"));
        // Qt hides a tooltip after a short delay, so the check is repeated until it is gone.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // Hovering the button is what raises the signal in the program.
    QSignalSpy shown(buttons.first(), SIGNAL(tooltipAboutToShow()));
    QSignalSpy hidden(buttons.first(), SIGNAL(tooltipAboutToHide()));
    const QPointF inside(20, 20);
    // Enter and move events are sent straight to the view, so the result does not depend on the
    // real cursor. The point (20, 20) has to lie inside the first button of the QML document.
    QEnterEvent enter(inside, inside, view.mapToGlobal(inside.toPoint()));
    QCoreApplication::sendEvent(&view, &enter);
    QMouseEvent move(QEvent::MouseMove, inside, view.mapToGlobal(inside.toPoint()), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QTRY_COMPARE(shown.count(), 1);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("First"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    QTRY_COMPARE(hidden.count(), 1);
}

void TestQmlWidget::tooltipIgnoresOtherSenders()
{
    OV::QmlWidget view(QStringLiteral("Test/PlainView.qml"));
    QObject notAnItem;
    notAnItem.setProperty("tooltip", QStringLiteral("never"));
    // The slot is reached through a signal and not called directly, so that it runs with a plain
    // QObject as its sender. The object does have a tooltip text, so the missing tooltip is due to
    // its type.
    connect(&notAnItem, &QObject::objectNameChanged, view.helper(), &OV::QmlHelper::onTooltipAboutToShow);
    notAnItem.setObjectName(QStringLiteral("poke"));
    QVERIFY(!QToolTip::isVisible());
}

void TestQmlWidget::warningsAreLoggedWithFileName()
{
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^\\[Qml\\] Loading 'WarningView.qml': \\d+ms$"));
    // The pattern holds the line number 6, so moving lines in WarningView.qml means changing it
    // here too. The + after the slash accepts any number of slashes in the URL.
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression("^\\[Qml\\] Warning 'WarningView.qml': "
                                            "qrc:/+Qml/Test/WarningView.qml:6: ReferenceError: "
                                            "notDefinedAnywhere is not defined$"));
    OV::QmlWidget view(QStringLiteral("Test/WarningView.qml"));
    // A script error at run time is only a warning: the root object still exists.
    QVERIFY(view.rootObject());
}

void TestQmlWidget::missingFileLeavesViewEmpty()
{
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^\\[Qml\\] Loading 'Missing.qml': \\d+ms$"));
    OV::QmlWidget view(QStringLiteral("Test/Missing.qml"));
    // A failed load is still logged as a load, and the search by name must cope with a missing
    // root and return an empty list.
    QVERIFY(!view.rootObject());
    QCOMPARE(view.status(), QQuickWidget::Error);
    QVERIFY(view.findChildrenByName(QStringLiteral("_tooltip_")).isEmpty());
}

void TestQmlWidget::parentMakesItTransparentAndOnTop()
{
    OV::QmlWidget window(QStringLiteral("Test/PlainView.qml"));
    QVERIFY(!window.testAttribute(Qt::WA_AlwaysStackOnTop));
    QVERIFY(window.quickWindow()->color().alpha() == 255);

    // Declared before the child so that it is destroyed after it; the other way round, the parent
    // would delete a child that lives on the stack.
    QWidget parent;
    OV::QmlWidget child(QStringLiteral("Test/PlainView.qml"), &parent);
    QVERIFY(child.testAttribute(Qt::WA_AlwaysStackOnTop));
    QCOMPARE(child.quickWindow()->color(), QColor(Qt::transparent));
    QCOMPARE(child.resizeMode(), QQuickWidget::SizeViewToRootObject);
    // The view takes its size from the root item, which is 30 by 20 in PlainView.qml.
    QCOMPARE(child.size(), QSize(30, 20));
}

void TestQmlWidget::findChildrenByName()
{
    OV::QmlWidget view(QStringLiteral("Test/PlainView.qml"));
    QCOMPARE(view.findChildrenByName(QStringLiteral("leaf")).size(), 2);
    QVERIFY(view.findChildrenByName(QStringLiteral("nothing")).isEmpty());
}

void TestQmlWidget::sceneGraphError_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("switchesToSoftware");
    QTest::newRow("context not available") << int(QQuickWindow::ContextNotAvailable) << true;
    // 0 is not a named SceneGraphError value, so it stands for any error other than a missing
    // context.
    QTest::newRow("other error") << 0 << false;
}

void TestQmlWidget::sceneGraphError()
{
    QFETCH(int, error);
    QFETCH(bool, switchesToSoftware);
    // The flag is saved between runs, so it is cleared first; a leftover true would spoil both
    // rows.
    OV::GlobalConfig::instance().SetAutoOpenGL(false);
    BoxWatcher watcher;
    qApp->installEventFilter(&watcher);

    QWidget top;
    top.resize(400, 300);
    auto *view = new OV::QmlWidget(QStringLiteral("Test/PlainView.qml"), &top);
    top.show();
    QTest::ignoreMessage(QtInfoMsg, "QtQuick Error: no context here");
    // The handler must return with the box still open: nobody is there to click it, so a box that
    // waited for an answer would block the test here.
    emit view->sceneGraphError(QQuickWindow::SceneGraphError(error), QStringLiteral("no context here"));
    qApp->removeEventFilter(&watcher);

    QCOMPARE(OV::GlobalConfig::instance().GetAutoOpenGL(), switchesToSoftware);
    // The box is looked for below the top-level window, so it must have that window or one of its
    // descendants as parent and goes away with it.
    const QList<OV::CustomMsgBox *> boxes = top.findChildren<OV::CustomMsgBox *>();
    if (!switchesToSoftware) {
        QCOMPARE(watcher.shown, 0);
        QVERIFY(boxes.isEmpty());
        return;
    }
    // The flag is on disk before the box appears, so closing the box any way keeps it.
    QCOMPARE(watcher.shown, 1);
    QVERIFY(watcher.autoOpenGlOnDisk);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->contentLabel()->text(),
             OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_OPENGL_TIP")));
    // The box only informs, so a cancel button may be absent or hidden but not visible.
    QVERIFY(!boxes.first()->cancelButton() || !boxes.first()->cancelButton()->isVisible());
    // Cleared again so that the saved setting does not carry over into later runs.
    OV::GlobalConfig::instance().SetAutoOpenGL(false);
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestQmlWidget)
#include "tst_qmlwidget.moc"
