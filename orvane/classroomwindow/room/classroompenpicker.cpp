/*
 * Lists the found pens in a pop-up and reports which row was clicked or that a new search is
 * wanted. setDevices rebuilds the whole list and swaps it with the searching label when there are
 * no pens. The picker keeps no copy of the devices, so a reported index refers to the vector last
 * given to setDevices.
 */
#include "orvane/classroomwindow/room/classroompenpicker.h"

#include "orvane/classroomwindow/room/roomstrings.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

namespace {

constexpr int kRowHeight = 32;
constexpr int kVisibleRows = 4;

} // namespace

ClassroomPenPicker::ClassroomPenPicker(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ClassroomPenPicker"));
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // The style sheet draws the rounded, half-transparent panel.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(220);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ClassroomPenPicker_list"));
    // Rows still report clicks; they just do not stay highlighted.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_empty = new QLabel(roomText("IDS_BLE_PEN_SEARCHING"), this);
    m_empty->setObjectName(QStringLiteral("ClassroomPenPicker_empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFixedHeight(kRowHeight * 2);
    m_search = new QPushButton(roomText("IDS_BLE_PEN_RE_SEARCH"), this);
    m_search->setObjectName(QStringLiteral("ClassroomPenPicker_search"));
    m_search->setCursor(Qt::PointingHandCursor);
    m_search->setFocusPolicy(Qt::NoFocus);
    m_search->setFixedHeight(28);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addWidget(m_list);
    column->addWidget(m_empty);
    column->addWidget(m_search);

    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit penSelected(m_list->row(item)); });
    connect(m_search, &QPushButton::clicked, this, &ClassroomPenPicker::searchClicked);
    // Starts in the searching state. This has to follow the creation of the list and label, which
    // setDevices uses unchecked.
    setDevices({}, -1);
}

ClassroomPenPicker::~ClassroomPenPicker() = default;

void ClassroomPenPicker::setDevices(const QVector<PenDevice> &devices, int selected)
{
    m_list->clear();
    for (int i = 0; i < devices.size(); ++i) {
        // The selected pen counts as connected only while its state is 1; a selected index of -1
        // marks none.
        const bool connected = i == selected && devices.at(i).state == 1;
        auto *item = new QListWidgetItem(
            devices.at(i).name + QStringLiteral("    ")
                + roomText(connected ? "IDS_CONNECTED" : "IDS_NOT_CONNECTED"),
            m_list);
        item->setSizeHint(QSize(0, kRowHeight));
        item->setData(Qt::UserRole, connected);
    }
    // Up to four rows show at once; more scroll.
    m_list->setFixedHeight(qBound(1, int(devices.size()), kVisibleRows) * kRowHeight + 2);
    m_list->setVisible(!devices.isEmpty());
    m_empty->setVisible(devices.isEmpty());
    // The pop-up is in no outer layout, so it has to fit itself to the new content.
    adjustSize();
}

} // namespace OV
