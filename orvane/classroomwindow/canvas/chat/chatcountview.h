#pragma once

#include <QWidget>

namespace OV {

// The unread-message badge: a red disc with the count, 99 at the most; nothing at 0.
class ChatCountView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(ChatCountView)

public:
    static constexpr int kMaxShown = 99;

    explicit ChatCountView(QWidget *parent = nullptr);
    ~ChatCountView() override;

    int count() const { return m_count; }
    void increase();
    void reset();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
};

} // namespace OV
