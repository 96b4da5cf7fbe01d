/*
 * Builds the about box and reacts to two kinds of input: clicks on the icon and presses of Space.
 * A click spends one unit of a process-wide budget and shakes the icon or, with the last unit,
 * drops it out of sight. Releases of Space are counted, and the third one without too long a pause
 * opens OurPelora and closes the box. Showing the box refills the budget and puts the icon back,
 * while hiding it clears the Space count, so no showing inherits the state of the one before.
 */
#include "base/widgets/about/aboutdlg.h"

#include "base/locale.h"
#include "base/widgets/about/ourpelora.h"
#include "base/widgets/labels.h"
#include "base/widgets/toastwidget.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace OV {

namespace {

const QPoint IconHome(99, 72);
const QString VersionNumber = QStringLiteral("2.0.2.13");
int g_clickBudget = 3;
int g_spaceResetMs = 3000;

QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

} // namespace

void AboutDlg::setSpaceResetIntervalMs(int intervalMs)
{
    // Applies to presses made from now on, as a timer already running keeps its interval. A
    // negative value counts as 0.
    g_spaceResetMs = qMax(0, intervalMs);
}

int AboutDlg::clickBudget()
{
    return g_clickBudget;
}

AboutDlg::AboutDlg(QWidget *parent, QWidget *creditsParent)
    : MaskLayerDlg(parent), m_creditsParent(creditsParent ? creditsParent : parent)
{
    initWindowButtons(CloseButton);
    setObjectName(QStringLiteral("AboutDlg"));
    setFixedSize(282, 400);
    // The selectors match the object names given below, so a label that is renamed there loses its
    // style.
    setStyleSheet(QStringLiteral(
        "QLabel#AboutDlgIcon{border-image: url(:/Image/Common/icon_logo.png);}"
        "QLabel#AboutDlgTitle{font-size: 18px; color: rgba(51,51,51,1);}"
        "QLabel#AboutDlgVersion{font-size: 14px; color: rgba(51,51,51,1);}"
        "QLabel#AboutDlgAuthorize{font-size: 12px; color: rgba(153,153,153,1);}"));

    m_iconLabel = new ClickableLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("AboutDlgIcon"));
    m_iconLabel->setFixedSize(80, 80);
    m_iconLabel->move(IconHome);
    m_iconLabel->setCursor(Qt::PointingHandCursor);
    connect(m_iconLabel, &ClickableLabel::clicked, this, &AboutDlg::onIconClicked);

    auto makeLabel = [this](const char *name, const QString &content) {
        auto *label = new QLabel(content, contentFrame());
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    // The table's word for version may carry a place for the number, which has a label of its own.
    QString versionWord = text("IDS_VERSION_NUM");
    versionWord.remove(QStringLiteral("%1"));

    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // 165 + 8 = 173 pixels stay empty for the icon, which is placed by hand outside this layout so
    // that the animations can move it.
    layout->addSpacing(165);
    layout->addSpacing(8);
    layout->addWidget(makeLabel("AboutDlgTitle", text("IDS_APP_NAME")), 0, Qt::AlignHCenter);
    layout->addSpacing(55);
    layout->addWidget(makeLabel("AboutDlgVersion", versionWord), 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    layout->addWidget(makeLabel("AboutDlgVersion", VersionNumber), 0, Qt::AlignHCenter);
    layout->addSpacing(40);
    layout->addWidget(makeLabel("AboutDlgAuthorize", text("IDS_COPYRIGHT")), 0, Qt::AlignHCenter);
    layout->addStretch();
    m_iconLabel->raise();
}

AboutDlg::~AboutDlg() = default;

void AboutDlg::showEvent(QShowEvent *event)
{
    g_clickBudget = 3;
    m_iconLabel->move(IconHome);
    // Key events go to the focused widget, so the Space presses are counted only while the box has
    // the focus.
    setFocus();
    MaskLayerDlg::showEvent(event);
}

void AboutDlg::hideEvent(QHideEvent *event)
{
    m_spaceCount = 0;
    MaskLayerDlg::hideEvent(event);
}

void AboutDlg::onIconClicked()
{
    if (g_clickBudget <= 0)
        return;
    const int budget = g_clickBudget;
    g_clickBudget = budget - 1;

    auto *animation = new QPropertyAnimation(m_iconLabel, "pos", m_iconLabel);
    animation->setDuration(500);
    const QPoint from = m_iconLabel->pos();
    if (budget == 1) {
        // The third click: the icon drops out below the box.
        animation->setStartValue(from);
        // With the fixed height of 400 the icon ends at y = 410, below the lower edge and out of
        // sight until showEvent moves it home.
        animation->setEndValue(QPoint(from.x(), height() + 10));
        animation->setEasingCurve(QEasingCurve::InBack);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        ToastWidget::showToast(this, text("IDS_I_FLY_THE_COOP"), 1500);
        return;
    }
    animation->setStartValue(from);
    // Swings 20 pixels to each side of the home x of 99.
    animation->setKeyValueAt(0.25, QPoint(79, 72));
    animation->setKeyValueAt(0.75, QPoint(119, 72));
    animation->setEndValue(from);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // The budget is already spent here: the first click leaves 2 and only shakes, the second
    // leaves 1 and also shows the toast.
    if (g_clickBudget == 1)
        ToastWidget::showToast(this, text("IDS_DONT_TOUCH_ME"), 1500);
}

void AboutDlg::keyReleaseEvent(QKeyEvent *event)
{
    // A held key repeats its release; only real presses count.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        const int count = ++m_spaceCount;
        if (count > 2) {
            auto *credits = new OurPelora(m_creditsParent);
            credits->show();
            close();
        } else {
            // The timer clears the count only if no press followed its own. With 3000 ms and
            // presses at 0 s and 2 s, the first timer finds 2 instead of 1 and does nothing; the
            // second fires at 5 s and resets.
            QTimer::singleShot(g_spaceResetMs, this, [this, count] {
                if (m_spaceCount == count)
                    m_spaceCount = 0;
            });
        }
    }
    QWidget::keyReleaseEvent(event);
}

} // namespace OV
