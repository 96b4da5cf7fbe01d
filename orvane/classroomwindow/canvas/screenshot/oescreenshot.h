#pragma once

// The screenshot overlay: a frozen, darkened copy of the whole desktop over it, on which the
// user snaps to a window or draws a rectangle, adjusts it and confirms. The picture is handed
// out through gotScreenshot; the overlay deletes itself when it closes.

#include "orvane/classroomwindow/canvas/screenshot/oescreenparts.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

class OEScreenshot : public QWidget
{
    Q_OBJECT
public:
    // The desktop as it is now, in device pixels (tests hand in a frozen image of their own).
    using DesktopGrabber = std::function<QPixmap()>;
    // The top-level window under a global point, skipping the given window; empty when none.
    using WindowFinder = std::function<QRect(const QPoint &globalPos, WId skip)>;
    static void setDesktopGrabber(DesktopGrabber grabber);
    static void setWindowFinder(WindowFinder finder);
    // The X server's top-level windows, topmost first: mapped ones only, the skipped one left
    // out. Empty without X.
    static QRect xWindowAt(const QPoint &globalPos, WId skip);

    explicit OEScreenshot(QWidget *parent = nullptr);
    ~OEScreenshot() override;

    OEScreen *selection() const { return m_selection.get(); }
    OERect *sizeLabel() const { return m_sizeLabel.get(); }
    OEAmplifier *magnifier() const { return m_magnifier.get(); }
    QRect snappedWindowRect() const { return m_snapped; }
    QRect desktopRect() const { return m_desktop; }
    bool isSelecting() const { return m_selecting; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void cursorPosChange(int x, int y);
    void doubleClick();
    void findChildWind(QRect rect);
    void gotScreenshot(QPixmap screenshot);
    void signalClose();

public slots:
    void onConfirmBtnClicked();
    void onCancelBtnClicked();
    void onScreenToolPosChanged(int x, int y);
    void onScreenToolSizeChanged(int width, int height);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void grabDesktop();
    void createMagnifier();
    void createSizeLabel();
    void createButtons();
    void placeButtons();
    void snapToWindowUnderCursor();
    void ensureSelection(const QPoint &pos);
    void dropSelection();

    bool m_selecting = false;
    QPoint m_pressPoint;
    QRect m_desktop;
    std::shared_ptr<QPixmap> m_darkened;
    std::shared_ptr<QPixmap> m_frozen;
    std::shared_ptr<OEScreen> m_selection;
    std::shared_ptr<OERect> m_sizeLabel;
    std::shared_ptr<OEAmplifier> m_magnifier;
    QRect m_snapped;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_closed = false;
};
