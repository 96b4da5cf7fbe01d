#pragma once

#include <QString>

#include <functional>

namespace OV {

class ZoneFrameWrapper;
struct AvailableGiftInfo;

// What a score object reads of the class around it. The creator fills what it knows; every
// member left unset falls back to the program's own source (the room wrapper's instance, the
// open classroom's course, the server configuration, the logged-in user).
struct ScoreEnvironment
{
    ZoneFrameWrapper *room = nullptr;
    std::function<QString()> courseId;
    std::function<int()> serverEnv;
    std::function<unsigned int()> localUid;
    std::function<QString()> localNickName;
    // The score service's base: gift pictures are fetched from its host only.
    std::function<QString()> scoreApiUrl;
    // Tells the main window that the student's new target gift is set.
    std::function<void(const AvailableGiftInfo &)> chooseGiftDidFinish;

    ZoneFrameWrapper *roomOrDefault() const;
    QString courseIdOrDefault() const;
    int serverEnvOrDefault() const;
    unsigned int localUidOrDefault() const;
    QString localNickNameOrDefault() const;
    QString scoreApiUrlOrDefault() const;
};

} // namespace OV
