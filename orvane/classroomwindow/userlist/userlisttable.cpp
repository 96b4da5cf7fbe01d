#include "orvane/classroomwindow/userlist/userlisttable.h"

#include "orvane/classroomwindow/userlist/userlistitemmodel.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

namespace OV {

namespace {

// The icon pair of a switch column: bit set, bit clear (without ".png").
struct ColumnIcons
{
    uint bit;
    const char *on;
    const char *off;
};

const ColumnIcons *iconsOf(int column)
{
    static const ColumnIcons icons[] = {
        {RoomWire::kStateStage, ":/Image/UserList/stage_on", ":/Image/UserList/stage_off"},
        {RoomWire::kStateBoard, ":/Image/UserList/authorized", ":/Image/UserList/unauthorized"},
        {RoomWire::kStateMic, ":/Image/UserList/mic_open", ":/Image/UserList/mic_close"},
        {RoomWire::kStateChat, ":/Image/UserList/allow_speak", ":/Image/UserList/prohibit_speak"},
        {0, ":/Image/UserList/kickout", ":/Image/UserList/kickout"},
    };
    return column >= 1 && column <= 5 ? &icons[column - 1] : nullptr;
}

bool isController(const RoomWire::UserInfo &user)
{
    return user.identity == RoomWire::kIdentityTeacher || user.identity == RoomWire::kIdentityAssistant;
}

QPixmap icon20(const QString &file)
{
    const QString key = file + QStringLiteral("_20x20");
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(file).scaled(UserListItemDelegate::kIconSide, UserListItemDelegate::kIconSide,
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

} // namespace

UserListItemDelegate::UserListItemDelegate(QObject *parent)
    : QItemDelegate(parent)
{
}

UserListItemDelegate::~UserListItemDelegate() = default;

QRect UserListItemDelegate::badgeRect(const QRect &cell)
{
    const QRect text = cell.adjusted(kNameIndent, 0, -kBadgeWidth, 0);
    return QRect(text.right() + 5, cell.top() + (cell.height() - kBadgeHeight) / 2, kBadgeWidth,
                 kBadgeHeight);
}

QString UserListItemDelegate::iconFile(const QModelIndex &index, bool hovered) const
{
    const ColumnIcons *icons = iconsOf(index.column());
    if (!icons || !m_model)
        return QString();
    const RoomWire::UserInfo user = m_model->userAt(index.row());
    const bool onStage = user.state & RoomWire::kStateStage;
    switch (index.column()) {
    case UserListItemModel::AuthColumn:
    case UserListItemModel::MicColumn:
        if (!onStage)
            return QString();
        break;
    case UserListItemModel::ChatColumn:
    case UserListItemModel::MoveOutColumn:
        if (isController(user))
            return QString();
        break;
    default: break;
    }
    const bool set = icons->bit == 0 || (user.state & icons->bit);
    return QLatin1String(set ? icons->on : icons->off) + QLatin1String(hovered ? "_hover.png" : ".png");
}

void UserListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    if (!m_model || !index.isValid()) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect cell = option.rect;
    if (index.column() == UserListItemModel::NameColumn) {
        const RoomWire::UserInfo user = m_model->userAt(index.row());
        QStyleOptionViewItem name(option);
        name.displayAlignment = Qt::AlignCenter;
        name.palette.setColor(QPalette::Text, QColor::fromRgba(UserListItemModel::kTextColor));
        name.palette.setColor(QPalette::HighlightedText, QColor::fromRgba(UserListItemModel::kTextColor));
        QRect text = cell.adjusted(kNameIndent, 0, 0, 0);
        if (isController(user)) {
            text.setRight(text.right() - kBadgeWidth);
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(badgeRect(cell), QPixmap(user.identity == RoomWire::kIdentityTeacher
                                                             ? QStringLiteral(":/Image/ChatView/TeacherIcon.png")
                                                             : QStringLiteral(":/Image/ChatView/AssistantIcon.png")));
            painter->restore();
        }
        // Plain text, elided to the cell: a name is never markup.
        drawDisplay(painter, name, text, QString::fromStdString(user.name));
        return;
    }
    if (!iconsOf(index.column())) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    const QString file = iconFile(index, index == QModelIndex(m_hover));
    painter->save();
    if (file.isEmpty()) {
        painter->setPen(QPen(QColor::fromRgba(kDashColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const QPoint from(cell.x() + (cell.width() - kDashLength) / 2, cell.y() + (cell.height() - 2) / 2);
        painter->drawLine(from, from + QPoint(kDashLength, 0));
    } else {
        painter->drawPixmap(cell.x() + (cell.width() - kIconSide) / 2,
                            cell.y() + (cell.height() - kIconSide) / 2, icon20(file));
    }
    painter->restore();
}

bool UserListItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseMove && m_model && m_model->isCellActionable(index)
        && index != QModelIndex(m_hover)) {
        const QModelIndex old = m_hover;
        m_hover = index;
        emit mouseLeaveIndex(index, old);
    }
    return QItemDelegate::editorEvent(event, model, option, index);
}

// --- table ---------------------------------------------------------------------------------

UserListTable::UserListTable(QWidget *parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("UserListViewTable"));
    m_delegate = new UserListItemDelegate(this);
    setItemDelegate(m_delegate);
    horizontalHeader()->setObjectName(QStringLiteral("UserListTableHeader"));
    horizontalHeader()->setDefaultAlignment(Qt::Alignment(UserListItemModel::kAlignment));
    horizontalHeader()->setFixedHeight(kHeaderHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QTableView::clicked, this, &UserListTable::OnItemClicked);
    connect(m_delegate, &UserListItemDelegate::mouseLeaveIndex, this, &UserListTable::onMouseLeaveIndex);
}

UserListTable::~UserListTable() = default;

void UserListTable::setItemModel(UserListItemModel *model)
{
    m_model = model;
    setModel(model);
    m_delegate->setModel(model);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(UserListItemModel::NameColumn, QHeaderView::Fixed);
    horizontalHeader()->resizeSection(UserListItemModel::NameColumn, kNameColumnWidth);
}

void UserListTable::setOperable(bool operable)
{
    m_operable = operable;
    setMouseTracking(operable);
}

void UserListTable::OnItemClicked(const QModelIndex &index)
{
    if (m_operable && m_model && m_model->isCellActionable(index))
        m_model->onCellClicked(index);
}

void UserListTable::onMouseLeaveIndex(const QModelIndex &index, const QModelIndex &old)
{
    if (index.isValid())
        update(index);
    if (old.isValid())
        update(old);
}

void UserListTable::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_operable)
        return;
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        viewport()->setCursor(m_model && m_model->isCellActionable(index) ? Qt::PointingHandCursor
                                                                          : Qt::ArrowCursor);
    } else {
        viewport()->setCursor(Qt::ArrowCursor);
        const QModelIndex old = m_delegate->hoverCell();
        m_delegate->clearHoverCell();
        if (old.isValid())
            update(old);
    }
    QTableView::mouseMoveEvent(event);
}

void UserListTable::leaveEvent(QEvent *event)
{
    const QModelIndex old = m_delegate->hoverCell();
    if (old.isValid()) {
        m_delegate->clearHoverCell();
        update(old);
    }
    QTableView::leaveEvent(event);
}

} // namespace OV
