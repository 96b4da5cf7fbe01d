#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace OV {

// Lies over the canvas while a recording downloads or loads: an icon, a tip, a bar and its
// percentage. The looks come from the style sheet by object name.
class ReplayDownloadPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ReplayDownloadPanel)

public:
    explicit ReplayDownloadPanel(QWidget *parent = nullptr);

    void setProgress(int percent);
    void setTipText(const QString &text);

    int progress() const;
    QString tipText() const;
    QString progressText() const;

private:
    QLabel *m_icon = nullptr;
    QLabel *m_tip = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progress = nullptr;
};

// Lies over the canvas when a recording could not be loaded, with a button to try again.
class ReplayDownloadFailPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ReplayDownloadFailPanel)

public:
    explicit ReplayDownloadFailPanel(QWidget *parent = nullptr);

    QPushButton *reloadButton() const { return m_reload; }

signals:
    void signal_reload();

private:
    QPushButton *m_reload = nullptr;
};

} // namespace OV
