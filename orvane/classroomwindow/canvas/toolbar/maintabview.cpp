/*
 * Builds one tab from a text button, an optional close button and a slide animation, and passes
 * their clicks and the end of the closing slide on as the tab's own signals. Both setText and
 * setClosable end in showText, which cuts the name anew, because a close button takes room from
 * it. Nothing here removes the tab: the owner has to act on hideAnimationFinished.
 */
#include "orvane/classroomwindow/canvas/toolbar/maintabview.h"

#include "orvane/classroomwindow/canvas/toolbar/maintabanimation.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace OV {

// A kind other than Compact counts as Normal. m_kind is set before the body runs, so tabSize can
// already be asked for the fixed size.
MainTabView::MainTabView(int kind, QWidget *parent)
    : QFrame(parent)
    , m_kind(kind == Compact ? Compact : Normal)
{
    setObjectName(QStringLiteral("TabView"));
    setFixedSize(tabSize());

    m_textButton = new QPushButton(this);
    m_textButton->setObjectName(QStringLiteral("TabTabButton"));
    m_textButton->setFlat(true);
    m_textButton->setCursor(Qt::PointingHandCursor);
    m_textButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_textButton->setFocusPolicy(Qt::NoFocus);

    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_kind == Normal) {
        // Gives the button its width before the first layout pass; showText reads it, so a name
        // set right away gets 120 - 15 = 105 px.
        m_textButton->resize(120, 26);
        m_layout->addSpacing(13);
        m_layout->addWidget(m_textButton, 0, Qt::AlignVCenter);
        m_layout->addSpacing(10);
    } else {
        m_layout->addWidget(m_textButton, 0, Qt::AlignHCenter);
    }
    connect(m_textButton, &QPushButton::clicked, this, &MainTabView::clicked);

    m_animation = new MainTabAnimation(this);
    connect(m_animation, &MainTabAnimation::hideAniFinished, this, &MainTabView::hideAnimationFinished);
}

MainTabView::~MainTabView() = default;

void MainTabView::setText(const QString &text)
{
    m_text = text;
    setToolTip(text);
    showText();
}

// The name is elided to the button's width less 15 px (105 px on a normal tab), and never
// past the room the layout leaves it beside a close button (101 px inside the frame's
// border), where it would be cut.
void MainTabView::showText()
{
    QFont font = m_textButton->font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    int available = m_textButton->width() - 15;
    if (m_kind == Normal && m_closeButton) {
        // The style sheet's border counts in the margins only once the tab is polished. With 1 px
        // a side the room is 142 - 1 - 1 - 13 - 10 - 16 = 101 px.
        ensurePolished();
        const QMargins frame = contentsMargins();
        available = std::min(available, tabSize().width() - frame.left() - frame.right() - 13 - 10 -
                                            m_closeButton->width());
    }
    if (metrics.horizontalAdvance(m_text) > available)
        m_textButton->setText(metrics.elidedText(m_text, Qt::ElideRight, available));
    else
        m_textButton->setText(m_text);
}

// Works one way and once: false, or a second call, changes nothing.
void MainTabView::setClosable(bool closable)
{
    if (!closable || m_closeButton)
        return;
    m_closeButton = new QPushButton(this);
    m_closeButton->setFixedSize(16, 16);
    m_closeButton->setObjectName(QStringLiteral("TabCloseButton"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    // Before the last item: on a normal tab that is index 2 of 3, between the text button and the
    // gap at the right.
    m_layout->insertWidget(m_layout->count() - 1, m_closeButton);
    connect(m_closeButton, &QPushButton::clicked, this, &MainTabView::closed);
    showText();
}

// The name keeps its shorter cut while the button is hidden, as showText asks whether the button
// exists.
void MainTabView::setCloseButtonVisible(bool visible)
{
    if (m_closeButton)
        m_closeButton->setVisible(visible);
}

void MainTabView::startShowAnimation()
{
    m_animation->startShow();
}

void MainTabView::startHideAnimation()
{
    m_animation->startHide();
}

void MainTabView::stopAnimation()
{
    m_animation->stop();
}

bool MainTabView::isAnimating() const
{
    return m_animation->isRunning();
}

QSize MainTabView::tabSize() const
{
    return m_kind == Normal ? QSize(142, 26) : QSize(60, 26);
}

MainTabbarView *MainTabView::tabBar() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *bar = qobject_cast<MainTabbarView *>(w))
            return bar;
    }
    return nullptr;
}

} // namespace OV
