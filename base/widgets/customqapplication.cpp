#include "base/widgets/customqapplication.h"

#include "base/locale.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

namespace OV {

namespace {

CustomQApplication::QmlRegistration g_qmlRegistration = nullptr;

// Parts of the English texts that Qt gives the standard actions (no translator is installed
// for Qt's own texts), in menu order, with the string-table key each entry shows.
struct MenuEntry
{
    const char *englishPart;
    const char *textKey;
};
constexpr MenuEntry kMenuEntries[] = {
    {"Cu&t", "IDS_CUT"},
    {"Copy", "IDS_COPY"},
    {"Paste", "IDS_PASTE"},
    {"Select All", "IDS_SELECT_ALL"},
};
constexpr int kMenuEntryCount = int(sizeof(kMenuEntries) / sizeof(kMenuEntries[0]));

int entryIndex(const QAction *action)
{
    if (action->isSeparator())
        return -1;
    const QString text = action->text();
    for (int i = 0; i < kMenuEntryCount; ++i) {
        if (text.contains(QLatin1String(kMenuEntries[i].englishPart), Qt::CaseSensitive))
            return i;
    }
    return -1;
}

bool offersMenu(const QWidget *widget)
{
    return widget->isEnabled() && widget->contextMenuPolicy() != Qt::NoContextMenu;
}

// The line edit whose menu a context-menu event asks for, or null. A spin box switches the
// menu off on its inner edit and shows its own, so the spin box's policy decides there.
QLineEdit *menuEdit(QObject *receiver)
{
    if (auto *edit = qobject_cast<QLineEdit *>(receiver)) {
        if (offersMenu(edit))
            return edit;
        auto *spin = qobject_cast<QAbstractSpinBox *>(edit->parentWidget());
        return spin && edit->isEnabled() && offersMenu(spin) ? edit : nullptr;
    }
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(receiver)) {
        if (!offersMenu(spin))
            return nullptr;
        auto *edit = spin->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
        return edit && edit->isEnabled() ? edit : nullptr;
    }
    return nullptr;
}

} // namespace

void CustomQApplication::setQmlRegistration(QmlRegistration registration)
{
    g_qmlRegistration = registration;
}

CustomQApplication::CustomQApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    if (g_qmlRegistration)
        g_qmlRegistration();
    setStyle(new CustomProxyStyle);
    setEffectEnabled(Qt::UI_FadeTooltip, false);
    setEffectEnabled(Qt::UI_AnimateTooltip, false);
}

CustomQApplication::~CustomQApplication() = default;

bool CustomQApplication::notify(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto *menuEvent = dynamic_cast<QContextMenuEvent *>(event);
        QLineEdit *edit = menuEvent ? menuEdit(receiver) : nullptr;
        if (edit) {
            showLineEditMenu(edit, menuEvent);
            return true;
        }
        break;
    }
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        return true;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}

void CustomQApplication::showLineEditMenu(QLineEdit *edit, QContextMenuEvent *event)
{
    QPointer<QMenu> menu = edit->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("CustomLineEdit_menu"));
    menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);

    // Keep cut, copy, paste and select all, each named by what it is. Qt leaves cut and paste
    // out of a read-only edit's menu; they stand there disabled so the menu keeps its shape.
    QAction *entries[kMenuEntryCount] = {};
    const QList<QAction *> all = menu->actions();
    for (QAction *action : all) {
        const int index = entryIndex(action);
        menu->removeAction(action);
        if (index >= 0 && !entries[index])
            entries[index] = action;
    }
    const Locale &locale = Locale::instance();
    for (int i = 0; i < kMenuEntryCount; ++i) {
        QAction *action = entries[i];
        if (!action) {
            action = new QAction(menu);
            action->setEnabled(false);
        }
        action->setText(locale.GetStringFromID(QString::fromLatin1(kMenuEntries[i].textKey)));
        menu->addAction(action);
    }

    menu->exec(event->globalPos());
    // The edit may have gone while the menu ran, taking its menu along.
    delete menu.data();
}

CustomProxyStyle::CustomProxyStyle()
    : QProxyStyle(static_cast<QStyle *>(nullptr))
{
}

void CustomProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                     QPainter *painter, const QWidget *widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int CustomProxyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay || hint == SH_ToolTip_FallAsleepDelay)
        return kToolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace OV
