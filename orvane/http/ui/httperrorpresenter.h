#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace OV {

// Presents a server's refusal: `code` is the result code of a reply that came through, never
// a transport code. The codes by which the server says it no longer accepts the user's token
// make the registered main window log out (not while a classroom window is open); every other
// code becomes a 3000 ms toast on `widget`, or on the main window when `widget` is null.
void handleHttpError(int code, QWidget *widget, const QString &msg);

// True exactly for libcurl's connection failures (2, 3, 4, 7 and 56). A transport code only:
// the same numbers in a reply body are the server's and mean something else.
bool isNetworkErrorCode(int curlCode);

// True for the server's result codes that end the session: token invalid (3), token expired (4).
bool isLogoutServerCode(int code);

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
