#pragma once

#include <QFrame>

class QLabel;

namespace OV {

// The 36 px title strip of the kit's dialogs, with a centred title.
class CommonTitleBar : public QFrame
{
    Q_OBJECT

public:
    explicit CommonTitleBar(QWidget *parent = nullptr);
    ~CommonTitleBar() override;

    void setTitle(const QString &title);
    QString title() const;
    void setTitleObjectName(const QString &name);
    QLabel *titleLabel() const { return m_label; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_label = nullptr;

    Q_DISABLE_COPY(CommonTitleBar)
};

} // namespace OV
