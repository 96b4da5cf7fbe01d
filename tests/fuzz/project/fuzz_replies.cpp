// The service clients' reply readers: every JSON-to-struct converter a client applies to a
// reply body, after the gzip inflation the clients run first. Byte 0 picks the reader, the
// rest is the body. A reader may refuse a body; it must never crash, and a result code it
// could not read must never read as success.

#include "orvane/common/loginresponse.h"
#include "orvane/http/courseinfo.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/gadget/gadgethttphelper.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/jsonconverter.h"
#include "orvane/http/roomservice.h"
#include "orvane/http/scorehttphelper.h"
#include "orvane/http/scorepayloads.h"
#include "orvane/http/supervisionhttphelper.h"
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <vector>

namespace {

using Reader = std::function<void(const QByteArray &)>;

// Text that does not parse, or whose top level is an array, gives an empty object, so callers
// carry on with no members instead of stopping.
QJsonObject objectOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Every code member starts at -1: success can only come from a body that has a "code" member,
// however its name is escaped ("cod\u0065" is "code" too).
void checkCode(int code, const QByteArray &body)
{
    // The byte search comes first because it is cheap; the body is parsed again only when the
    // plain spelling is absent. Nonzero codes pass unchecked.
    if (code == 0)
        OV_FUZZ_CHECK(body.contains("code") || objectOf(body).contains(QLatin1String("code")));
}

// For types whose result code is not checked here: the conversion only has to return.
template <typename T>
Reader converted()
{
    return [](const QByteArray &body) {
        // A fresh object for each body, so nothing read from an earlier input can carry over.
        T out;
        OV::parseJson(body, &out);
    };
}

// T needs a code member. The check runs whatever parseJson made of the body, so a body without
// that member must leave code nonzero.
template <typename T>
Reader convertedWithCode()
{
    return [](const QByteArray &body) {
        T out;
        OV::parseJson(body, &out);
        checkCode(out.code, body);
    };
}

// Like convertedWithCode, but the body goes through readCourseReply instead of parseJson.
template <typename T>
Reader course()
{
    return [](const QByteArray &body) {
        T out;
        OV::readCourseReply(body, &out);
        checkCode(out.code, body);
    };
}

// The order is part of the input format, since a reader's position is what byte 0 selects.
// Inserting or removing an entry changes which reader a saved input reaches; even appending does,
// because the divisor changes: with 40 entries byte 40 picks entry 0, with 41 it would pick the
// new one.
const std::vector<Reader> &readers()
{
    static const std::vector<Reader> list = {
        course<OV::CourseBaseResponse>(),
        course<OV::CourseCommonResponse>(),
        course<OV::CourseListResponse>(),
        course<OV::CourseUserResponse>(),
        course<OV::CourseMateResponse>(),
        course<OV::CreateCourseResponse>(),
        course<OV::CreateTrialResponse>(),
        course<OV::FetchCourseInfoResponse>(),
        course<OV::JoinCourseResponse>(),
        course<OV::FetchCoursewareMd5Response>(),
        course<OV::GetCourseReplayPublicUrlResponse>(),
        course<OV::GetCoursePagedMetaResponse>(),
        course<OV::GetPageIndexCoursesResponse>(),
        course<OV::GetPraiseResponse>(),
        [](const QByteArray &body) {
            OV::CourseInfo info;
            OV::parseCourseInfoJson(objectOf(body), &info);
            OV::MateInfo mate;
            OV::parseMateInfoJson(objectOf(body), &mate);
        },
        convertedWithCode<OV::FSCommonResponse>(),
        converted<OV::FSFileResponse>(),
        converted<OV::FSDirResponse>(),
        convertedWithCode<OV::FSCDResponse>(),
        convertedWithCode<OV::FSGetFileResponse>(),
        convertedWithCode<OV::FSUploadFileResponse>(),
        [](const QByteArray &body) {
            // The same struct as in the converted entry above, filled by the listing reader
            // instead.
            OV::FSCDResponse out;
            OV::readFSListing(body, &out);
        },
        convertedWithCode<OV::ScoreCommonResponse>(),
        converted<OV::UserGiftInfo>(),
        convertedWithCode<OV::GetUserGiftInfoResponse>(),
        convertedWithCode<OV::GetUserScoreInfoResponse>(),
        convertedWithCode<OV::SetTargetRewardResp>(),
        converted<OV::AvailableGiftInfo>(),
        converted<OV::GetScoreCardNotifyResp>(),
        converted<OV::GetGiftItemNotifyResp>(),
        converted<OV::FinishedChooseGiftNotifyResp>(),
        convertedWithCode<OV::GetAvailableGiftListResponse>(),
        converted<OV::SupervisionCourseInfo>(),
        converted<OV::GetSupervisionInfoResponse>(),
        converted<OV::SubjectInfo>(),
        converted<OV::GetSubjectListReponse>(),
        converted<OV::MonitorHostAddress>(),
        [](const QByteArray &body) {
            OV::LoginResponse out;
            const QJsonDocument document = QJsonDocument::fromJson(body);
            // Anything but an object is passed on as a null value, not as the empty object
            // objectOf would give, so fromJson meets that case too.
            out.fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
            checkCode(out.code, body);
        },
        [](const QByteArray &body) {
            OV::ConnectRoomResponse out;
            OV::QtHttpRoomService::fillResponse(body, &out);
        },
        [](const QByteArray &body) {
            OV::readGadgetsState(objectOf(body));
            OV::readAnswerCardStatus(objectOf(body));
        },
    };
    return list;
}

} // namespace

// Inflates what follows byte 0 and hands it to one reader from the table. A single byte is enough
// input: the reader then gets an empty body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::Fuzz::application();
    if (size < 1)
        return 0;
    const std::vector<Reader> &list = readers();
    // A body without the gzip header can come back unchanged, so plain JSON inputs reach the
    // readers too.
    const QByteArray body = OV::gunzip(OV::Fuzz::bytes(data + 1, size - 1));
    // The remainder keeps the index in range: byte 54 over 40 entries gives 14, the course and
    // mate reader.
    list.at(data[0] % list.size())(body);
    return 0;
}
