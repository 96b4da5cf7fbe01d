#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace OV {

// The on/off sub-menu of a start-up setting beside its entry in the options menu: mode 0 is
// the compatible mode (AUTO_OPENGL_V4), mode 1 the system scaling (HIGH_DPI_SCALING). The
// check mark follows the stored setting each time it is shown.
class ChangeModeWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ChangeModeWidget)

public:
    enum Mode { CompatibleMode = 0, SystemScaling = 1 };

    explicit ChangeModeWidget(int mode, QWidget *parent = nullptr);

    int mode() const { return m_mode; }
    // The stored setting of this mode.
    bool settingIsOn() const;

    QPushButton *onButton() const { return m_onBtn; }
    QPushButton *offButton() const { return m_offBtn; }
    QLabel *checkMark() const { return m_checkMark; }

signals:
    void openBtnClicked();
    void closeBtnClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *m_onBtn = nullptr;
    QPushButton *m_offBtn = nullptr;
    QLabel *m_checkMark = nullptr;
    const int m_mode;
};

// The options menu of the navigation bar: system scaling and compatible mode (each with its
// sub-menu), clear cache, about and log out. A pop-up without parent; the navigation bar
// wires the entries and deletes it.
class NavMenuWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(NavMenuWidget)

public:
    explicit NavMenuWidget(QWidget *parent = nullptr);
    ~NavMenuWidget() override;

    // The sub-menu of `mode`, made on first use; null for other values.
    ChangeModeWidget *changeModeWidget(int mode);
    // The sub-menu if it was made.
    ChangeModeWidget *existingChangeModeWidget(int mode) const;
    void setClearCacheEnabled(bool enabled);

    QPushButton *systemScalingEntry() const { return m_scalingEntry; }
    QPushButton *compatibleModeEntry() const { return m_compatibleEntry; }
    QPushButton *logoutEntry() const { return m_logoutEntry; }
    QPushButton *aboutEntry() const { return m_aboutEntry; }
    QPushButton *clearCacheEntry() const { return m_clearCacheEntry; }

signals:
    void autoGLOpened();
    void autoGLClosed();
    void highDPIOpened();
    void highDPIClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *addEntry(const char *textId);
    void showChangeModeWidget(int mode);

    ChangeModeWidget *m_compatibleMenu = nullptr;
    ChangeModeWidget *m_scalingMenu = nullptr;
    QPushButton *m_scalingEntry = nullptr;
    QPushButton *m_compatibleEntry = nullptr;
    QPushButton *m_logoutEntry = nullptr;
    QPushButton *m_aboutEntry = nullptr;
    QPushButton *m_clearCacheEntry = nullptr;
    QFrame *m_internal = nullptr;
};

} // namespace OV
