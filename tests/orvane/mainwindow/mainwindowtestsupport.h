#pragma once

// What the main-window tests share beside the login tests' support: a password login of the
// seeded teacher against the sandbox that leaves the user's record in place.

#include "orvane/common/passwordprotection.h"
#include "orvane/http/loginhttphelper.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "tests/orvane/loginwindow/logintestsupport.h"

namespace OV {
namespace Test {

// Logs the teacher in, makes the user's record and remembers the account as a relogin reads it.
inline bool loginTeacher()
{
    LoginHttpHelper helper;
    QSignalSpy replies(&helper, &LoginHttpHelper::signal_loginResponse);
    helper.Login(LoginData(kTeacher, kTeacherPassword, false));
    if (!replies.wait(15000))
        return false;
    const auto response = replies.at(0).at(0).value<LoginResponse>();
    if (response.code != 0)
        return false;
    CurrentUserSession::destroy();
    CurrentUserSession::initFromLogin(response);
    GlobalWebSocketManager::instance()->setToken(response.token);
    GlobalConfig::instance().SetLoginInfo(kTeacher, protectRememberedPassword(kTeacher, kTeacherPassword), 1);
    return true;
}

} // namespace Test
} // namespace OV
