#include "base/widgets/elidedtextlabel.h"

#include <QFontMetrics>

namespace OV {

ElidedTextLabel::ElidedTextLabel(QWidget *parent)
    : QLabel(parent)
{
    // Names come from the server: never read as rich text.
    setTextFormat(Qt::PlainText);
}

ElidedTextLabel::~ElidedTextLabel() = default;

void ElidedTextLabel::setFullText(const QString &text)
{
    m_fullText = text;
    QFont measured = font();
    measured.setPixelSize(14);
    const QFontMetrics metrics(measured);
    const int width = m_maxWidth > 0 ? m_maxWidth : kDefaultMaxWidth;
    setText(metrics.elidedText(text, Qt::ElideRight, width));
}

} // namespace OV
