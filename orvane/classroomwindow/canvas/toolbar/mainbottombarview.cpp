/*
 * Builds a row of checkable buttons from a table and turns their clicks into one buttonClicked
 * signal that carries the id. The bar listens to that signal itself: a hand-up click starts the
 * lock timer, whose timeout frees the button, and a chat click clears the badge. Callers raise the
 * badge through increaseChatCount and can set a button's checked state without causing a
 * buttonClicked.
 */
#include "orvane/classroomwindow/canvas/toolbar/mainbottombarview.h"

#include "base/locale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVector>

namespace OV {

namespace {

constexpr int kHandUpId = 1;
constexpr int kChatId = 2;
constexpr int kUserListId = 3;
constexpr int kStudentIdentity = 6;

struct BottomButtonRow {
    int id;
    QString objectName;
    QString tooltip;
};

// Built once per process; the tooltips come from the string table the first time.
const QVector<BottomButtonRow> &buttonTable()
{
    // The row order is the order in which the buttons enter the layout.
    static const QVector<BottomButtonRow> table = [] {
        const Locale &strings = Locale::instance();
        return QVector<BottomButtonRow>{
            {kHandUpId, QStringLiteral("BottomHandUpButton"), strings.GetStringFromID(QStringLiteral("IDS_HANDUP"))},
            {kChatId, QStringLiteral("BottomChatRoomButton"), strings.GetStringFromID(QStringLiteral("IDS_CHAT"))},
            {kUserListId, QStringLiteral("BottomUserListButton"), strings.GetStringFromID(QStringLiteral("IDS_USER_LIST"))},
        };
    }();
    return table;
}

} // namespace

MainBottombarView::MainBottombarView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("MainBottombarView"));
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(13);
    layout->setContentsMargins(16, 4, 16, 4);

    for (const BottomButtonRow &row : buttonTable()) {
        auto *button = new QPushButton(this);
        button->setCheckable(true);
        button->setToolTip(row.tooltip);
        button->setObjectName(row.objectName);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedSize(44, 44);
        button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        button->setFocusPolicy(Qt::NoFocus);
        const int id = row.id;
        connect(button, &QPushButton::clicked, this, [this, id] { emit buttonClicked(id); });
        layout->addWidget(button);
        m_buttons.insert(id, button);
    }
    m_handUpButton = m_buttons.value(kHandUpId);
    m_chatButton = m_buttons.value(kChatId);
    m_userListButton = m_buttons.value(kUserListId);

    // A child of the chat button outside any layout, so increaseChatCount has to size and place it
    // by hand.
    m_chatCountLabel = new QLabel(m_chatButton);
    m_chatCountLabel->hide();
    m_chatCountLabel->setAlignment(Qt::AlignCenter);
    m_chatCountLabel->setObjectName(QStringLiteral("ChatCountLabel"));

    m_handUpLock.setSingleShot(true);
    m_handUpLock.setInterval(kHandUpLockMs);
    // Unchecks as well as enables, since onButtonClicked left the button checked for the length of
    // the lock.
    connect(&m_handUpLock, &QTimer::timeout, this, [this] {
        m_handUpButton->setChecked(false);
        m_handUpButton->setEnabled(true);
    });

    // Connected first, so it runs before any receiver the canvas connects.
    connect(this, &MainBottombarView::buttonClicked, this, &MainBottombarView::onButtonClicked);
}

MainBottombarView::~MainBottombarView() = default;

void MainBottombarView::increaseChatCount()
{
    ++m_chatCount;
    m_chatCountLabel->show();
    // One digit gets 20 px, more get 28. The size has to be set before the move, which puts the
    // badge flush with the right edge: x = 44 - 20 = 24 for a count up to 9.
    m_chatCountLabel->resize(m_chatCount <= 9 ? QSize(20, 20) : QSize(28, 20));
    m_chatCountLabel->move(m_chatButton->width() - m_chatCountLabel->width(), 0);
    m_chatCountLabel->setText(QString::number(m_chatCount));
}

void MainBottombarView::resetChatCount()
{
    m_chatCount = 0;
    m_chatCountLabel->hide();
    m_chatCountLabel->setText(QStringLiteral("0"));
}

QPoint MainBottombarView::buttonPosition(int id, QWidget *relativeTo) const
{
    QPushButton *button = m_buttons.value(id);
    if (!button)
        return {};
    QWidget *target = relativeTo ? relativeTo : window();
    return target->mapFromGlobal(button->mapToGlobal(QPoint(0, 0)));
}

void MainBottombarView::setButtonChecked(int id, bool checked)
{
    // setChecked does not emit clicked, so this reports nothing and starts no hand-up lock.
    if (QPushButton *button = m_buttons.value(id))
        button->setChecked(checked);
}

void MainBottombarView::updateForIdentity(int identity)
{
    // A lock in progress runs on while the button is hidden.
    m_handUpButton->setVisible(identity == kStudentIdentity);
}

void MainBottombarView::onButtonClicked(int id)
{
    if (id == kHandUpId) {
        // The signal can also be emitted without a click, where the disabled button holds nothing
        // back; a running lock is then not prolonged.
        if (m_handUpLock.isActive())
            return;
        m_handUpLock.start();
        // The click has already toggled the button, so one that was checked before is now
        // unchecked; the lock shows it checked either way.
        m_handUpButton->setChecked(true);
        m_handUpButton->setEnabled(false);
    } else if (id == kChatId) {
        resetChatCount();
    }
}

} // namespace OV
