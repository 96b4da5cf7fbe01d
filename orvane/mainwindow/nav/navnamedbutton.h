#pragma once

#include <QPushButton>

namespace OV {

// A button of the navigation bar: the four page buttons (types 0 to 3, the content page each
// shows) and the options button (4). Its pictures come from the style sheet by object name.
class NavNamedButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY(NavNamedButton)

public:
    enum Type { Schedule = 0, History = 1, Cloud = 2, Device = 3, Menu = 4 };

    explicit NavNamedButton(int type, QWidget *parent = nullptr);

    int type() const { return m_type; }

signals:
    void clicked(OV::NavNamedButton *self);

private:
    const int m_type;
};

} // namespace OV

Q_DECLARE_METATYPE(OV::NavNamedButton *)
