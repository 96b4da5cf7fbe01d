#pragma once

#include <QObject>
#include <QPointer>

class QPropertyAnimation;
class QSequentialAnimationGroup;
class QWidget;

namespace OV {

class MainTabView;

// The opening and closing slides of a courseware tab: its minimum width runs between 30 px and
// its full width over 250 ms while its text and close button are hidden.
class MainTabAnimation final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSlideMs = 250;

    explicit MainTabAnimation(MainTabView *tab);
    ~MainTabAnimation() override;

    void startShow();
    void startHide();
    void stop();
    bool isRunning() const;

signals:
    void showAniFinished();
    void hideAniFinished();

private:
    void prepare();
    void finish();
    void moveWidthAnimationTo(QSequentialAnimationGroup *group);

    MainTabView *m_tab;
    QSequentialAnimationGroup *m_showGroup;
    QSequentialAnimationGroup *m_hideGroup;
    QPropertyAnimation *m_width;

    Q_DISABLE_COPY(MainTabAnimation)
};

} // namespace OV
