#pragma once

#include <QPushButton>

namespace OV {

// An image button of the main toolbar; its object name selects its pictures in the
// application style sheet.
class MainToolbarButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit MainToolbarButton(QWidget *parent = nullptr);

    // A faded button is drawn at half opacity and lets the mouse through to what lies below.
    void setFaded(bool faded);
    bool isFaded() const;

private:
    Q_DISABLE_COPY(MainToolbarButton)
};

} // namespace OV
