// The cloud-disk client against the sandbox: bodies and their JSON form per operation,
// listings (gzip, URL encoding, bad values), deletion batches, moves and failures.

#include "orvane/http/filesystemhttphelper.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httprequest.h"
#include "signallog.h"
#include "tests/support/sandboxprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using OV::Test::SandboxProcess;
using OV::Test::SignalLog;

namespace {

// Operation names are appended directly, so the trailing slash has to stay. The leading slash
// matters too: the results serve both as keys for setFault() and as the paths that the sandbox
// records for the requests it received.
const QString kApi = QStringLiteral("/api/v1/netdisk/");

// Malformed text gives an empty object and no error, so a typing mistake in a row would go
// unnoticed here. requestBodies() therefore checks that its expected body is not empty.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Turns a row tag of requestBodies_data() into the client call it stands for, with the arguments
// that the row's expected body repeats. A new row needs a branch here. QFAIL leaves only this
// helper, so the test that called it still runs on to its own checks.
void call(OV::FileSystemHttpHelper &c, const QString &what)
{
    if (what == "cd")
        c.cd("/Lessons");
    else if (what == "cdPublic/public")
        c.cdPublic("/Shared", true);
    else if (what == "cdPublic/private")
        c.cdPublic("/Lessons", false);
    else if (what == "createDir")
        c.createDir("/Lessons/Week 3");
    else if (what == "delDir")
        c.delDir("/Archive");
    else if (what == "delFile")
        c.delFile("/readme.txt");
    else if (what == "fetchFile")
        c.fetchFile("/Lessons/notes.txt");
    else if (what == "moveFile")
        c.moveFile("/readme.txt", "/Archive");
    else if (what == "transCode")
        c.transCode("/Lessons/notes.txt");
    else if (what == "uploadFile")
        c.uploadFile({"/Lessons", "homework 1.pdf", "0123456789abcdef0123456789abcdef", 2048});
    else
        QFAIL(qPrintable("no such call " + what));
}

// The listing reader gives what the generic converters give, value for value.
void compareWithConverters(const QByteArray &body)
{
    OV::FSCDResponse expected;
    // The cast selects the conversion for the common head, code and msg; the next call fills the
    // listing's own fields. They are separate passes over the same body, so a bad value that stops
    // one does not stop the other.
    OV::parseJson(body, static_cast<OV::FSCommonResponse *>(&expected));
    OV::parseJson(body, &expected);
    // The converters keep URLs as they were sent, while the listing reader encodes them while
    // reading. Encoding the expected side here makes the two comparable; filepath is left alone
    // because the reader does not encode it either.
    for (OV::FSFileResponse &file : expected.files) {
        file.fileurl = OV::encodeUrlPath(file.fileurl);
        file.transurl = OV::encodeUrlPath(file.transurl);
        file.trans_zip_url = OV::encodeUrlPath(file.trans_zip_url);
    }
    OV::FSCDResponse got;
    OV::readFSListing(body, &got);
    // A failed QCOMPARE returns from this helper only. A caller with more work to do after the
    // call has to ask QTest::currentTestFailed() itself.
    QCOMPARE(got.code, expected.code);
    QCOMPARE(got.msg, expected.msg);
    QCOMPARE(got.cd_dir, expected.cd_dir);
    QCOMPARE(got.is_public, expected.is_public);
    // The sizes are compared before the loop because a mismatch returns here, which keeps at(i)
    // within range on both lists.
    QCOMPARE(got.files.size(), expected.files.size());
    for (int i = 0; i < got.files.size(); ++i) {
        const OV::FSFileResponse &a = got.files.at(i);
        const OV::FSFileResponse &b = expected.files.at(i);
        QCOMPARE(a.fileurl, b.fileurl);
        QCOMPARE(a.filepath, b.filepath);
        QCOMPARE(a.transurl, b.transurl);
        QCOMPARE(a.trans_zip_url, b.trans_zip_url);
        QCOMPARE(a.trans_status, b.trans_status);
        QCOMPARE(a.create_time, b.create_time);
        QCOMPARE(a.file_size, b.file_size);
        QCOMPARE(a.upload_status, b.upload_status);
        QCOMPARE(a.trans_result_code, b.trans_result_code);
        QCOMPARE(a.is_public, b.is_public);
    }
    // Reached only when the files agree, so a difference in dirs is reported only for bodies whose
    // files were read alike. As above, the size check guards the indexes below.
    QCOMPARE(got.dirs.size(), expected.dirs.size());
    for (int i = 0; i < got.dirs.size(); ++i) {
        QCOMPARE(got.dirs.at(i).dir, expected.dirs.at(i).dir);
        QCOMPARE(got.dirs.at(i).create_time, expected.dirs.at(i).create_time);
        QCOMPARE(got.dirs.at(i).is_public, expected.dirs.at(i).is_public);
    }
}

} // namespace

// All tests share one sandbox process, one network thread and one user session. Qt Test runs
// init() before each test function and each data row, and that is what lets a test set faults,
// destroy the session or change the server address without disturbing the next one.
class TestFileSystemHttpHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void requestBodies_data();
    void requestBodies();
    void listingGzipAndEncodedUrls();
    void gzipOnlyForListings();
    void listingStopsAtBadValue();
    void listingReadsAsTheConverters_data();
    void listingReadsAsTheConverters();
    void damagedListingsReadAsTheConverters();
    void fetchFileWithoutUserSendsNothing();
    void deletionBatch_data();
    void deletionBatch();
    void statusErrorCreateDirVersusDelFile();
    void moveFileReadsItsCode_data();
    void moveFileReadsItsCode();
    void uploadRegistration();
    void netErrorCarriesCurlCode();

private:
    // Started in initTestCase() and reset before each test. It plays the server, records the
    // requests it receives and answers with the faults a test sets per path.
    SandboxProcess m_sandbox;
    // The network manager receives only the raw pointer, so this object has to outlive the
    // manager's thread. cleanupTestCase() ends the thread while this member still exists.
    std::unique_ptr<OV::ServerUrlList> m_list;
};

void TestFileSystemHttpHelper::initTestCase()
{
    QString error;
    // When the sandbox does not start, the check returns at once, and Qt Test runs none of the
    // test functions after a failed initTestCase().
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    // The list holds a single address, so a failing request has no second host to turn to. It is
    // handed over before startThread(), so the thread has it from its start.
    m_list = std::make_unique<OV::ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    OV::GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    OV::GlobalNetworkManager::instance()->startThread();
}

void TestFileSystemHttpHelper::cleanupTestCase()
{
    // The thread ends first, so no request is still being worked on when the session is destroyed
    // and, later, when m_list goes.
    OV::GlobalNetworkManager::instance()->exitThread();
    OV::CurrentUserSession::destroy();
}

void TestFileSystemHttpHelper::init()
{
    // Drops the recorded requests and the faults of the previous test. Without it, checks such as
    // "exactly one request seen" would count older traffic.
    QVERIFY(m_sandbox.reset());
    // netErrorCarriesCurlCode() points the client at a dead address, and a failed check there
    // returns before its own restoring line. Setting the address here again covers that case.
    OV::ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    // The session normally lives through the whole run; it is missing on the first call and after
    // fetchFileWithoutUserSendsNothing(). The biz type 3 set below is the value that the fetchFile
    // row expects in its body.
    if (!OV::CurrentUserSession::instance()) {
        OV::CurrentUserSession::create(QStringLiteral("13800000001"));
        OV::CurrentUserSession::instance()->setUid(10001);
        OV::CurrentUserSession::instance()->setToken(QStringLiteral("sandbox-token"));
        OV::CurrentUserSession::instance()->setBizType(3);
    }
}

// The row tag doubles as the argument of call(). The indented column records which of Qt's two
// JSON forms the operation sends, since that differs between operations even though the content
// would parse the same.
void TestFileSystemHttpHelper::requestBodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("indented");
    QTest::addColumn<QString>("signal");

    QTest::newRow("cd") << kApi + "cd" << json(R"({"cd_dir":"/Lessons"})") << true << "cdReply";
    // The flag travels as the number 1 or 0, not as a JSON true or false; this row and the next
    // cover both values. The answer arrives through cdReply, the signal that cd() uses too,
    // although the path differs.
    QTest::newRow("cdPublic/public") << kApi + "cd_pc" << json(R"({"cd_dir":"/Shared","public":1})") << false
                                     << "cdReply";
    QTest::newRow("cdPublic/private") << kApi + "cd_pc" << json(R"({"cd_dir":"/Lessons","public":0})") << false
                                      << "cdReply";
    QTest::newRow("createDir") << kApi + "create_dir" << json(R"({"create_dir":"/Lessons/Week 3"})") << true
                               << "createDirReply";
    QTest::newRow("delDir") << kApi + "del_dir" << json(R"({"del_dir":"/Archive"})") << true << "delDirReply";
    QTest::newRow("delFile") << kApi + "del_file" << json(R"({"file_path":"/readme.txt"})") << true << "delFileReply";
    // biz_type is not an argument of fetchFile(): the client takes it from the current session,
    // where init() has put 3.
    QTest::newRow("fetchFile") << kApi + "get_file" << json(R"({"filepath":"/Lessons/notes.txt","biz_type":3})")
                               << false << "fetchFileReply";
    QTest::newRow("moveFile") << kApi + "move_file" << json(R"({"src_path":"/readme.txt","dest_path":"/Archive"})")
                              << false << "moveFileReply";
    QTest::newRow("transCode") << kApi + "trans_code" << json(R"({"file_path":"/Lessons/notes.txt"})") << true
                               << "transCodeReply";
    QTest::newRow("uploadFile") << kApi + "upload_file"
                                << json(R"({"upload_dir":"/Lessons","filename":"homework 1.pdf",
                                            "md5":"0123456789abcdef0123456789abcdef","file_size":2048})")
                                << true << "uploadFileReply";
}

void TestFileSystemHttpHelper::requestBodies()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(bool, indented);
    QFETCH(QString, signal);
    // Catches a row whose JSON text does not parse, which would otherwise appear as a confusing
    // difference further down.
    QVERIFY(!body.isEmpty());

    OV::FileSystemHttpHelper client;
    SignalLog log(&client);
    call(client, QString::fromLatin1(QTest::currentDataTag()));
    // Comparing the whole list means that the expected signal came once and no other came with it.
    // The request has reached the sandbox by the time its reply arrives, so the record below can
    // be read without waiting.
    QTRY_COMPARE(log.names, QStringList{signal});
    const QJsonArray seen = m_sandbox.requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).toObject().value("path").toString(), path);
    const QByteArray raw = seen.at(0).toObject().value("body").toString().toUtf8();
    QCOMPARE(QJsonDocument::fromJson(raw).object(), body);
    // Qt's indented form starts a member on a new line after four spaces, as in a brace, a line
    // break, four spaces and then "cd_dir". The compact form has no line breaks, so this sequence
    // tells the two apart.
    QCOMPARE(raw.contains("\n    \""), indented);
    // The bytes have to match Qt's compact output exactly, including member order. QJsonObject
    // keeps its keys sorted, so for moveFile dest_path comes before src_path, although the row
    // names them the other way round.
    if (!indented)
        QCOMPARE(raw, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void TestFileSystemHttpHelper::listingGzipAndEncodedUrls()
{
    // The sandbox sends this listing compressed, so the checks below pass only if the body was
    // inflated before it was read.
    QVERIFY(m_sandbox.setFault(kApi + "cd_pc", {{"gzip", true}}));
    OV::FileSystemHttpHelper client;
    QSharedPointer<OV::FSCDResponse> got;
    connect(&client, &OV::FileSystemHttpHelper::cdReply, this, [&got](QSharedPointer<OV::FSCDResponse> r) { got = r; });
    client.cdPublic(QStringLiteral("/Lessons"), false);
    QTRY_VERIFY(got);
    QCOMPARE(got->code, 0);
    QCOMPARE(got->msg, QStringLiteral("ok"));
    // The request said "/Lessons" and the answer carries a trailing slash: the client keeps the
    // server's spelling and does not restore its own.
    QCOMPARE(got->cd_dir, QStringLiteral("/Lessons/"));
    QCOMPARE(got->files.size(), 4); // with the uploaded HTML5 page
    QCOMPARE(got->files.at(0).filepath, QStringLiteral("/Lessons/week 1 slides.pptx")); // paths stay as sent
    const QString store = m_sandbox.baseUrl(0) + QStringLiteral("store/files/");
    // The space in the file name becomes %20 while the slashes stay, so only characters that a URL
    // path cannot hold are changed. The filepath checked above keeps its plain spaces.
    QCOMPARE(got->files.at(0).fileurl, store + QStringLiteral("netdisk/10001/week%201%20slides.pptx"));
    QCOMPARE(got->files.at(0).transurl, store + QStringLiteral("trans/10001/week1.zip"));
    // QCOMPARE wants the same type on both sides, hence the unsigned literal here and the qint64
    // below.
    QCOMPARE(got->files.at(0).trans_status, 2u);
    QCOMPARE(got->files.at(0).file_size, qint64(1243)); // the sandbox's page package
    // Each Chinese character becomes the three bytes of its UTF-8 form, percent-encoded: the first
    // one is E7 BB 83. The space between the two words is %20 again.
    QCOMPARE(got->files.at(1).fileurl,
             store + QStringLiteral("netdisk/10001/%E7%BB%83%E4%B9%A0%20%E7%AD%94%E6%A1%88.pdf"));
    QCOMPARE(got->dirs.size(), 1);
    QCOMPARE(got->dirs.at(0).dir, QStringLiteral("/Lessons/Week 2"));
    QCOMPARE(got->dirs.at(0).create_time, 1765100000);
    QCOMPARE(got->is_public, false);
}

// Every reply passes the same pipeline: a gzip body is inflated for every request, not only
// for the listings that used to inflate it themselves.
void TestFileSystemHttpHelper::gzipOnlyForListings()
{
    QVERIFY(m_sandbox.setFault(kApi + "get_file", {{"gzip", true}}));
    OV::FileSystemHttpHelper client;
    QSharedPointer<OV::FSGetFileResponse> got;
    connect(&client, &OV::FileSystemHttpHelper::fetchFileReply, this,
            [&got](QSharedPointer<OV::FSGetFileResponse> r) { got = r; });
    client.fetchFile(QStringLiteral("/Lessons/notes.txt"));
    QTRY_VERIFY(got);
    QCOMPARE(got->code, 0);
    QCOMPARE(got->file.filepath, QStringLiteral("/Lessons/notes.txt"));

    // Removes the gzip fault, so the same client now receives a plain body and has to read that as
    // well.
    QVERIFY(m_sandbox.reset());
    // Without clearing the old reply, the wait below would succeed at once on the first answer and
    // the checks would look at the wrong file.
    got.reset();
    client.fetchFile(QStringLiteral("/Shared/periodic table.png"));
    QTRY_VERIFY(got);
    QCOMPARE(got->code, 0);
    QCOMPARE(got->file.fileurl, m_sandbox.baseUrl(0) + QStringLiteral("store/files/public/periodic%20table.png"));
    QVERIFY(got->file.is_public);
}

void TestFileSystemHttpHelper::listingStopsAtBadValue()
{
    // Two values have the wrong type: code is an object and the second file's file_size is a list.
    // Each stops a different pass, so the checks below show how far each pass got.
    QVERIFY(m_sandbox.setFault(kApi + "cd_pc", {{"body", json(R"({"code":{"n":0},"msg":"m","cd_dir":"/x",
        "files":[{"filepath":"/x/a","file_size":1},{"filepath":"/x/b","file_size":[2]},{"filepath":"/x/c"}],
        "dirs":[{"dir":"/x/d"}],"public":true})")}}));
    OV::FileSystemHttpHelper client;
    QSharedPointer<OV::FSCDResponse> got;
    connect(&client, &OV::FileSystemHttpHelper::cdReply, this, [&got](QSharedPointer<OV::FSCDResponse> r) { got = r; });
    client.cdPublic(QStringLiteral("/x"), false);
    QTRY_VERIFY(got);
    // With no readable head, code stays at -1 and msg stays empty, so a caller that tests for code
    // 0 does not take this listing for a success.
    QCOMPARE(got->code, -1); // the head pass stopped at "code" ...
    QCOMPARE(got->msg, QString());
    QCOMPARE(got->cd_dir, QStringLiteral("/x")); // ... the own pass did not
    // The entry that holds the bad value is dropped whole, although its filepath was fine, and
    // "/x/c" after it is not reached. Only "/x/a", completed before the stop, remains.
    QCOMPARE(got->files.size(), 1);
    QCOMPARE(got->files.at(0).filepath, QStringLiteral("/x/a"));
    // dirs and public are read after files, so both keep their defaults even though the body holds
    // good values for them.
    QVERIFY(got->dirs.isEmpty());
    QCOMPARE(got->is_public, false);
}

// Rows carry only a body and no expected result, because compareWithConverters() works that out
// with the generic converters. A body may therefore be broken in any way: what counts is that both
// readers make the same record of it, not that the record is useful.
void TestFileSystemHttpHelper::listingReadsAsTheConverters_data()
{
    QTest::addColumn<QByteArray>("body");
    // file_size here is 5 times 2^30, which does not fit in 32 bits. The URLs have spaces in the
    // path and in the query, and one host has a capital letter, so any difference in encoding
    // would show.
    QTest::newRow("plain") << QByteArray(R"({"code":0,"msg":"ok","cd_dir":"/a/","public":true,
        "files":[{"fileurl":"https://h.example/a b.pdf","filepath":"/a/a b.pdf","transurl":"https://h.example/t/x y",
        "trans_zip_url":"https://H.example/z z.zip?x=1 2","trans_status":2,"create_time":1765000000,
        "file_size":5368709120,"upload_status":2,"trans_result_code":-7,"public":false}],
        "dirs":[{"dir":"/a/b","create_time":-5,"public":true}]})");
    QTest::newRow("texts and numbers swapped") << QByteArray(R"({"code":"0","msg":12,"cd_dir":7,
        "files":[{"fileurl":5,"filepath":true,"trans_status":"3","create_time":"x","file_size":"12",
        "upload_status":true,"trans_result_code":"-2","public":"false"},{"public":1,"trans_status":0.5}],
        "dirs":[{"dir":false,"create_time":"9","public":"0"}],"public":"yes"})");
    // The numbers sit at or past the edges of their types: 4294967296 is 2^32, 2147483648 is one
    // above the largest int, -2147483649 is one below the smallest, and 9007199254740993 is 2^53 +
    // 1, which a double cannot hold.
    QTest::newRow("out of range and fractions") << QByteArray(R"({"code":1.5,"files":[{"trans_status":-1,
        "create_time":4294967296,"file_size":9007199254740993,"upload_status":2.5,"trans_result_code":3000000000},
        {"file_size":-9007199254740993,"create_time":1e300,"trans_status":-0.0},{"file_size":1.5e10}],
        "dirs":[{"create_time":2147483648},{"create_time":-2147483649}]})");
    // Tells a member that is present but null from one that is absent, both at the top level and
    // inside a dirs entry.
    QTest::newRow("nulls and missing") << QByteArray(R"({"code":null,"msg":null,"cd_dir":null,"files":null,
        "dirs":[{"dir":null,"create_time":null,"public":null},{}],"public":null})");
    // The bad entry stands between two good ones, so the readers also have to agree on what
    // happens to "/b" and to the dirs that follow.
    QTest::newRow("entry not an object") << QByteArray(R"({"code":0,"files":[{"filepath":"/a"},3,{"filepath":"/b"}],
        "dirs":[{"dir":"/d"}],"public":true})");
    QTest::newRow("list in a field") << QByteArray(R"({"code":0,"files":[{"filepath":"/a"},{"filepath":"/b",
        "file_size":{"n":1}}],"dirs":[{"dir":"/d"}],"public":true})");
    QTest::newRow("dir entry fails") << QByteArray(R"({"code":0,"files":[],"dirs":[{"dir":"/d"},{"dir":["/e"]}],
        "public":true})");
    QTest::newRow("files not a list") << QByteArray(R"({"code":0,"cd_dir":"/c","files":{"a":1},"dirs":[{"dir":"/d"}]})");
    QTest::newRow("top is a list") << QByteArray(R"([{"code":0}])");
    QTest::newRow("no JSON") << QByteArray("{\"code\":0,");
    // JSON does not say which of two equal keys wins, so a direct reader has to make the same
    // choice as Qt's parser.
    QTest::newRow("duplicate keys") << QByteArray(R"({"code":0,"files":[{"filepath":"/a","filepath":"/b"}]})");
    // The service's own shape, spaced and escaped every way JSON allows, with members the
    // reader does not keep.
    QTest::newRow("spaced, escaped, other members") << QByteArray(" \r\n{ \"public\" : false ,\t\"dirs\":[ {\"public\":true,"
        R"("dir":"/课件/第一单元","create_time":-2147483648,"extra":{"a":[1,{"b":null},true,false,"\u00e9"]}},{}],"cd_dir":"/课件/",)"
        R"("files":[{"trans_zip_url":"","upload_status":4294967295,"public":true,"filepath":"/课件/\"引号\" \\ \/ \b\f\n\r\t.pdf",)"
        R"("fileurl":"https://h.example/课件/a b.pdf","transurl":"https://h.example/\u4e2d\u6587 \ud83d\ude00 😀.html",)"
        R"("trans_status":0,"create_time":0,"file_size":9007199254740991,"trans_result_code":-2147483648,"note":[],"n":-0},)"
        "\n {},{\"file_size\":-9007199254740991,\"filepath\":\"/\\u0000\\u007f\"}] ,\"msg\":\"\xe6\x88\x90\xe5\x8a\x9f\","
        R"("code":-7,"other":{},"list":[[],[[]]]} )" "\n");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("unpaired surrogate") << QByteArray(R"({"code":0,"files":[{"filepath":"/a\ud83d.pdf"}]})");
    QTest::newRow("lone low surrogate") << QByteArray(R"({"code":0,"files":[{"filepath":"/a\ude00.pdf"}]})");
    // C0 AF is a two-byte spelling of "/", which UTF-8 forbids because the one-byte form exists.
    QTest::newRow("overlong UTF-8") << QByteArray("{\"code\":0,\"files\":[{\"filepath\":\"/a\xc0\xaf\" \"b\"}]}");
    // ED A0 80 would decode to U+D800, a surrogate, and UTF-8 does not allow those to be encoded.
    QTest::newRow("UTF-8 surrogate") << QByteArray("{\"code\":0,\"files\":[{\"filepath\":\"/a\xed\xa0\x80\"}]}");
    // E6 opens a three-byte character but only one more byte follows, so the closing quote stands
    // where the third byte should be.
    QTest::newRow("cut UTF-8") << QByteArray("{\"code\":0,\"files\":[{\"filepath\":\"/a\xe6\x88\"}]}");
    // EF BF BF is U+FFFF: well-formed UTF-8, yet a code point that is not assigned to any
    // character.
    QTest::newRow("non-character") << QByteArray("{\"code\":0,\"files\":[{\"filepath\":\"/a\xef\xbf\xbf\"}]}");
    // The C++ escape puts a raw tab byte into the body, and JSON requires control characters
    // inside strings to be escaped.
    QTest::newRow("control character") << QByteArray("{\"code\":0,\"files\":[{\"filepath\":\"/a\tb\"}]}");
    QTest::newRow("exponent kept") << QByteArray(R"({"code":0,"files":[{"filepath":"/a","file_size":1e3}]})");
    QTest::newRow("fraction skipped") << QByteArray(R"({"code":0,"files":[{"filepath":"/a","ratio":0.5}]})");
    // 1e400 is beyond the range of a double, but it stands in a member that the record does not
    // keep. The readers still have to agree on whether it spoils the rest.
    QTest::newRow("huge number skipped") << QByteArray(R"({"code":0,"files":[{"filepath":"/a","x":1e400}]})");
    QTest::newRow("leading zero") << QByteArray(R"({"code":0,"files":[{"filepath":"/a","trans_status":01}]})");
    // This is 2^53, the point from which doubles no longer represent every integer. The longer row
    // above stays one below it, with 9007199254740991.
    QTest::newRow("beyond 2^53") << QByteArray(R"({"code":0,"files":[{"filepath":"/a","file_size":9007199254740992}]})");
    QTest::newRow("code beyond int") << QByteArray(R"({"code":2147483648,"msg":"m","files":[{"filepath":"/a"}]})");
    QTest::newRow("trailing comma") << QByteArray(R"({"code":0,"files":[{"filepath":"/a"},]})");
    QTest::newRow("text after the body") << QByteArray(R"({"code":0,"files":[{"filepath":"/a"}]} x)");
    QTest::newRow("files twice") << QByteArray(R"({"code":0,"files":[{"filepath":"/a"}],"files":[{"filepath":"/b"}]})");
    QTest::newRow("escaped key") << QByteArray(R"({"code":0,"files":[{"file\u0070ath":"/a"}]})");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"code\":0,\"files\":[{\"filepath\":\"/a\"}]}");
    // Written by Qt itself, from names of any characters: control characters, quotes and
    // backslashes escaped, the rest as UTF-8.
    QRandomGenerator random(20261217);
    // Builds a path of 1 to 23 random pieces, the upper bound of bounded() being exclusive. Each
    // piece is a control character, a quote or backslash, a Chinese character, a character outside
    // the 16-bit range or plain ASCII. The generator has a fixed seed, so each run produces the
    // same names.
    const auto name = [&random] {
        QString text = QStringLiteral("/d/");
        for (int n = int(random.bounded(1, 24)); n > 0; --n) {
            const int kind = int(random.bounded(5));
            if (kind == 0)
                text += QChar(ushort(random.bounded(0x20)));
            else if (kind == 1)
                text += QLatin1String(random.bounded(2) ? "\"" : "\\");
            else if (kind == 2)
                text += QChar(ushort(random.bounded(0x4e00, 0x9fa5)));
            else if (kind == 3) {
                // Code points from 0x10000 up do not fit in one QChar, so the piece is appended as
                // a high and a low surrogate. Writing both halves keeps the string valid.
                const uint code = uint(random.bounded(0x10000, 0x10fff0));
                text += QChar(QChar::highSurrogate(code));
                text += QChar(QChar::lowSurrogate(code));
            }
            else
                text += QChar(ushort(random.bounded(0x20, 0x7f)));
        }
        return text;
    };
    QJsonArray files;
    QJsonArray dirs;
    for (int i = 0; i < 60; ++i) {
        // Numbers go in as doubles where they may exceed an int: create_time reaches up to 2^32 -
        // 1, past the signed range, and file_size stays below 2^40, which a double holds exactly.
        files.append(QJsonObject{{"filepath", name()}, {"fileurl", QString(QStringLiteral("https://h.example") + name())}, {"transurl", name()},
                                 {"trans_zip_url", name()}, {"trans_status", int(random.bounded(5))},
                                 {"create_time", double(random.generate())},
                                 {"file_size", double(random.generate64() % (quint64(1) << 40))},
                                 {"upload_status", int(random.bounded(3))},
                                 {"trans_result_code", int(random.bounded(-3000, 3000))},
                                 {"public", bool(random.bounded(2))}});
        dirs.append(QJsonObject{{"dir", name()}, {"create_time", int(random.bounded(-5, 1 << 30))},
                                {"public", bool(random.bounded(2))}});
    }
    const QJsonDocument written(QJsonObject{{"code", 0}, {"msg", name()}, {"cd_dir", name()}, {"files", files},
                                            {"dirs", dirs}, {"public", true}});
    // The same document in both of Qt's forms, so the two rows differ only in the whitespace
    // between tokens.
    QTest::newRow("written by Qt, compact") << written.toJson(QJsonDocument::Compact);
    QTest::newRow("written by Qt, indented") << written.toJson(QJsonDocument::Indented);
    // Forty nested lists inside a member that the record does not keep: passing over it must not
    // depend on shallow nesting.
    QTest::newRow("deep member") << (QByteArray(R"({"code":0,"files":[{"filepath":"/a","deep":)") + QByteArray(40, '[')
                                     + QByteArray(40, ']') + "}]}");
}

// The direct reader gives what the generic converters give, value for value, on bodies of
// every shape.
void TestFileSystemHttpHelper::listingReadsAsTheConverters()
{
    QFETCH(QByteArray, body);
    compareWithConverters(body);
}

// Bodies in the service's shape, damaged a byte or a few at a time: whichever reader takes
// each one, the record is the converters' record.
void TestFileSystemHttpHelper::damagedListingsReadAsTheConverters()
{
    const QByteArray base = QByteArray(R"({"code":0,"msg":"ok","cd_dir":"/课件/","public":false,"files":[)"
        R"({"fileurl":"https://h.example/课件/a b.pdf","filepath":"/课件/a \"b\".pdf","transurl":"",)"
        R"("trans_zip_url":"https://h.example/z\u00e9.zip","trans_status":1,"create_time":1765000000,)"
        R"("file_size":5368709120,"upload_status":2,"trans_result_code":-7,"public":false,"x":[1,{"y":null}]},)"
        R"({"filepath":"/e😀.docx","trans_status":3,"create_time":0}],"dirs":[{"dir":"/课件/b","create_time":-5,)"
        R"("public":true}]})");
    // JSON punctuation, parts of numbers, and letters that occur in literals and escapes. The last
    // five are bytes that break strings: a lone continuation byte, two lead bytes, FF, which UTF-8
    // never uses, and a control character.
    const char damage[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '9', '-', 'e', '.', ' ', 'u', 'n', 't',
                           char(0x80), char(0xc3), char(0xed), char(0xff), char(0x01)};
    // The fixed seed makes a failing round fail again on the next run.
    QRandomGenerator random(7);
    for (int round = 0; round < 10000; ++round) {
        QByteArray body = base;
        // One to three edits per round. Each overwrites a byte, removes one to three, or inserts a
        // copy of up to seven bytes taken from elsewhere in the body. So few edits cannot empty
        // the body, which keeps bounded(body.size()) valid.
        for (int n = int(random.bounded(1, 4)); n > 0; --n) {
            const int at = int(random.bounded(body.size()));
            const int how = int(random.bounded(3));
            if (how == 0)
                body[at] = damage[random.bounded(int(sizeof(damage)))];
            else if (how == 1)
                body.remove(at, int(random.bounded(1, 4)));
            else
                body.insert(at, body.mid(int(random.bounded(body.size())), int(random.bounded(1, 8))));
        }
        compareWithConverters(body);
        // The comparison helper returns only from itself, so without this check the loop would
        // carry on after a failure. Failing here also prints the body that caused it.
        if (QTest::currentTestFailed())
            QFAIL(body.constData());
    }
}

void TestFileSystemHttpHelper::fetchFileWithoutUserSendsNothing()
{
    // Without a session fetchFile() sends nothing and emits nothing, neither a reply nor an error.
    // init() creates the session again for the next test.
    OV::CurrentUserSession::destroy();
    OV::FileSystemHttpHelper client;
    SignalLog log(&client);
    client.fetchFile(QStringLiteral("/Lessons/notes.txt"));
    // A listing sent afterwards arrives; the fetch never went out.
    client.cdPublic(QStringLiteral("/"), false);
    // The list has to equal this one name, so any signal from the fetch that had come before the
    // listing's reply would fail the check.
    QTRY_COMPARE(log.names, QStringList{"cdReply"});
    QCOMPARE(m_sandbox.requests().size(), 1);
    QCOMPARE(m_sandbox.requests(kApi + "get_file").size(), 0);
}

void TestFileSystemHttpHelper::deletionBatch_data()
{
    QTest::addColumn<bool>("oneFails");
    QTest::newRow("all succeed") << false;
    QTest::newRow("one transfer fails") << true;
}

void TestFileSystemHttpHelper::deletionBatch()
{
    QFETCH(bool, oneFails);
    // The count of 1 limits the fault to a single request, and it applies to the del_file path
    // only, so both directory deletions still succeed.
    if (oneFails)
        QVERIFY(m_sandbox.setFault(kApi + "del_file", {{"drop", true}, {"count", 1}}));
    OV::FileSystemHttpHelper client;
    SignalLog log(&client);
    // The caller sets the batch size before starting the deletions. Each one that ends, by reply
    // or by transfer error, takes one off, and deleteTaskFinished comes when the count reaches 0.
    // With one dropped transfer it still goes from 3 to 0.
    client.deleteTaskCount = 3;
    client.delFile(QStringLiteral("/readme.txt"));
    client.delDir(QStringLiteral("/Archive"));
    client.delDir(QStringLiteral("/Lessons/Week 2"));
    QTRY_COMPARE(log.names.count("deleteTaskFinished"), 1);
    QCOMPARE(log.names.last(), QStringLiteral("deleteTaskFinished")); // after the third reply signal
    // Three outcomes and one finish: a deletion that fails gives exactly one signal in place of
    // its reply, not an additional one.
    QCOMPARE(log.names.size(), 4);
    QCOMPARE(log.names.count("delFileNetError"), oneFails ? 1 : 0);
    QCOMPARE(log.names.count("delFileReply"), oneFails ? 0 : 1);
    QCOMPARE(log.names.count("delDirReply"), 2);
    QCOMPARE(client.deleteTaskCount, 0);

    // Further deletions without a new count do not finish a batch again.
    client.delDir(QStringLiteral("/Lessons"));
    // The fifth name is the reply to the extra deletion alone. The count is already 0 and has to
    // stay there; if it fell to -1, the next batch would start from a wrong state.
    QTRY_COMPARE(log.names.size(), 5);
    QCOMPARE(log.names.count("deleteTaskFinished"), 1);
    QCOMPARE(client.deleteTaskCount, 0);
}

void TestFileSystemHttpHelper::statusErrorCreateDirVersusDelFile()
{
    // The same HTTP status is reported in two ways. createDir() turns it into its NetError signal,
    // while delFile() still emits its reply, with code -1 because the text body cannot be read as
    // JSON.
    QVERIFY(m_sandbox.setFault(kApi + "create_dir", {{"status", 500}}));
    QVERIFY(m_sandbox.setFault(kApi + "del_file", {{"status", 500}, {"body", "Internal Server Error"}}));
    OV::FileSystemHttpHelper client;
    QSignalSpy createErrors(&client, &OV::FileSystemHttpHelper::createDirNetError);
    QSignalSpy created(&client, &OV::FileSystemHttpHelper::createDirReply);
    QSignalSpy finished(&client, &OV::FileSystemHttpHelper::deleteTaskFinished);
    QSharedPointer<OV::FSDelFileResponse> deleted;
    connect(&client, &OV::FileSystemHttpHelper::delFileReply, this,
            [&deleted](QSharedPointer<OV::FSDelFileResponse> r) { deleted = r; });
    // A batch of one, so the finish signal shows that a deletion answered with an error status
    // counts as ended too.
    client.deleteTaskCount = 1;
    client.createDir(QStringLiteral("/Lessons/Week 3"));
    client.delFile(QStringLiteral("/readme.txt"));
    QTRY_COMPARE(createErrors.count(), 1);
    // The transfer itself completed, so the number is 0 and the status appears only in the text.
    // Compare netErrorCarriesCurlCode(), where the number is not 0.
    QCOMPARE(createErrors.at(0).at(0).toInt(), 0);
    QCOMPARE(createErrors.at(0).at(1).toString(), QStringLiteral("HTTP status 500"));
    QCOMPARE(created.count(), 0);
    QTRY_VERIFY(deleted);
    QCOMPARE(deleted->code, -1);
    QTRY_COMPARE(finished.count(), 1);
}

void TestFileSystemHttpHelper::moveFileReadsItsCode_data()
{
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("fault"); // "", "code", "text"
    QTest::addColumn<QString>("signal");
    QTest::newRow("moved") << "/readme.txt" << "" << "moveFileReply";
    // No fault is set here: the sandbox itself refuses the missing source. It shows that the error
    // signal also reports a refusal by the service, not only a broken transfer.
    QTest::newRow("no such file") << "/missing.txt" << "" << "moveFileNetError";
    QTest::newRow("refused by code") << "/readme.txt" << "code" << "moveFileNetError";
    QTest::newRow("not json") << "/readme.txt" << "text" << "moveFileNetError";
    QTest::newRow("transfer fails") << "/readme.txt" << "drop" << "moveFileNetError";
}

void TestFileSystemHttpHelper::moveFileReadsItsCode()
{
    QFETCH(QString, src);
    QFETCH(QString, fault);
    QFETCH(QString, signal);
    // The "code" body is well-formed JSON with a non-zero code, and the "text" body is no JSON at
    // all. Both arrive as completed transfers, so only reading the body tells them from a move
    // that worked.
    if (fault == "code")
        QVERIFY(m_sandbox.setFault(kApi + "move_file", {{"body", json(R"({"code":35,"msg":"name exists"})")}}));
    else if (fault == "text")
        QVERIFY(m_sandbox.setFault(kApi + "move_file", {{"body", "moved, probably"}}));
    else if (fault == "drop")
        QVERIFY(m_sandbox.setFault(kApi + "move_file", {{"drop", true}}));
    OV::FileSystemHttpHelper client;
    SignalLog log(&client);
    client.moveFile(src, QStringLiteral("/Archive"));
    QTRY_COMPARE(log.names, QStringList{signal});
    // A reply alone does not prove that the file moved, so the success row lists the target
    // directory and expects the file there under its new path.
    if (signal == "moveFileReply") {
        QSharedPointer<OV::FSCDResponse> got;
        connect(&client, &OV::FileSystemHttpHelper::cdReply, this,
                [&got](QSharedPointer<OV::FSCDResponse> r) { got = r; });
        client.cdPublic(QStringLiteral("/Archive"), false);
        QTRY_VERIFY(got);
        QCOMPARE(got->files.size(), 1);
        QCOMPARE(got->files.at(0).filepath, QStringLiteral("/Archive/readme.txt"));
    }
}

void TestFileSystemHttpHelper::uploadRegistration()
{
    OV::FileSystemHttpHelper client;
    QSharedPointer<OV::FSUploadFileResponse> got;
    connect(&client, &OV::FileSystemHttpHelper::uploadFileReply, this,
            [&got](QSharedPointer<OV::FSUploadFileResponse> r) { got = r; });
    // Connected before the first upload, so the single error counted at the end also shows that
    // the first upload caused none.
    QSignalSpy failed(&client, &OV::FileSystemHttpHelper::uploadFileNetError);
    client.uploadFile({"/Lessons", "homework 1.pdf", "0123456789abcdef0123456789abcdef", 2048});
    QTRY_VERIFY(got);
    // The store does not hold these contents: the file must be sent.
    QCOMPARE(got->code, 36);
    // The service joins the directory and the name with a slash and returns the full path. Its
    // non-zero code still comes through the reply signal, unlike moveFile(), where such a code
    // becomes an error.
    QCOMPARE(got->file_path, QStringLiteral("/Lessons/homework 1.pdf"));

    QVERIFY(m_sandbox.setFault(kApi + "upload_file", {{"status", 503}}));
    client.uploadFile({"/Lessons", "homework 2.pdf", "0123456789abcdef0123456789abcdef", 2048});
    QTRY_COMPARE(failed.count(), 1);
}

void TestFileSystemHttpHelper::netErrorCarriesCurlCode()
{
    // Nothing is expected to listen on port 1 of the local machine, so the connection is refused
    // at once and no timeout has to pass.
    OV::ServerUrlList::instance().SetCurrentUrl(QStringLiteral("http://127.0.0.1:1/"));
    OV::FileSystemHttpHelper client;
    QSignalSpy errors(&client, &OV::FileSystemHttpHelper::cdNetError);
    QSignalSpy replies(&client, &OV::FileSystemHttpHelper::cdReply);
    client.cdPublic(QStringLiteral("/"), true);
    QTRY_COMPARE(errors.count(), 1);
    // 7 is libcurl's code for a failed connection, and the text below is libcurl's own wording. A
    // library version that phrases it differently would fail the text check, not the code check.
    QCOMPARE(errors.at(0).at(0).toInt(), 7);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Couldn't connect to server"));
    QCOMPARE(replies.count(), 0);
    OV::ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
}

// Runs the tests under a QCoreApplication: the event loop that the QTRY checks need is there, but
// no display is required.
QTEST_GUILESS_MAIN(TestFileSystemHttpHelper)
#include "tst_filesystemhttphelper.moc"
