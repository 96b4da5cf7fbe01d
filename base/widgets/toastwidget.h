#pragma once

#include <QFrame>

class QLabel;
class QTimer;

namespace OV {

// A short-lived dark notice with one line of text, centred in the widget it concerns.
class ToastWidget : public QFrame
{
    Q_OBJECT

public:
    enum class Lifetime { KeepWhenDone, DeleteWhenDone };

    // Builds, sizes, places and arms the toast but does not show it.
    ToastWidget(QWidget *parent, const QString &text, int displayMs,
                Lifetime lifetime = Lifetime::DeleteWhenDone);
    ~ToastWidget() override;

    // Shows a self-deleting toast centred in parent. A null parent is refused with a warning.
    static void showToast(QWidget *parent, const QString &text, int displayMs);

    // Refits the size to the text; the position stays.
    void setText(const QString &text);
    QString text() const;
    int displayTimeMs() const { return m_displayMs; }

public slots:
    void OnDisplayTimer();

private:
    void fitSize();

    QLabel *m_label = nullptr;
    QTimer *m_displayTimer = nullptr;
    int m_displayMs = 0;
    bool m_deleteWhenDone = true;

    Q_DISABLE_COPY(ToastWidget)
};

} // namespace OV
