#pragma once

#include <QLabel>
#include <QString>

namespace OV {

// A label that keeps a full text and shows it cut with an ellipsis at a maximum width,
// measured with the label's font at 14 px whatever its style sheet says. Texts are plain.
class ElidedTextLabel : public QLabel
{
    Q_OBJECT

public:
    static constexpr int kDefaultMaxWidth = 300;

    explicit ElidedTextLabel(QWidget *parent = nullptr);
    ~ElidedTextLabel() override;

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    // Used from the next setFullText; 0 or below means 300.
    void setMaxWidth(int width) { m_maxWidth = width; }
    int maxWidth() const { return m_maxWidth; }

private:
    QString m_fullText;
    int m_maxWidth = 0;

    Q_DISABLE_COPY(ElidedTextLabel)
};

} // namespace OV
