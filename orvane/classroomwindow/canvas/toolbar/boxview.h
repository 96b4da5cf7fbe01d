#pragma once

#include "orvane/common/qml/qmlwidget.h"

#include <QPointer>
#include <QTimer>

namespace OV {

// A pop-up box of the main toolbar: a QML panel that opens while the mouse rests on its
// button (the anchor) or on the box, and closes 250 ms after the mouse has left both. The
// anchor's dynamic property "box" (true once a box is made for it) says whether its hover
// opens the box. The parent must be the top-level window: the box floats above the canvas and
// is moved in the window's coordinates.
//
// A box whose QML fails to load logs it once; it then reports nothing and its setters do
// nothing.
class BoxView : public QmlWidget
{
    Q_OBJECT

public:
    static constexpr int kHideDelayMs = 250;

    BoxView(const QString &qmlFile, QWidget *anchor, QWidget *parent);
    ~BoxView() override;

    // Puts the box's choices back to their defaults; reports nothing.
    void reset();
    // Only the shape box has a reduced form.
    void setMinimal(bool minimal);
    // True: the box opens below its button (toolbar laid out as a row); false: to its left.
    void setVertical(bool vertical);
    bool isVertical() const { return m_vertical; }

    QWidget *anchor() const { return m_anchor; }
    // The pending close after the mouse left (for tests and the toolbar).
    const QTimer &hideTimer() const { return m_hideTimer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Connects a signal of the QML root to a signal or slot of receiver; nothing without a root.
    void connectRoot(const char *rootSignal, const QObject *receiver, const char *member);
    void writeRootProperty(const char *name, const QVariant &value);

private:
    QPointer<QWidget> m_anchor;
    bool m_vertical = false;
    QTimer m_hideTimer;

    Q_DISABLE_COPY(BoxView)
};

} // namespace OV
