#pragma once

#include "orvane/classroomwindow/canvas/pk/pkkvhandler.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace OV {

class PKGroupTableView;
class ZoneFrameWrapper;

// W: the panel's width for a screen of that width.
int pkPanelWidth(int screenWidth);
// The red frame's share of the progress area for the scores; the blue frame takes the rest.
int pkRedProgressWidth(int red, int blue, int panelWidth);

// The bar: each team's button, icon and score, and the two-coloured progress between them.
class PKProgressWidget final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kHeight = 34;
    static constexpr int kAnimationMs = 300;

    // The member lists go on listParent (the canvas).
    PKProgressWidget(int panelWidth, ZoneFrameWrapper *room, QWidget *listParent, QWidget *parent = nullptr);
    ~PKProgressWidget() override;

    void updateUI(const PKMetaSyncCmd &meta);
    void updateTeamMessage(int team);
    void setUsers(int team, const QVector<PKUserInfo> &users);
    void updateUser(int team, const PKUserInfo &user);

    int redScore() const { return m_redScore; }
    int blueScore() const { return m_blueScore; }
    QPushButton *teamButton(int team) const { return team == 0 ? m_redButton : m_blueButton; }
    QFrame *progress(int team) const { return team == 0 ? m_redProgress : m_blueProgress; }
    QLabel *scoreLabel(int team) const { return team == 0 ? m_redScoreLabel : m_blueScoreLabel; }
    QLabel *arrow(int team) const { return team == 0 ? m_redArrow : m_blueArrow; }
    PKGroupTableView *list(int team) const { return team == 0 ? m_redList.data() : m_blueList.data(); }

public slots:
    void onUserTableButtonClicked(int team);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateSplit();
    void placeArrows();

    int m_panelWidth;
    QPushButton *m_redButton;
    QPushButton *m_blueButton;
    QLabel *m_redIcon;
    QLabel *m_blueIcon;
    QLabel *m_redScoreLabel;
    QLabel *m_blueScoreLabel;
    QFrame *m_redProgress;
    QFrame *m_blueProgress;
    QPropertyAnimation *m_redAnimation;
    QPropertyAnimation *m_blueAnimation;
    QPointer<PKGroupTableView> m_redList;
    QPointer<PKGroupTableView> m_blueList;
    QLabel *m_redArrow;
    QLabel *m_blueArrow;
    int m_redScore = 0;
    int m_blueScore = 0;

    Q_DISABLE_COPY(PKProgressWidget)
};

// The panel at the top of the canvas: the bar and the toggle that slides it out of view.
class PKMainWidget final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kSlideMs = 150;
    static constexpr int kShownY = 5;

    PKMainWidget(int panelWidth, ZoneFrameWrapper *room, QWidget *canvas);
    ~PKMainWidget() override;

    void updateUI(const PKMetaSyncCmd &meta);
    void updateTeamMessage(int team);
    void onPackageAdded(const OV::PKKVPackage &package);
    void onUserInfoUpdated(const OV::PKUserInfo &info);

    PKProgressWidget *bar() const { return m_bar; }
    QPushButton *toggle() const { return m_toggle; }

signals:
    void signalOnToggleOut();
    void signalOnToggleIn();
    void clicked();

public slots:
    void onToggleBtnClicked();
    void toggleIn();
    void onToggleInFinished();
    void toggleOut();
    void onToggleOutFinished();

private:
    void slideTo(int y, void (PKMainWidget::*finished)());
    void renameToggle(const QString &name);

    PKProgressWidget *m_bar;
    QPushButton *m_toggle;
    QPointer<QPropertyAnimation> m_slide;

    Q_DISABLE_COPY(PKMainWidget)
};

} // namespace OV
