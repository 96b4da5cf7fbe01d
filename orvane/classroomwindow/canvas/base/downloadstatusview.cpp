/*
 * Shows the progress of a download as a centred column of file name, bar and status row. The owner
 * calls setProgress as bytes arrive and setState when the outcome is known; both write the same
 * status label, so the later call decides what it reads. The bar's value is the one store of the
 * percentage, and the downloading text is built from it. A click on retry leaves as a signal and
 * changes nothing in the view.
 */
#include "orvane/classroomwindow/canvas/base/downloadstatusview.h"

#include "base/locale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace OV {
namespace {

constexpr int kBarWidth = 600;

QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// Three significant digits like 'g', but 1023.99 reads 1024 rather than 1.02e+03.
QString threeDigits(double value)
{
    // The number of digits before the point decides how many decimals are left: 1.5 has one, so
    // two decimals give "1.50", trimmed to "1.5" below. Values under 1 skip the logarithm, which
    // would be negative, or infinite at 0.
    const int integerDigits = value < 1 ? 1 : int(std::floor(std::log10(value))) + 1;
    QString out = QString::number(value, 'f', qMax(0, 3 - integerDigits));
    // Zeros are cut only after a decimal point; otherwise "100" would shrink to "1".
    if (out.contains(QLatin1Char('.'))) {
        while (out.endsWith(QLatin1Char('0')))
            out.chop(1);
        if (out.endsWith(QLatin1Char('.')))
            out.chop(1);
    }
    return out;
}

} // namespace

DownloadStatusView::DownloadStatusView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("DownloadStatusView"));
    m_fileName = new QLabel(this);
    m_fileName->setObjectName(QStringLiteral("DownloadViewFileNameLabel"));
    m_fileName->setTextFormat(Qt::PlainText);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("DownloadViewStatusLabel"));
    m_size = new QLabel(this);
    m_size->setObjectName(QStringLiteral("DownloadViewFileSizeLabel"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ReplayDwonloadPanelProgressBar"));
    m_progress->setFixedHeight(8);
    m_progress->setFixedWidth(kBarWidth);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_retry = new QPushButton(text("IDS_RETRY"), this);
    m_retry->setObjectName(QStringLiteral("DownloadViewRetryBtn"));
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this, &DownloadStatusView::OnClickRetry);

    // The column is as wide as the bar, so the size ends where the bar ends.
    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("DownloadViewColumn"));
    column->setFixedWidth(kBarWidth);
    m_fileName->setParent(column);
    m_status->setParent(column);
    m_size->setParent(column);
    m_progress->setParent(column);
    m_retry->setParent(column);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->addWidget(m_status);
    statusRow->addWidget(m_retry);
    // The stretch takes the spare width, keeping status and retry at the left and the size at the
    // right edge.
    statusRow->addStretch();
    statusRow->addWidget(m_size);
    auto *inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(m_fileName);
    inner->addWidget(m_progress);
    inner->addLayout(statusRow);
    auto *centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch();
    centred->addWidget(column);
    centred->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(centred);
    layout->addStretch();
}

void DownloadStatusView::setFileName(const QString &name)
{
    // Applies the style first, so the name is measured in the font it will be drawn with. A name
    // wider than the bar loses its middle, which keeps the file extension readable, and the
    // tooltip holds it in full.
    m_fileName->ensurePolished();
    m_fileName->setText(m_fileName->fontMetrics().elidedText(name, Qt::ElideMiddle, kBarWidth));
    m_fileName->setToolTip(name);
}

QString DownloadStatusView::sizeText(qint64 bytes)
{
    // The byte count stays exact below 1024; 1536 gives "1.5KB". MB is the largest unit, so 5 GB
    // reads "5120MB".
    if (bytes < 1024)
        return QString::number(bytes) + text("IDS_BYTE");
    if (bytes < 1024 * 1024)
        return threeDigits(double(bytes) / 1024) + QStringLiteral("KB");
    return threeDigits(double(bytes) / 1024 / 1024) + QStringLiteral("MB");
}

QString DownloadStatusView::updateDownloadingText() const
{
    return text("IDS_DOWNLOADING") + QStringLiteral(": ") + QString::number(m_progress->value()) + QLatin1Char('%');
}

void DownloadStatusView::setProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // A total of 0 would divide by zero and shows 0 instead. Multiplying first keeps the integer
    // division useful: 512 of 2048 gives 25, where dividing first would give 0. The bar is set
    // before the text, which reads its value.
    m_progress->setValue(bytesTotal == 0 ? 0 : int(bytesSent * 100 / bytesTotal));
    m_status->setText(updateDownloadingText());
    // The size label is rewritten only when a new non-zero total arrives, not on each progress
    // call.
    if (bytesTotal == m_total || bytesTotal == 0)
        return;
    m_total = bytesTotal;
    m_size->setText(text("IDS_SIZE") + QStringLiteral(": ") + sizeText(bytesTotal));
}

void DownloadStatusView::setState(int state)
{
    // Returning to 0 leaves the bar alone, so the text repeats its last percentage until
    // setProgress is called.
    if (state == 0)
        m_status->setText(updateDownloadingText());
    else if (state == 1)
        m_status->setText(text("IDS_DOWNLOAD_SUCCEED"));
    else
        m_status->setText(text("IDS_DOWNLOAD_FAILED"));
    m_retry->setVisible(state != 0 && state != 1);
}

void DownloadStatusView::OnClickRetry()
{
    emit signal_retryClicked();
}

} // namespace OV
