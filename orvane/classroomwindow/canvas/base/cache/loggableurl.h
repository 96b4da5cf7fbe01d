#pragma once

#include <QString>

namespace OV {

// A URL as it may be written to the log: the value of every "token" item of its query is left
// out (the item stays, empty) and so is any user name or password. Web pages get the login
// token in their query, and courseware URLs travel in the meta command.
QString loggableUrl(const QString &url);

} // namespace OV
