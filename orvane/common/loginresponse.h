#pragma once

#include <QString>

class QJsonValue;

namespace OV {

// Parsed reply of the password, verification-code and re-login requests.
struct LoginResponse
{
    int code = -1;
    QString msg;
    int uid = 0;
    QString phoneno;
    QString token;
    QString photo_url;
    QString nick_name;
    int biz_role = 0;
    int biz_type = 0;
    int monitor = 0;

    // Fills the fields from one JSON object. A value that is not an object changes nothing;
    // a missing key keeps its field, a value of the wrong type is logged and dropped.
    // Returns whether `value` was an object.
    bool fromJson(const QJsonValue &value);
};

} // namespace OV
