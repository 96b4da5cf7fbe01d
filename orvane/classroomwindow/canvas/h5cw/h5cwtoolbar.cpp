/*
 * Builds a fixed-size page bar that turns no page itself. Button clicks and Enter in the edit go
 * out as signals, and the owner answers by calling setTotalPage and setCurrentPage with the new
 * numbers. The two meet in the validator: setTotalPage installs it, and from then on it decides
 * which typed pages Enter reports.
 */
#include "orvane/classroomwindow/canvas/h5cw/h5cwtoolbar.h"

#include "base/widgets/customlineedit.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>

namespace OV {

H5CWToolbar::H5CWToolbar(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("PPTToolbarView"));
    setFixedSize(kWidth, kHeight);
    m_prev = new QPushButton(this);
    m_prev->setObjectName(QStringLiteral("PPTToolbarBtnPre"));
    m_prev->setFixedSize(24, 24);
    m_prev->setCursor(Qt::PointingHandCursor);
    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("PPTToolbarBtnNext"));
    m_next->setFixedSize(24, 24);
    m_next->setCursor(Qt::PointingHandCursor);
    m_label = new QLabel(QStringLiteral("/0"), this);
    m_label->setObjectName(QStringLiteral("PPTToolbarLabel"));
    m_label->setFixedSize(25, 20);
    m_edit = new CustomLineEdit(this);
    m_edit->setObjectName(QStringLiteral("PPTToolbarEdit"));
    m_edit->setFixedSize(30, 24);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setText(QStringLiteral("0"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(m_prev);
    layout->addSpacing(20);
    layout->addWidget(m_edit);
    layout->addSpacing(4);
    layout->addWidget(m_label);
    layout->addSpacing(20);
    layout->addWidget(m_next);
    layout->addStretch();

    connect(m_prev, &QPushButton::clicked, this, &H5CWToolbar::signal_preClicked);
    connect(m_next, &QPushButton::clicked, this, &H5CWToolbar::signal_nextClicked);
    // Until the first setTotalPage there is no validator and the edit takes any text; what does
    // not parse as a decimal number goes out as page 0.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const int page = m_edit->text().toInt(&ok, 10);
        emit signal_pageChanged(ok ? page : 0);
    });
}

void H5CWToolbar::setTotalPage(int n)
{
    m_total = n;
    m_label->setText(QStringLiteral("/") + QString::number(n));
    // The edit gets its new validator before the old one is deleted. A total of 12 allows 1 to 12;
    // a total of 0 or less gives 1 to 1, so the range is never inverted.
    QIntValidator *old = m_validator;
    m_validator = new QIntValidator(1, qMax(1, n), this);
    m_edit->setValidator(m_validator);
    delete old;
}

void H5CWToolbar::setCurrentPage(int n)
{
    m_current = n;
    // setText passes the validator by and raises no returnPressed, so a page of 0 can be shown and
    // no signal_pageChanged comes back.
    m_edit->setText(QString::number(n));
}

} // namespace OV
