/*
 * Builds the page bar and turns clicks and typing into page changes. An arrow click goes through
 * goTo, which moves the page at once and signals it only if setCurrentPage accepted it; a typed
 * number is signalled without moving the page, and the owner has to answer. The total must be set
 * before the page, because with the initial total of 0 setCurrentPage refuses every number. Two
 * animations drive the same opacity effect, so one is stopped before the other starts.
 */
#include "orvane/classroomwindow/board/boardpagetoolbar.h"

#include "base/widgets/customlineedit.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLoggingCategory>
#include <QPropertyAnimation>
#include <QPushButton>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcPageBar, "ov.board.pagebar")

QPropertyAnimation *makeFade(QGraphicsOpacityEffect *effect, double to, QObject *parent)
{
    auto *fade = new QPropertyAnimation(effect, "opacity", parent);
    // No start value: each fade starts from the opacity shown.
    fade->setEndValue(to);
    fade->setDuration(PageToolbarView::kFadeMs);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    return fade;
}

} // namespace

PageToolbarView::PageToolbarView(QWidget *parent)
    : QFrame(parent)
{
    setCursor(Qt::ArrowCursor);
    setFixedSize(188, 30);
    setObjectName(QStringLiteral("MainBoardToolbarView"));

    m_prevButton = new QPushButton(this);
    m_nextButton = new QPushButton(this);
    for (QPushButton *button : {m_prevButton, m_nextButton}) {
        button->setFixedSize(24, 24);
        button->setCursor(Qt::PointingHandCursor);
    }
    m_prevButton->setObjectName(QStringLiteral("PrevPageButton"));
    m_nextButton->setObjectName(QStringLiteral("NextPageButton"));

    m_totalLabel = new QLabel(this);
    m_totalLabel->setObjectName(QStringLiteral("TotalPageLabel"));
    m_totalLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pageEdit = new CustomLineEdit(this);
    m_pageEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_pageEdit->setFixedSize(30, 20);
    m_pageEdit->setObjectName(QStringLiteral("CurrentPageEdit"));
    m_pageEdit->setAlignment(Qt::AlignCenter);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretches at both ends keep the row centred. The fixed parts take 24 + 20 + 30 + 6 + 20
    // + 24 = 124 of the 188 pixels, which leaves 64 for the total label.
    layout->addStretch();
    layout->addWidget(m_prevButton);
    layout->addSpacing(20);
    layout->addWidget(m_pageEdit);
    layout->addSpacing(6);
    layout->addWidget(m_totalLabel);
    layout->addSpacing(20);
    layout->addWidget(m_nextButton);
    layout->addStretch();

    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(kIdleOpacity);
    m_effect->setEnabled(true);
    setGraphicsEffect(m_effect);

    // No range check is needed here: on page 1 this asks for page 0, which setCurrentPage refuses,
    // so nothing is emitted.
    connect(m_prevButton, &QPushButton::clicked, this, [this] { goTo(m_currentPage - 1); });
    connect(m_nextButton, &QPushButton::clicked, this, [this] { goTo(m_currentPage + 1); });
    connect(m_pageEdit, &QLineEdit::returnPressed, this, &PageToolbarView::submit);

    m_fadeIn = makeFade(m_effect, 1.0, this);
    m_fadeOut = makeFade(m_effect, kIdleOpacity, this);
}

PageToolbarView::~PageToolbarView() = default;

double PageToolbarView::opacity() const
{
    return m_effect->opacity();
}

bool PageToolbarView::setCurrentPage(int page)
{
    qCDebug(lcPageBar).nospace() << "setCurrentPage: page: " << page << " totalPage:"
                                 << m_totalPage;
    if (page < 1 || page > m_totalPage || page == m_currentPage)
        return false;
    m_currentPage = page;
    m_prevButton->setEnabled(page != 1);
    m_nextButton->setEnabled(page != m_totalPage);
    m_pageEdit->setText(QString::number(page));
    return true;
}

bool PageToolbarView::setTotalPage(int total)
{
    if (total == m_totalPage)
        return false;
    m_totalPage = total;
    m_totalLabel->setText(QStringLiteral("/") + QString::number(total));
    // The edit owns none: the bar does, so the old one goes with the bar at the latest.
    const QValidator *old = m_pageEdit->validator();
    // The new validator is installed before the old one is deleted, so the edit is not left
    // without a range in between.
    m_pageEdit->setValidator(new QIntValidator(1, total, this));
    delete old;
    return true;
}

void PageToolbarView::goTo(int page)
{
    if (setCurrentPage(page))
        emit currentPageChanged(page);
}

void PageToolbarView::submit()
{
    if (QWidget *owner = parentWidget())
        owner->setFocus();
    bool ok = false;
    const int page = m_pageEdit->text().toInt(&ok, 10);
    // Text that is no number is sent as 0, which lies outside 1..total. m_currentPage stays as it
    // was until the owner calls setCurrentPage.
    emit currentPageChanged(ok ? page : 0);
}

void PageToolbarView::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    m_fadeOut->stop();
    m_fadeIn->start();
}

void PageToolbarView::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    if (QWidget *owner = parentWidget())
        owner->setFocus();
    // Stopped first so that the two fades do not both write the opacity. Leaving at 0.6, halfway
    // through a fade in, runs from 0.6 down to 0.3.
    m_fadeIn->stop();
    m_fadeOut->start();
    // An entry that was not submitted is dropped.
    m_pageEdit->setText(m_currentPage > 0 ? QString::number(m_currentPage) : QString());
}

} // namespace OV
