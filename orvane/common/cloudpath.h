#pragma once

#include <QString>

namespace OV {

// The last component of a cloud-disk path: the text after its last "/" (or "\"), trailing "/"
// left out ("/a/b.pdf" and "/a/b.pdf/" give "b.pdf", "/" gives "").
QString cloudFileName(const QString &path);

} // namespace OV
