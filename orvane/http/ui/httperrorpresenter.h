#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace OV {

// Presents a failed service result: the codes that mean the server no longer accepts the
// user's token make the registered main window log out (not while a classroom window is
// open); every other code becomes a 3000 ms toast on `widget`, or on the main window when
// `widget` is null.
void handleHttpError(int code, QWidget *widget, const QString &msg);

// True exactly for the log-out codes.
bool isNetworkErrorCode(int code);

// The main window registers itself when built (a null window changes nothing) and
// unregisters when it goes (another window changes nothing).
void setHttpErrorMainWindow(QWidget *window);
void clearHttpErrorMainWindow(QWidget *window);
QWidget *httpErrorMainWindow();

// Whether a classroom window is open. By default: a visible top-level widget that is an
// OV::ClassroomWindow. A null query restores the default.
void setClassroomWindowOpenQuery(std::function<bool()> query);
bool isClassroomWindowOpen();

} // namespace OV
