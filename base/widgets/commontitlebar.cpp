/*
 * Lays out a fixed-height bar whose title label is placed by hand rather than by the layout.
 * setTitle shrinks or grows the label to fit its text, and resizeEvent works out the label's
 * position from the current sizes of bar and label.
 */
#include "base/widgets/commontitlebar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace OV {

CommonTitleBar::CommonTitleBar(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CommonTitleBar"));
    setFixedHeight(36);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("CommonTitleBarLabel"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The label floats: resizeEvent centres it, so a long title never pushes the bar wider.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
}

CommonTitleBar::~CommonTitleBar() = default;

void CommonTitleBar::setTitle(const QString &title)
{
    m_label->setText(title);
    m_label->adjustSize();
}

QString CommonTitleBar::title() const
{
    return m_label->text();
}

void CommonTitleBar::setTitleObjectName(const QString &name)
{
    m_label->setObjectName(name);
}

void CommonTitleBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The halves are whole numbers: a 400 px bar with a 101 px label gives x = 200 - 50 = 150.
    m_label->move(width() / 2 - m_label->width() / 2, height() / 2 - m_label->height() / 2);
}

} // namespace OV
