/*
 * Builds two centred panels from plain widgets: one shows loading progress, the other reports a
 * failure and offers a reload button. The progress panel keeps no values of its own, so its
 * getters read back what the widgets hold. The failure panel only passes the button's click on as
 * a signal; retrying and removing the panel are left to whoever listens.
 */
#include "orvane/classroomwindow/replay/replaypanels.h"
#include "orvane/classroomwindow/replay/replaystrings.h"


#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {
namespace {

// The object name gives a style sheet something to select; no picture or colour is set in this
// code.
QLabel *namedLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

ReplayDownloadPanel::ReplayDownloadPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ReplayDwonloadPanel"));
    m_icon = namedLabel("ReplayDwonloadPanelIcon", this);
    m_icon->setFixedSize(62, 97);
    m_tip = namedLabel("ReplayDwonloadPanelLoadingTip", this);
    m_tip->setText(replayText("IDS_REPLAY_LOADING"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ReplayDwonloadPanelProgressBar"));
    m_bar->setFixedSize(600, 8);
    // The bar is 8 pixels high, so the percentage goes into a label of its own below it.
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 100);
    // A fresh QProgressBar holds -1, so this makes progress() answer 0 and agree with the "0%"
    // label.
    m_bar->setValue(0);
    m_progress = namedLabel("ReplayDwonloadPanelProgressLabel", this);
    m_progress->setText(QStringLiteral("0%"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This stretch and the one at the end share the spare height equally, which keeps the column
    // in the vertical middle.
    layout->addStretch();
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addSpacing(50);
    layout->addWidget(m_tip, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    layout->addStretch();
}

// Bar and label agree for 0 to 100 only: QProgressBar ignores a value outside its range, while the
// label prints whatever it is given. For 42 the "%1" is replaced and the last percent sign stays,
// giving "42%".
void ReplayDownloadPanel::setProgress(int percent)
{
    m_bar->setValue(percent);
    m_progress->setText(QStringLiteral("%1%").arg(percent));
}

void ReplayDownloadPanel::setTipText(const QString &tip)
{
    m_tip->setText(tip);
}

int ReplayDownloadPanel::progress() const
{
    return m_bar->value();
}

QString ReplayDownloadPanel::tipText() const
{
    return m_tip->text();
}

QString ReplayDownloadPanel::progressText() const
{
    return m_progress->text();
}

ReplayDownloadFailPanel::ReplayDownloadFailPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ReplayDownloadFailPanel"));
    QLabel *icon = namedLabel("ReplayDownloadFailPanelIcon", this);
    icon->setFixedSize(96, 96);
    QLabel *tip1 = namedLabel("ReplayDownloadFailPanelTip1", this);
    tip1->setText(replayText("IDS_LOADING_FAILED"));
    QLabel *tip2 = namedLabel("ReplayDownloadFailPanelTip2", this);
    tip2->setText(replayText("IDS_CHECK_NETWORK_TIP"));
    m_reload = new QPushButton(replayText("IDS_RELOAD"), this);
    m_reload->setObjectName(QStringLiteral("CommonBtn1"));
    m_reload->setFixedSize(98, 36);
    m_reload->setCursor(Qt::PointingHandCursor);
    // Signal to signal, so the panel does nothing else on a click and stays visible until its
    // owner acts.
    connect(m_reload, &QPushButton::clicked, this, &ReplayDownloadFailPanel::signal_reload);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    layout->addWidget(tip1, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(tip2, 0, Qt::AlignHCenter);
    layout->addSpacing(52);
    layout->addWidget(m_reload, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace OV
