#pragma once

#include <QtGlobal>

class QImage;
class QPainter;

// Qt's own blur, the one its drop-shadow effect uses: exported by QtWidgets (qpixmapfilter.cpp)
// without a public header. Blurs blurImage in place and, with p, paints the result.
Q_DECL_IMPORT void qt_blurImage(QPainter *p, QImage &blurImage, qreal radius, bool quality,
                                bool alphaOnly, int transposed = 0);
