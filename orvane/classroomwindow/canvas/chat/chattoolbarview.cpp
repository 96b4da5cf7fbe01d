/*
 * Builds the tool bar's buttons and turns their clicks into signals. Tool buttons come from the
 * table kTools and report the id stored there. The prohibit button shows m_prohibited, which
 * setProhibitChecked sets; a click on it only asks for a change. That state may arrive before the
 * button exists, so setController applies it on creation.
 */
#include "orvane/classroomwindow/canvas/chat/chattoolbarview.h"

#include "base/locale.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>

namespace OV {

namespace {

struct ToolEntry
{
    int id;
    const char *objectName;
    const char *tooltipKey;
};

const ToolEntry kTools[] = {
    {ChatToolbarView::EmotionTool, "ChatEmotionButton", "IDS_EMOJI"},
};

constexpr int kButtonSide = 26;

QPushButton *makeButton(QWidget *parent, const QString &objectName)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(kButtonSide, kButtonSide);
    button->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it is, so typing can go on.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

ChatToolbarView::ChatToolbarView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatToolbarView"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(270, 40);
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(10);
    m_layout->setContentsMargins(13, 7, 13, 7);
    for (const ToolEntry &tool : kTools) {
        QPushButton *button = makeButton(this, QLatin1String(tool.objectName));
        button->setToolTip(Locale::instance().GetStringFromID(QLatin1String(tool.tooltipKey)));
        const int id = tool.id;
        connect(button, &QPushButton::clicked, this, [this, id] { emit toolButtonClicked(id); });
        m_layout->addWidget(button);
        m_buttons.insert(id, button);
    }
    m_layout->addStretch();
}

ChatToolbarView::~ChatToolbarView() = default;

void ChatToolbarView::setController(bool controller)
{
    if (!controller || m_prohibit)
        return;
    m_prohibit = makeButton(this, QStringLiteral("ChatProhibitButton"));
    m_prohibit->setCheckable(true);
    connect(m_prohibit, &QPushButton::clicked, this, &ChatToolbarView::onProhibitClicked);
    // Added behind the constructor's stretch, which pushes it to the right end.
    m_layout->addWidget(m_prohibit);
    setProhibitChecked(m_prohibited);
}

void ChatToolbarView::onProhibitClicked()
{
    // A checkable button has already flipped when clicked arrives: with m_prohibited false, wanted
    // is true and the button goes back to unchecked. setChecked does not emit clicked, so this
    // cannot loop.
    const bool wanted = m_prohibit->isChecked();
    // The button shows what the room reports, not the press: a refused request changes nothing.
    m_prohibit->setChecked(m_prohibited);
    emit prohibitButtonClicked(wanted);
}

void ChatToolbarView::setProhibitChecked(bool prohibit)
{
    m_prohibited = prohibit;
    if (!m_prohibit)
        return;
    m_prohibit->setChecked(prohibit);
    m_prohibit->setToolTip(Locale::instance().GetStringFromID(
        prohibit ? QStringLiteral("IDS_GLOBAL_PROHIBIT_OFF") : QStringLiteral("IDS_GLOBAL_PROHIBIT_ON")));
}

void ChatToolbarView::setLocked(bool locked)
{
    // The prohibit button is not in m_buttons, so locking leaves it enabled.
    for (QPushButton *button : qAsConst(m_buttons))
        button->setEnabled(!locked);
}

void ChatToolbarView::clearToolButtonHover()
{
    if (QPushButton *button = m_buttons.value(EmotionTool)) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
    }
}

} // namespace OV
