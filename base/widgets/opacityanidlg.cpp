/*
 * Fades a dialog through a single opacity animation that showing and closing share, and clips
 * another dialog to rounded corners with a mask. Each fade stops the animation and drops its old
 * handlers before setting new end values, so the two directions do not mix.
 */
#include "base/widgets/opacityanidlg.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>

namespace OV {

OpacityAniDlg::OpacityAniDlg(QWidget *parent)
    : ShadowDlg(parent)
{
    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(1.0);
    setGraphicsEffect(m_effect);
    m_animation = new QPropertyAnimation(m_effect, "opacity", this);
    m_animation->setDuration(kFadeMs);
}

OpacityAniDlg::~OpacityAniDlg()
{
    m_animation->stop();
}

void OpacityAniDlg::showEvent(QShowEvent *event)
{
    ShadowDlg::showEvent(event);
    m_animation->stop();
    // Without this, showAniFinished would be emitted once more for each earlier show.
    disconnect(m_animation, &QPropertyAnimation::finished, this, nullptr);
    m_animation->setStartValue(0.1);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QPropertyAnimation::finished, this, &OpacityAniDlg::showAniFinished);
    m_animation->start();
}

void OpacityAniDlg::closeEvent(QCloseEvent *event)
{
    if (m_fadingOut) {
        event->ignore();
        return;
    }
    m_fadingOut = true;
    m_animation->stop();
    disconnect(m_animation, &QPropertyAnimation::finished, this, nullptr);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.1);
    // Closing blocks here until the fade ends, yet the nested loop keeps delivering events. A
    // second close request can therefore arrive, and m_fadingOut makes it ignored.
    QEventLoop loop;
    connect(m_animation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    m_animation->start();
    loop.exec();
    m_fadingOut = false;
    ShadowDlg::closeEvent(event);
}

RoundCornerDlg::RoundCornerDlg(QWidget *parent)
    : MovableFramelessDlg(parent)
{
}

RoundCornerDlg::~RoundCornerDlg() = default;

void RoundCornerDlg::setCornerRadius(int radius)
{
    m_radius = radius;
    updateMask();
}

void RoundCornerDlg::resizeEvent(QResizeEvent *event)
{
    MovableFramelessDlg::resizeEvent(event);
    updateMask();
}

void RoundCornerDlg::updateMask()
{
    QPainterPath path;
    // The mask is built from the current size, so it has to be redone after a resize or a radius
    // change.
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace OV
