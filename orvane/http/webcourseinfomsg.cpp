/*
 * Ties the JSON keys "url" and "courseName" to the message's two text fields.
 */
#include "orvane/http/webcourseinfomsg.h"

namespace OV {

template <> void buildConverters<WebCourseInfoMsg>(ConverterList<WebCourseInfoMsg> &list)
{
    addField(list, "url", &WebCourseInfoMsg::url);
    addField(list, "courseName", &WebCourseInfoMsg::courseName);
}

} // namespace OV
