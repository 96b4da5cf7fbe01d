/*
 * Turns a service result code into what the user sees: a forced logout or a toast.
 * handleHttpError() chooses between them from the code, the registered main window and whether a
 * classroom window is open. The window and the replaceable classroom query are shared state for
 * the whole program, kept in function-local statics.
 */
#include "orvane/http/ui/httperrorpresenter.h"

#include "base/widgets/toastwidget.h"
#include "orvane/http/httperrortext.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace OV {
namespace {

constexpr int kToastMs = 3000;

// The main window lives on the GUI thread and so does every reader; QPointer keeps a window
// that was destroyed without unregistering from being used.
QPointer<QWidget> &registeredMainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

std::function<bool()> &classroomOpenQuery()
{
    static std::function<bool()> query;
    return query;
}

bool anyClassroomWindowShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        // Compares class names through Qt's meta-object, so the classroom class need not be
        // included here; derived classes match too.
        if (window->inherits("OV::ClassroomWindow") && window->isVisible())
            return true;
    }
    return false;
}

} // namespace

// Despite the name, these are the service codes that end the session, not failures of the
// connection.
bool isNetworkErrorCode(int code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 7:
    case 56:
        return true;
    default:
        return false;
    }
}

void setHttpErrorMainWindow(QWidget *window)
{
    if (window)
        registeredMainWindow() = window;
}

void clearHttpErrorMainWindow(QWidget *window)
{
    // When a new main window registers before the old one is destroyed, the old one's late call
    // must not remove the new entry.
    if (window && registeredMainWindow() == window)
        registeredMainWindow() = nullptr;
}

QWidget *httpErrorMainWindow()
{
    return registeredMainWindow();
}

void setClassroomWindowOpenQuery(std::function<bool()> query)
{
    classroomOpenQuery() = std::move(query);
}

bool isClassroomWindowOpen()
{
    const std::function<bool()> &query = classroomOpenQuery();
    return query ? query() : anyClassroomWindowShown();
}

void handleHttpError(int code, QWidget *widget, const QString &msg)
{
    QWidget *mainWindow = registeredMainWindow();
    QWidget *target = widget ? widget : mainWindow;
    if (!target)
        return;
    // Code 7 with no classroom open logs out; the same code during a class falls through to the
    // toast, so the class goes on.
    if (isNetworkErrorCode(code) && !isClassroomWindowOpen()) {
        QWidget *logoutWindow = mainWindow ? mainWindow : target->window();
        // Before any main window exists (the login window) these codes show nothing.
        if (!logoutWindow || !logoutWindow->inherits("OV::MainWindow"))
            return;
        // A direct call by name: doLogout has run by the time this returns, and it must stay a
        // slot or invokable method taking one QString. The caller's msg is not passed on.
        QMetaObject::invokeMethod(logoutWindow, "doLogout", Qt::DirectConnection,
                                  Q_ARG(QString, httpErrorText(code, QString())));
        return;
    }
    ToastWidget::showToast(target, msg.isEmpty() ? httpErrorText(code, QString()) : msg, kToastMs);
}

} // namespace OV
