#pragma once

#include <QLabel>

namespace OV {

// A small rounded badge. A count below 0 draws a plain dot (the "something missing here"
// mark of question tabs); otherwise the count is shown, capped at `maxCount` with a "+".
class RoundCornerMark : public QLabel
{
    Q_OBJECT

public:
    RoundCornerMark(int count, int maxCount, QWidget *parent = nullptr);
    ~RoundCornerMark() override;

    int count() const { return m_count; }
    void setCount(int count);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = -1;
    int m_maxCount = -1;

    Q_DISABLE_COPY(RoundCornerMark)
};

} // namespace OV
