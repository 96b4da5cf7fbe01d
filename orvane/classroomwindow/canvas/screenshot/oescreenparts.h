#pragma once

// The parts of the screenshot overlay: the selection rectangle, its size label and the
// magnifier. All read the overlay's frozen desktop image; none grabs the screen.

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>
#include <QWidget>

#include <memory>

// The virtual desktop's height over 1080, measured once.
qreal desktopScaleY();
// The primary screen's device pixel ratio; tests set their own (0: the screen's again).
qreal screenshotPixelRatio();
void setScreenshotPixelRatio(qreal ratio);

class OEScreen : public QWidget
{
    Q_OBJECT
public:
    enum Zone { Top = 0, Bottom, Left, Right, TopLeft, BottomLeft, BottomRight, TopRight, Inside };
    Q_ENUM(Zone)

    // True while a selection widget is shown.
    static bool selectionVisible;

    OEScreen(std::shared_ptr<QPixmap> frozen, QPoint start, QWidget *parent);
    ~OEScreen() override;

    Zone hitTest(const QPoint &localPos);
    Zone zone() const { return m_zone; }
    QPoint anchor() const { return m_anchor; }
    // The selection in device pixels of the frozen image.
    QRect sourceRect() const { return m_sourceRect; }
    // Sets the geometry and the source rectangle at once (a snapped window).
    void setSelection(const QRect &rect);
    void syncSourceRect();
    QVector<QPoint> handlePoints() const { return m_handles; }

signals:
    void sizeChange(int w, int h);
    void postionChange(int x, int y);
    void doubleClick();

public slots:
    void onMouseChange(int x, int y);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPoint anchorOf(Zone zone) const;
    qreal ratio() const;

    const int m_tolerance = 10;
    Zone m_zone = Inside;
    QPoint m_anchor;
    bool m_pressed = false;
    QPoint m_pressOffset;
    QVector<QPoint> m_handles;
    std::shared_ptr<QPixmap> m_frozen;
    QRect m_sourceRect;
};

class OERect : public QWidget
{
    Q_OBJECT
public:
    explicit OERect(QWidget *parent);
    QString text() const { return m_text; }

public slots:
    void onPostionChange(int x, int y);
    void onSizeChange(int w, int h);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
    QString m_text;
};

class OEAmplifier : public QWidget
{
    Q_OBJECT
public:
    OEAmplifier(std::shared_ptr<QPixmap> frozen, QWidget *parent);
    QSize reportedSize() const { return m_size; }
    QPoint cursorPosition() const { return m_cursor; }
    // The two text lines it paints.
    QString sizeText() const;
    QString colourText() const;
    // Whether the magnified picture is drawn at the cursor (not near the overlay's edges).
    bool showsMagnified() const;

public slots:
    void onSizeChange(int w, int h);
    void onPostionChange(int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<QPixmap> m_frozen;
    QSize m_size{0, 0};
    QPoint m_cursor;
    int m_side = 0;
    int m_imageHeight = 0;
};
