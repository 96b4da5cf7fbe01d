#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPointer>
#include <QString>

class QLabel;

namespace OV {

// A drop shadow for a label that shows plain text on a clear background. It looks as
// QGraphicsDropShadowEffect does, but draws the text itself instead of painting the whole label
// into a picture, and keeps the text and its blurred shadow until the text, the font, the size,
// the colour or the shadow change: a label repainted under a moving or fading tile costs two
// picture draws. A label with rich text, a picture, a frame, an indent or a filled background,
// or one drawn through a rotating or scaling painter, gets the base effect's drawing. Style
// sheets must not give such a label a background or a border.
class LabelShadowEffect final : public QGraphicsDropShadowEffect
{
    Q_OBJECT

public:
    // Installs itself on label, which owns it.
    explicit LabelShadowEffect(QLabel *label);
    ~LabelShadowEffect() override;

    // Shadows made from the text since the effect was installed, for tests of the reuse.
    int shadowsMade() const { return m_shadowsMade; }

protected:
    void draw(QPainter *painter) override;

private:
    struct Key
    {
        QString text;
        QFont font;
        QSize size;
        QRect rect;
        int flags = 0;
        QRgb textColor = 0;
        qreal devicePixelRatio = 1;
        QPointF offset;
        qreal blurRadius = 0;
        QRgb shadowColor = 0;
        bool operator==(const Key &other) const;
    };

    bool castsFromText() const;
    Key currentKey(qreal devicePixelRatio) const;
    void makeShadow(const Key &key);

    QPointer<QLabel> m_label;
    Key m_key;
    // The label's text and its blurred, coloured shadow over the effect's bounding rect, whose
    // top left is m_origin in the label's coordinates.
    QImage m_text;
    QImage m_shadow;
    QPoint m_origin;
    int m_shadowsMade = 0;

    Q_DISABLE_COPY(LabelShadowEffect)
};

} // namespace OV
