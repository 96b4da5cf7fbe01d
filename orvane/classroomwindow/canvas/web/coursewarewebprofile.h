#pragma once

#include <QString>
#include <QUrl>

class QWebEngineProfile;

namespace OV {

// Courseware pages run in one off-the-record web profile per run: nothing they store reaches
// the disk. Unpacked packages are served by a scheme of ours, each package under a host of
// its own and rooted at its folder, so a page reads neither file:// URLs nor other packages.
// The profile injects qwebchannel.js, so packages need no copy of it.
namespace CoursewareWeb {

// "ovcw"; registered before the application object exists (the engine reads it at start).
extern const char kPackageScheme[];
void registerPackageScheme();

// The profile of every courseware page, made on first use; GUI thread only.
QWebEngineProfile *profile();

// The URL of `file` (relative, "/" separated) inside the package unpacked at `folder`; the
// folder is served from then on. Empty for a folder that does not exist.
QUrl packageUrl(const QString &folder, const QString &file = QStringLiteral("index.html"));

// The local file a package URL names, or empty when it names nothing inside its package
// (unknown host, "..", a link leading out of the folder, no such file).
QString resolvePackagePath(const QUrl &url);

} // namespace CoursewareWeb
} // namespace OV
