#pragma once

#include "base/widgets/movableframelessdlg.h"

#include <QFrame>

class QPainter;

namespace OV {

// Paints the kit's 5 px drop shadow from eight edge images and fills the body white.
void drawWindowShadow(QPainter &painter, const QSize &size, int shadowWidth);

// A translucent frameless dialog with a painted drop shadow around a white body. Subclasses
// put their layout on contentFrame(). A dialog that belongs to the classroom window follows
// it into and out of the stays-on-top state.
class ShadowDlg : public MovableFramelessDlg
{
public:
    explicit ShadowDlg(QWidget *parent = nullptr);
    ~ShadowDlg() override;

    int shadowWidth() const { return m_shadowWidth; }
    QFrame *contentFrame() const { return m_contentFrame; }

    // Follows the full-screen state of the classroom window that owns widget, if any.
    void followClassroomFullScreen(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void drawShadow(QPainter &painter);

    QFrame *m_contentFrame = nullptr;

private:
    int m_shadowWidth = 5;
    QObject *m_follower = nullptr;

    Q_DISABLE_COPY(ShadowDlg)
};

// A frame with the same painted shadow, for panels that are not dialogs.
class ShadowView : public QFrame
{
    Q_OBJECT

public:
    explicit ShadowView(QWidget *parent = nullptr);
    ~ShadowView() override;

    QFrame *contentFrame() const { return m_contentFrame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFrame *m_contentFrame = nullptr;

    Q_DISABLE_COPY(ShadowView)
};

} // namespace OV
