#pragma once

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace OV {

// The teacher's hover bar of one tile. It lives in the tile's top-level window so it may stick
// out of the tile and the strip; it reports clicks and mirrors the user's state.
class PeerFunctionView : public QWidget
{
    Q_OBJECT

public:
    enum ButtonId {
        StageButton = 1,
        MicrophoneButton = 2,
        ReportEchoButton = 3,
        AuthorizeAllButton = 4,
        AuthorizePenButton = 5,
        GivePraisingButton = 6,
        CloseAllMicrophonesButton = 7,
        OpenAllMicrophonesButton = 8,
    };
    static constexpr int kButtonSide = 24;
    static constexpr int kHideDelayMs = 100;
    static constexpr int kSlideMs = 100;

    // The button ids of a tile user's identity, left to right.
    static QVector<int> buttonSet(int identity);

    PeerFunctionView(int identity, QWidget *anchor, QWidget *parent);
    ~PeerFunctionView() override;

    int identity() const { return m_identity; }
    QWidget *anchor() const { return m_anchor; }
    QPushButton *button(int id) const { return m_buttons.value(id); }
    QFrame *container() const { return m_container; }
    QTimer *hideTimer() const { return m_hideTimer; }

    void setStageChecked(bool checked);
    void setMicrophoneChecked(bool checked);
    void setAuthorizeAllChecked(bool checked);
    void setAuthorizePenChecked(bool checked);
    void setButtonVisible(int id, bool visible);
    void setOrientation(int orientation) { m_orientation = orientation != 0; }
    int orientation() const { return m_orientation ? 1 : 0; }

    // Where the bar goes for the anchor's current place in the top-level window.
    QPoint placement() const;

signals:
    void stageButtonClicked(bool on);
    void microphoneButtonClicked(bool on);
    void authorizeAllButtonClicked(bool on);
    void authorizePenButtonClicked(bool on);
    void reportEchoButtonClicked();
    void givePraisingButtonClicked();
    void closeAllMicrophonesButtonClicked();
    void openAllMicrophonesButtonClicked();

public slots:
    void show();
    void hide();
    void close();
    void destroyLater();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setChecked(int id, bool checked);
    void fitSize();

    int m_identity;
    QPointer<QWidget> m_anchor;
    bool m_orientation = false;
    QFrame *m_container = nullptr;
    QHBoxLayout *m_row = nullptr;
    QHash<int, QPushButton *> m_buttons;
    QTimer *m_hideTimer = nullptr;
    QPropertyAnimation *m_showAnimation = nullptr;
    QPropertyAnimation *m_hideAnimation = nullptr;

    Q_DISABLE_COPY(PeerFunctionView)
};

// A small fixed-size icon whose picture the style sheet picks by its label's object name.
// A status icon of a tile: a label whose object name picks its picture in the style sheet.
// The icon is the label itself, so a tile's half dozen icons are one widget each.
class PeerIconView : public QLabel
{
    Q_OBJECT

public:
    PeerIconView(const QSize &size, QWidget *parent = nullptr);
    ~PeerIconView() override;

    void setIconName(const QString &name);
    void changeIconName(const QString &name);
    QString iconName() const;
    QLabel *label() { return this; }

private:
    Q_DISABLE_COPY(PeerIconView)
};

} // namespace OV
