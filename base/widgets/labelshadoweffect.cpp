#include "base/widgets/labelshadoweffect.h"

#include "base/widgets/qtblur.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

namespace OV {

namespace {

// Where and how the label itself lays out its plain text.
QRect textRect(const QLabel *label)
{
    const int margin = label->margin();
    return label->contentsRect().adjusted(margin, margin, -margin, -margin);
}

int textFlags(const QLabel *label)
{
    const Qt::LayoutDirection direction =
        label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    int flags = int(QStyle::visualAlignment(direction, label->alignment()));
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    flags |= direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft;
    return flags;
}

} // namespace

bool LabelShadowEffect::Key::operator==(const Key &other) const
{
    return text == other.text && font == other.font && size == other.size
        && rect == other.rect && flags == other.flags && textColor == other.textColor
        && devicePixelRatio == other.devicePixelRatio && offset == other.offset
        && blurRadius == other.blurRadius && shadowColor == other.shadowColor;
}

LabelShadowEffect::LabelShadowEffect(QLabel *label)
    : QGraphicsDropShadowEffect(label)
    , m_label(label)
{
    label->setGraphicsEffect(this);
}

LabelShadowEffect::~LabelShadowEffect() = default;

bool LabelShadowEffect::castsFromText() const
{
    const QLabel *label = m_label.data();
    if (!label)
        return false;
    const bool plain = label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
    // A selectable label draws through a text control; a frame, a fill, an indent or a picture
    // are drawn or placed in ways only the label knows, and so are tab stops.
    const Qt::TextInteractionFlags selectable =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    return plain && !label->text().contains(QLatin1Char('\t'))
        && !(label->textInteractionFlags() & selectable) && label->frameWidth() == 0
        && !label->autoFillBackground() && label->indent() <= 0
        && label->pixmap(Qt::ReturnByValue).isNull()
#if QT_CONFIG(movie)
        && !label->movie()
#endif
        ;
}

LabelShadowEffect::Key LabelShadowEffect::currentKey(qreal devicePixelRatio) const
{
    const QLabel *label = m_label.data();
    QStyleOption option;
    option.initFrom(label);
    Key key;
    key.text = label->text();
    key.font = label->font();
    key.size = label->size();
    key.rect = textRect(label);
    key.flags = textFlags(label);
    key.textColor = option.palette.color(label->foregroundRole()).rgba();
    key.devicePixelRatio = devicePixelRatio;
    key.offset = offset();
    key.blurRadius = blurRadius();
    key.shadowColor = color().rgba();
    return key;
}

void LabelShadowEffect::makeShadow(const Key &key)
{
    const QLabel *label = m_label.data();
    // The base effect paints the label into a clear picture padded to the effect's bounds,
    // casts the shadow from a copy moved by the offset and draws the picture over it. For a
    // label that shows only its text, the text drawn alone is that picture.
    const QRect bounds = boundingRectFor(QRectF(QPointF(0, 0), key.size)).toAlignedRect();
    const QSize pixels = (QSizeF(bounds.size()) * key.devicePixelRatio).toSize();
    auto clearImage = [&] {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(key.devicePixelRatio);
        image.fill(0);
        return image;
    };

    QImage text = clearImage();
    {
        QPainter p(&text);
        p.translate(-bounds.topLeft());
        // As the label paints: nothing of a glyph outside its own rect.
        p.setClipRect(QRect(QPoint(0, 0), key.size));
        p.setFont(key.font);
        QStyleOption option;
        option.initFrom(label);
        label->style()->drawItemText(&p, key.rect, key.flags, option.palette, label->isEnabled(),
                                     key.text, label->foregroundRole());
    }
    QImage cast = clearImage();
    {
        QPainter p(&cast);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(key.offset, text);
    }
    QImage shadow = clearImage();
    {
        QPainter p(&shadow);
        qt_blurImage(&p, cast, key.blurRadius, false, true);
    }
    {
        QPainter p(&shadow);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), QColor::fromRgba(key.shadowColor));
    }
    m_text = text;
    m_shadow = shadow;
    m_origin = bounds.topLeft();
    m_key = key;
    ++m_shadowsMade;
}

void LabelShadowEffect::draw(QPainter *painter)
{
    const bool noShadow = blurRadius() <= 0 && offset().isNull();
    if (noShadow || !castsFromText() || painter->worldTransform().type() > QTransform::TxTranslate) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }
    if (m_label->text().isEmpty()) {
        drawSource(painter);
        return;
    }
    const Key key = currentKey(m_label->devicePixelRatioF());
    if (m_shadow.isNull() || !(key == m_key))
        makeShadow(key);
    painter->drawImage(QPointF(m_origin), m_shadow);
    painter->drawImage(QPointF(m_origin), m_text);
}

} // namespace OV
