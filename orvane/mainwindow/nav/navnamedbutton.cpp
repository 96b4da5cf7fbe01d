/*
 * Sets up a navigation button from a table row chosen by its type, and turns the plain clicked
 * signal into one that carries the button itself, so one slot can serve several buttons.
 */
#include "orvane/mainwindow/nav/navnamedbutton.h"

#include "base/locale.h"

#include <iterator>

namespace OV {

namespace {

struct ButtonLook
{
    const char *objectName;
    const char *tooltip;
    int side;
};

// Indexed by NavNamedButton::Type, so the rows must stay in the order of that enum.
constexpr ButtonLook kLooks[] = {
    {"NavWidget_schedule", "IDS_MY_COURSE", 40},
    {"NavWidget_history", "IDS_HISTORY_CLASS", 40},
    {"NavWidget_cloud", "IDS_MY_CLOUD_DISK", 40},
    {"NavWidget_dev", "IDS_DEVICE_DETECT", 40},
    {"NavWidget_menu", "IDS_OPTION", 30},
};

// Runs at static initialization, so the pointer type is known to Qt by name before a button
// exists.
const int kRegistered = qRegisterMetaType<OV::NavNamedButton *>();

} // namespace

NavNamedButton::NavNamedButton(int type, QWidget *parent)
    : QPushButton(parent)
    , m_type(type)
{
    Q_UNUSED(kRegistered);
    // A type outside the table gets no object name, tooltip or fixed size, but still works as a
    // button.
    if (type >= 0 && type < int(std::size(kLooks))) {
        const ButtonLook &look = kLooks[type];
        setObjectName(QString::fromLatin1(look.objectName));
        setToolTip(Locale::instance().GetStringFromID(QString::fromLatin1(look.tooltip)));
        setFixedSize(look.side, look.side);
    }
    setFocusPolicy(Qt::ClickFocus);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { emit clicked(this); });
}

} // namespace OV
