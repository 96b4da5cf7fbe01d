#pragma once

#include <QDialog>
#include <QPoint>

class QPushButton;

namespace OV {

// A frameless top-level dialog dragged by a strip along its top edge. It keeps Esc, Return,
// Enter and Space from closing or accepting it unless told otherwise and centres itself over
// its parent's window every time it is shown.
class MovableFramelessDlg : public QDialog
{
    Q_OBJECT

public:
    enum WindowButton {
        CloseButton = 1,
        MinimizeButton = 2,
        FullScreenButtons = 4,
    };

    explicit MovableFramelessDlg(QWidget *parent = nullptr);
    ~MovableFramelessDlg() override;

    // The window buttons call these, never the QWidget functions, so subclasses can step in.
    virtual bool close();
    virtual void showMinimized();
    virtual void showFullScreen();
    virtual void showNormal();

    // buttons: a set of WindowButton bits. Called once, from a constructor.
    void initWindowButtons(int buttons);
    void setWindowButtonsVisible(bool visible);
    void setFullScreenState(bool fullScreen);
    bool fullScreenState() const { return m_fullScreenState; }
    // which: the first bit found in the order close, full screen, minimise.
    void setWindowButtonsObjectName(int which, const QString &name);
    void setWindowButtonFixedSize(int which, const QSize &size);
    void setButtonRightMargin(int margin) { m_buttonRightMargin = margin; }
    void setButtonTopMargin(int margin) { m_buttonTopMargin = margin; }
    int buttonRightMargin() const { return m_buttonRightMargin; }
    int buttonTopMargin() const { return m_buttonTopMargin; }

    void setEnterEnabled(bool enabled) { m_enterEnabled = enabled; }
    bool isEnterEnabled() const { return m_enterEnabled; }
    void setEscapeEnabled(bool enabled) { m_escapeEnabled = enabled; }
    bool isEscapeEnabled() const { return m_escapeEnabled; }

    void setMovable(bool movable) { m_movable = movable; }
    bool isMovable() const { return m_movable; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    bool isDragging() const { return m_dragging; }
    void setDragAreaHeight(int height) { m_dragAreaHeight = height; }
    int dragAreaHeight() const { return m_dragAreaHeight; }

    // Centres over the parent's top-level window, clamped to that screen's available area.
    void centerOnParent();

    QPushButton *closeButton() const { return m_closeBtn; }
    QPushButton *minimizeButton() const { return m_minBtn; }
    QPushButton *fullScreenButton() const { return m_fullScreenBtn; }
    QPushButton *leaveFullScreenButton() const { return m_leaveFullScreenBtn; }

signals:
    // Emitted after the close button has closed the dialog.
    void closed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *buttonFor(int which) const;
    QPushButton *makeButton(const char *objectName);
    void layoutWindowButtons();

    bool m_movable = true;
    bool m_escapeEnabled = false;
    bool m_enterEnabled = false;
    bool m_spaceEnabled = false;
    int m_dragAreaHeight = 40;
    bool m_dragging = false;
    QPoint m_lastGlobalPos;
    bool m_fullScreenState = false;
    QPushButton *m_closeBtn = nullptr;
    QPushButton *m_minBtn = nullptr;
    QPushButton *m_fullScreenBtn = nullptr;
    QPushButton *m_leaveFullScreenBtn = nullptr;
    int m_buttonRightMargin = 10;
    int m_buttonTopMargin = 10;
    int m_buttonSpacing = 8;

    Q_DISABLE_COPY(MovableFramelessDlg)
};

} // namespace OV
