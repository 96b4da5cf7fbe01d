#pragma once

#include "orvane/http/jsonconverter.h"

#include <QString>

namespace OV {

// A web course chosen in an extension page: {"url", "courseName"}.
struct WebCourseInfoMsg
{
    QString url;
    QString courseName;
};

template <> void buildConverters<WebCourseInfoMsg>(ConverterList<WebCourseInfoMsg> &list);

} // namespace OV
