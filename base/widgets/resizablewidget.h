#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace OV {

// A widget moved by a title strip below its top border and resized by its four edges and
// corners, each a strip or square of the border width.
class ResizableWidget : public QWidget
{
    Q_OBJECT

public:
    enum Edge { NoEdge = 0, Left = 1, Top = 2, Right = 4, Bottom = 8 };

    // An invalid size leaves that property alone.
    ResizableWidget(QWidget *parent, int borderWidth, int titleHeight,
                    const QSize &initialSize = QSize(), const QSize &minimumSize = QSize(),
                    const QSize &maximumSize = QSize());
    ~ResizableWidget() override;

    void setMoveEnabled(bool enabled) { m_moveEnabled = enabled; }
    void setResizeEnabled(bool enabled) { m_resizeEnabled = enabled; }
    int borderWidth() const { return m_borderWidth; }
    int titleHeight() const { return m_titleHeight; }
    // The edges under pos (widget coordinates), as Edge bits.
    int edgesAt(const QPoint &pos) const;

signals:
    void moved();
    void resized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void onPress(QMouseEvent *event);
    void onMove(QMouseEvent *event);
    void onRelease(QMouseEvent *event);
    void updateCursor(const QPoint &pos);

    int m_borderWidth;
    int m_titleHeight;
    bool m_moveEnabled = true;
    bool m_resizeEnabled = true;
    int m_pressedEdges = NoEdge;
    bool m_moving = false;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;

    Q_DISABLE_COPY(ResizableWidget)
};

// A dark floating panel with a title, minimise and close buttons, one content widget and one
// bottom widget.
class UIView : public ResizableWidget
{
    Q_OBJECT

public:
    UIView(QWidget *parent, const QSize &initialSize, const QSize &minimumSize = QSize(),
           const QSize &maximumSize = QSize());
    ~UIView() override;

    void setTitle(const QString &title);
    QString title() const { return m_title; }
    void setContentWidget(QWidget *widget);
    QWidget *contentWidget() const { return m_contentWidget; }
    void setBottomWidget(QWidget *widget);
    QWidget *bottomWidget() const { return m_bottomWidget; }
    QWidget *titleBar() const { return m_titleBar; }
    QPushButton *minimizeButton() const { return m_minBtn; }
    QPushButton *closeButton() const { return m_closeBtn; }

signals:
    void signal_close();
    void signal_minimize();
    void signal_maximizeOrRestore();

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_titleBar = nullptr;
    QWidget *m_contentWidget = nullptr;
    QWidget *m_bottomWidget = nullptr;
    QString m_title;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_minBtn = nullptr;
    QPushButton *m_closeBtn = nullptr;

    Q_DISABLE_COPY(UIView)
};

} // namespace OV
