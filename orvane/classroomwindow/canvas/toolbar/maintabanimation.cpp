/*
 * Slides a tab open or shut by animating its minimumWidth, with one property animation that is
 * handed between a show group and a hide group. When a group reaches its end, finish() fixes the
 * width and brings the tab's contents back, and then the matching signal goes out. A slide halted
 * by stop() before its end does not emit finished, so neither finish() nor the signal follows.
 */
#include "orvane/classroomwindow/canvas/toolbar/maintabanimation.h"

#include "base/widgets/customaroundshadoweffect.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabview.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>

namespace OV {

namespace {

constexpr int kCollapsedWidth = 30;

CustomAroundShadowEffect *tabShadow(QObject *parent)
{
    auto *effect = new CustomAroundShadowEffect(parent);
    effect->setBlurRadius(10);
    effect->setDistance(2);
    effect->setColor(QColor(43, 54, 62, 60));
    return effect;
}

} // namespace

MainTabAnimation::MainTabAnimation(MainTabView *tab)
    : QObject(tab)
    , m_tab(tab)
    , m_showGroup(new QSequentialAnimationGroup(this))
    , m_hideGroup(new QSequentialAnimationGroup(this))
    , m_width(new QPropertyAnimation(tab, "minimumWidth"))
{
    m_width->setDuration(kSlideMs);
    m_width->setEasingCurve(QEasingCurve::OutQuad);
    m_showGroup->addAnimation(m_width);
    connect(m_showGroup, &QAbstractAnimation::finished, this, [this] {
        finish();
        emit showAniFinished();
    });
    connect(m_hideGroup, &QAbstractAnimation::finished, this, [this] {
        finish();
        // Hidden before the signal, so a receiver that removes the tab finds it already out of
        // view.
        m_tab->hide();
        emit hideAniFinished();
    });
}

MainTabAnimation::~MainTabAnimation() = default;

void MainTabAnimation::startShow()
{
    stop();
    // Has to come before the values are set: it makes the tab's present width its maximumWidth,
    // which is read below as the full width.
    prepare();
    moveWidthAnimationTo(m_showGroup);
    m_width->setStartValue(kCollapsedWidth);
    m_width->setEndValue(m_tab->maximumWidth());
    m_showGroup->start();
}

void MainTabAnimation::startHide()
{
    stop();
    prepare();
    moveWidthAnimationTo(m_hideGroup);
    m_width->setStartValue(m_tab->maximumWidth());
    m_width->setEndValue(kCollapsedWidth);
    m_hideGroup->start();
}

void MainTabAnimation::stop()
{
    m_showGroup->stop();
    m_hideGroup->stop();
}

bool MainTabAnimation::isRunning() const
{
    return m_showGroup->state() == QAbstractAnimation::Running || m_hideGroup->state() == QAbstractAnimation::Running;
}

void MainTabAnimation::prepare()
{
    CustomAroundShadowEffect *shadow = tabShadow(m_tab);
    // Inside a faded bar the shadow waits until the bar is opaque again.
    if (MainTabbarView *bar = m_tab->tabBar())
        shadow->setEnabled(!bar->hasFadeEffect());
    // Deletes the shadow of the previous slide, as a widget holds one effect at a time.
    m_tab->setGraphicsEffect(shadow);
    m_tab->setMaximumSize(m_tab->size());
    m_tab->setMinimumSize(0, m_tab->height());
    m_tab->textButton()->hide();
    if (m_tab->closeButton() && m_tab->tabBar())
        m_tab->closeButton()->hide();
}

void MainTabAnimation::finish()
{
    // Fixes the width at the last animated value: the full width after a show, 30 after a hide.
    m_tab->setFixedWidth(m_tab->minimumWidth());
    m_tab->textButton()->show();
    if (m_tab->closeButton()) {
        if (MainTabbarView *bar = m_tab->tabBar())
            m_tab->closeButton()->setVisible(bar->isOperable());
    }
}

void MainTabAnimation::moveWidthAnimationTo(QSequentialAnimationGroup *group)
{
    QSequentialAnimationGroup *other = group == m_showGroup ? m_hideGroup : m_showGroup;
    // A group owns the animations in it. Taking m_width out does not delete it, and the other
    // group then becomes its owner.
    const int index = other->indexOfAnimation(m_width);
    if (index >= 0)
        other->takeAnimation(index);
    if (group->indexOfAnimation(m_width) < 0)
        group->addAnimation(m_width);
}

} // namespace OV
