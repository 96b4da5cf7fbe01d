/*
 * A framed label that hides itself when its timer fires and, if so asked, deletes itself as well.
 * The constructor sets the size, starts the timer and centres the toast; showToast adds showing
 * and raising it.
 */
#include "base/widgets/toastwidget.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

namespace OV {

ToastWidget::ToastWidget(QWidget *parent, const QString &text, int displayMs, Lifetime lifetime)
    : QFrame(parent)
    , m_displayMs(displayMs)
    , m_deleteWhenDone(lifetime == Lifetime::DeleteWhenDone)
{
    setObjectName(QStringLiteral("ToastWidget"));
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("ToastWidgetLabel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_label);
    // Must come before the centring below, which uses width() and height().
    fitSize();

    m_displayTimer = new QTimer(this);
    m_displayTimer->setInterval(displayMs);
    connect(m_displayTimer, &QTimer::timeout, this, &ToastWidget::OnDisplayTimer);
    // Display time counts from construction, not from show(). The timer repeats, so a kept toast
    // that is shown again is hidden at the next timeout.
    m_displayTimer->start();

    if (parent) {
        // An 80 px label makes a 100 x 37 toast, placed at (150, 131) in a 400 x 300 parent. In a
        // parent smaller than the toast, the position is held at 0.
        const int x = qMax(0, (parent->width() - width()) / 2);
        const int y = qMax(0, (parent->height() - height()) / 2);
        move(x, y);
    }
}

ToastWidget::~ToastWidget()
{
    if (m_displayTimer->isActive())
        m_displayTimer->stop();
}

void ToastWidget::showToast(QWidget *parent, const QString &text, int displayMs)
{
    if (!parent) {
        qWarning() << "toast without a parent dropped";
        return;
    }
    auto *toast = new ToastWidget(parent, text, displayMs, Lifetime::DeleteWhenDone);
    toast->show();
    toast->raise();
}

void ToastWidget::setText(const QString &text)
{
    m_label->setText(text);
    fitSize();
}

QString ToastWidget::text() const
{
    return m_label->text();
}

void ToastWidget::fitSize()
{
    // The height stays one line whatever the text: 17 px of label inside 10 px margins. An
    // empty label still hints a few pixels; the box is then the margins alone.
    const int labelWidth = m_label->text().isEmpty() ? 0 : m_label->sizeHint().width();
    setFixedSize(labelWidth + 20, 37);
}

void ToastWidget::OnDisplayTimer()
{
    hide();
    if (m_deleteWhenDone) {
        // Stopped first so that no further timeout arrives before the deletion. That is deferred,
        // since this slot runs from the toast's own child timer.
        m_displayTimer->stop();
        setParent(nullptr);
        deleteLater();
    }
}

} // namespace OV
