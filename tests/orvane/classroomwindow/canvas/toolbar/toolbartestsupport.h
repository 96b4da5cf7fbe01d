#pragma once

// What the bar tests share: the program's strings, style sheet and font; a window standing in
// for the classroom window; QML items found and clicked inside a Quick widget; grabs for a
// look by eye (into OV_GRAB_DIR when it names a folder); colours read back from grabs.

#include "base/locale.h"
#include "tests/support/programlook.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

namespace OV {
namespace Test {

// The classroom window's stand-in: a plain top-level window with a canvas-grey background.
inline std::unique_ptr<QWidget> makeWindow(const QSize &size)
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("TestClassroomWindow"));
    window->setStyleSheet(QStringLiteral("QWidget#TestClassroomWindow { background-color: #E9EDF2; }"));
    window->setAttribute(Qt::WA_StyledBackground);
    window->setFixedSize(size);
    return window;
}

inline void showWindow(QWidget *window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline QList<QQuickItem *> findItems(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (!item)
        return out;
    if (item->objectName() == name)
        out << item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        out << findItems(child, name);
    return out;
}

inline QQuickItem *findItem(QQuickWidget &view, const QString &name)
{
    return findItem(view.rootObject(), name);
}

// True when the item and all its ancestors are visible.
inline bool isShown(QQuickItem *item)
{
    return item && item->isVisible();
}

// Lets the Quick widget lay out (positioners run in the polish before a frame) and draw.
inline bool renderFrame(QQuickWidget &view)
{
    QQuickWindow *window = view.quickWindow();
    if (!window)
        return false;
    QSignalSpy frames(window, &QQuickWindow::afterRendering);
    window->update();
    view.update();
    return frames.wait(2000) || frames.count() > 0;
}

// A left click in the middle of the item, through the Quick widget as a mouse would.
inline void clickItem(QQuickWidget &view, QQuickItem *item)
{
    QVERIFY2(item, "no such item");
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// A click as the window system delivers it: to whatever widget lies under the point.
inline void clickInWindow(QWidget *window, const QPoint &windowPos)
{
    QWindow *handle = window->windowHandle();
    QVERIFY(handle);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, windowPos);
}

inline QPoint centreIn(QWidget *widget, QWidget *window)
{
    return window->mapFromGlobal(widget->mapToGlobal(widget->rect().center()));
}

// Counts presses that reach a widget.
class PressCounter final : public QObject
{
public:
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

// Counts the messages that mention `needle` while it lives; the others go on to the test log.
class MessageCounter
{
public:
    explicit MessageCounter(const char *needle)
    {
        s_needle = needle;
        s_count = 0;
        s_previous = qInstallMessageHandler(&MessageCounter::handle);
    }
    ~MessageCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(QLatin1String(s_needle)))
            ++s_count;
        else if (s_previous)
            s_previous(type, context, message);
    }

    static inline const char *s_needle = nullptr;
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

inline bool hasColour(const QImage &image, const QRect &area, const QColor &colour)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

} // namespace Test
} // namespace OV
