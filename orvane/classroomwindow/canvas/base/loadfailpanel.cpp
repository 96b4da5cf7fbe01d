/*
 * Builds a centred column of icon, message and reload button, and passes the button's click on as
 * a signal for the owner to act on.
 */
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"

#include "base/locale.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

LoadFailPanel::LoadFailPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("LoadFailPanel"));
    const Locale &locale = Locale::instance();
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("LoadFailIcon"));
    // The fixed size keeps the icon's place in the column even while the label has no picture.
    icon->setFixedSize(230, 177);
    auto *tip = new QLabel(locale.GetStringFromID(QStringLiteral("IDS_LOAD_FAILED")), this);
    tip->setObjectName(QStringLiteral("LoadFailTip"));
    auto *reload = new QPushButton(locale.GetStringFromID(QStringLiteral("IDS_RELOAD")), this);
    reload->setObjectName(QStringLiteral("CommonBtn1"));
    reload->setFixedSize(98, 36);
    reload->setCursor(Qt::PointingHandCursor);
    // Signal to signal: the panel neither reloads nor hides itself.
    connect(reload, &QPushButton::clicked, this, &LoadFailPanel::signal_reload);

    auto *layout = new QVBoxLayout(this);
    // With no default spacing, the gaps are exactly the 10 and 30 pixels added below.
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(tip, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(reload, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace OV
