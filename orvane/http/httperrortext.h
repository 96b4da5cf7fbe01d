#pragma once

#include <QString>

namespace OV {

// The text to show for a service reply's "code" and "msg": codes up to 90 (or an empty
// msg) come from the string table, higher codes show the server's msg.
QString httpErrorText(int code, const QString &msg);
// The text to show for a room service code.
QString roomErrorText(int code);

} // namespace OV
