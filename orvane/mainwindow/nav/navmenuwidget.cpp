/*
 * Implements the options menu and the two small on/off pop-ups that open beside its first two
 * entries. The pop-ups are made on first use, and an event filter on entries and pop-ups shows
 * them on a press and hides them when the pointer leaves. A choice in a pop-up becomes one of the
 * menu's own signals, after which the menu closes. The stored settings are only read here, to
 * place the check mark; writing them is left to whoever receives the signals.
 */
#include "orvane/mainwindow/nav/navmenuwidget.h"

#include "orvane/mainwindow/mainwindowtext.h"
#include "orvane/common/globalconfig.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

namespace {

// Qt::Popup makes Qt close the window on a click outside it.
constexpr Qt::WindowFlags kPopupFlags = Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;

constexpr int kEntryWidth = 96;
constexpr int kEntryHeight = 30;
// Must equal the number of entries the constructor adds, since the menu's fixed height is computed
// from it.
constexpr int kEntryCount = 5;
constexpr int kInternalWidth = 106;
// 30 * 5 + 24 = 174. The spare 24 pixels go to the two stretches around the entries, 12 above and
// 12 below.
constexpr int kInternalHeight = kEntryHeight * kEntryCount + 24;

} // namespace

ChangeModeWidget::ChangeModeWidget(int mode, QWidget *parent)
    : QFrame(parent, kPopupFlags)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("ChangeModeWidget"));
    setFixedSize(80, 60);
    m_onBtn = new QPushButton(mainWindowText("IDS_OPEN"), this);
    m_offBtn = new QPushButton(mainWindowText("IDS_CLOSE_V2"), this);
    for (QPushButton *button : {m_onBtn, m_offBtn}) {
        button->setObjectName(QStringLiteral("ChangeModeWidget_btn"));
        button->setFixedSize(70, 20);
        button->setCursor(Qt::PointingHandCursor);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    layout->addWidget(m_onBtn);
    layout->addWidget(m_offBtn);
    m_checkMark = new QLabel(this);
    m_checkMark->setObjectName(QStringLiteral("ChangeModeWidget_icon"));
    m_checkMark->setFixedSize(12, 10);
    // The mark lies over the buttons and lets the clicks through to them.
    m_checkMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_onBtn, &QPushButton::clicked, this, &ChangeModeWidget::openBtnClicked);
    connect(m_offBtn, &QPushButton::clicked, this, &ChangeModeWidget::closeBtnClicked);
}

bool ChangeModeWidget::settingIsOn() const
{
    const GlobalConfig &config = GlobalConfig::instance();
    // A mode other than CompatibleMode reads the scaling setting; changeModeWidget lets only the
    // two known modes through.
    return m_mode == CompatibleMode ? config.GetAutoOpenGL() : config.GetHighDpiScaling();
}

void ChangeModeWidget::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The two places are 20 pixels apart, the height of one button: the upper for on, the lower
    // for off.
    m_checkMark->move(settingIsOn() ? QPoint(53, 14) : QPoint(53, 34));
    m_checkMark->raise();
}

NavMenuWidget::NavMenuWidget(QWidget *parent)
    : QFrame(parent, kPopupFlags)
{
    setObjectName(QStringLiteral("NavMenuWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_internal = new QFrame(this);
    m_internal->setObjectName(QStringLiteral("NavMenuWidget_internal"));
    m_internal->setFixedSize(kInternalWidth, kInternalHeight);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_internal, 0, Qt::AlignCenter);

    auto *entries = new QVBoxLayout(m_internal);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(0);
    entries->addStretch();
    m_scalingEntry = addEntry("IDS_SYSTEM_DPI_SCALING");
    m_compatibleEntry = addEntry("IDS_COMPATIBLE_MODE");
    m_clearCacheEntry = addEntry("IDS_CLEAR_CACHE");
    m_aboutEntry = addEntry("IDS_ABOUT_US");
    m_logoutEntry = addEntry("IDS_QUIT_ACCOUNT");
    for (QPushButton *entry : {m_scalingEntry, m_compatibleEntry, m_clearCacheEntry, m_aboutEntry, m_logoutEntry})
        entries->addWidget(entry, 0, Qt::AlignHCenter);
    entries->addStretch();
    // Only these two entries have a sub-menu, so only they are filtered. WA_Hover makes Qt send
    // them hover events too, and eventFilter takes HoverLeave as leaving.
    for (QPushButton *entry : {m_scalingEntry, m_compatibleEntry}) {
        entry->installEventFilter(this);
        entry->setAttribute(Qt::WA_Hover);
    }
    for (QPushButton *entry : {m_clearCacheEntry, m_aboutEntry, m_logoutEntry})
        entry->setCursor(Qt::PointingHandCursor);

    // The arrows beside the two entries that open a sub-menu.
    for (const int y : {22, 52}) {
        auto *arrow = new QLabel(m_internal);
        arrow->setObjectName(QStringLiteral("NavMenuWidget_expand"));
        arrow->setFixedSize(6, 11);
        arrow->move(93, y);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    hide();
}

NavMenuWidget::~NavMenuWidget()
{
    // The sub-menus have no parent, so they are deleted here; one that was never opened is null,
    // which delete accepts.
    delete m_compatibleMenu;
    delete m_scalingMenu;
}

// Only creates the entry; the caller puts it in the layout, so the order there decides the order
// on screen.
QPushButton *NavMenuWidget::addEntry(const char *textId)
{
    auto *entry = new QPushButton(mainWindowText(textId), m_internal);
    entry->setObjectName(QStringLiteral("NavMenuWidget_btn"));
    entry->setFixedSize(kEntryWidth, kEntryHeight);
    return entry;
}

// Never creates a sub-menu, so eventFilter can call it for each event without building pop-ups
// nobody opened.
ChangeModeWidget *NavMenuWidget::existingChangeModeWidget(int mode) const
{
    if (mode == ChangeModeWidget::CompatibleMode)
        return m_compatibleMenu;
    if (mode == ChangeModeWidget::SystemScaling)
        return m_scalingMenu;
    return nullptr;
}

ChangeModeWidget *NavMenuWidget::changeModeWidget(int mode)
{
    if (mode != ChangeModeWidget::CompatibleMode && mode != ChangeModeWidget::SystemScaling)
        return nullptr;
    // A reference to the member itself, so the assignment below fills the right member and the
    // next call finds it.
    ChangeModeWidget *&menu = mode == ChangeModeWidget::CompatibleMode ? m_compatibleMenu : m_scalingMenu;
    if (menu)
        return menu;
    menu = new ChangeModeWidget(mode, nullptr);
    menu->installEventFilter(this);
    menu->setAttribute(Qt::WA_Hover);
    // In these handlers the signal goes out before close(), so directly connected slots run while
    // the options menu is still open. close() acts on the options menu, not on the sub-menu.
    if (mode == ChangeModeWidget::CompatibleMode) {
        connect(menu, &ChangeModeWidget::openBtnClicked, this, [this] {
            emit autoGLOpened();
            close();
        });
        connect(menu, &ChangeModeWidget::closeBtnClicked, this, [this] {
            emit autoGLClosed();
            close();
        });
    } else {
        connect(menu, &ChangeModeWidget::openBtnClicked, this, [this] {
            emit highDPIOpened();
            close();
        });
        connect(menu, &ChangeModeWidget::closeBtnClicked, this, [this] {
            emit highDPIClosed();
            close();
        });
    }
    return menu;
}

void NavMenuWidget::showChangeModeWidget(int mode)
{
    ChangeModeWidget *menu = changeModeWidget(mode);
    if (!menu || menu->isVisible())
        return;
    // Placed from the menu's position each time, so it opens beside its entry wherever the
    // main window has gone.
    const int dy = mode == ChangeModeWidget::CompatibleMode ? 30 : 3;
    menu->move(pos() + QPoint(width(), dy));
    menu->show();
}

void NavMenuWidget::setClearCacheEnabled(bool enabled)
{
    m_clearCacheEntry->setEnabled(enabled);
}

bool NavMenuWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Leave and HoverLeave may both arrive for one exit; the second finds the sub-menu already
    // hidden and changes nothing.
    const QEvent::Type type = event->type();
    const bool leaving = type == QEvent::Leave || type == QEvent::HoverLeave;
    for (const int mode : {int(ChangeModeWidget::CompatibleMode), int(ChangeModeWidget::SystemScaling)}) {
        QPushButton *entry = mode == ChangeModeWidget::CompatibleMode ? m_compatibleEntry : m_scalingEntry;
        ChangeModeWidget *menu = existingChangeModeWidget(mode);
        // Entry events are watched but passed on, so the button still handles its own press and
        // release.
        if (watched == entry) {
            if (type == QEvent::MouseButtonPress)
                showChangeModeWidget(mode);
            else if (leaving && menu && menu->isVisible())
                menu->hide();
            return QFrame::eventFilter(watched, event);
        }
        if (menu && watched == menu) {
            // Unlike for the entries, the leave event is consumed here and the sub-menu does not
            // receive it.
            if (leaving) {
                menu->hide();
                return true;
            }
            return QFrame::eventFilter(watched, event);
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace OV
