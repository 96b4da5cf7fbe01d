// Wire format, host-name check and delivery window, without a network.

#include "reliable/commonsocket.h"
#include "reliable/hostname.h"
#include "reliable/messageparser.h"
#include "reliable/reliablelog.h"
#include "reliable/reliablewindow.h"

#include <QtTest>

using namespace ReliableSdk;

namespace {

// The bytes are copied out, so a caller may go on using the buffer. libraryMessages_data() relies
// on this: it builds its rows one after another in a single ByteBuffer.
QByteArray bytes(const ByteBuffer &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.length()));
}

// Writes the most significant byte first, and each char() cast keeps just the low eight bits. 300
// is 0x0000012c and becomes 00 00 01 2c.
QByteArray be32(quint32 v)
{
    QByteArray out(4, '\0');
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
    return out;
}

QByteArray be16(quint16 v)
{
    QByteArray out(2, '\0');
    out[0] = char(v >> 8);
    out[1] = char(v);
    return out;
}

// Builds a complete message by hand, independently of CMessageParser, so that the two can be
// checked against each other. The length field counts what follows it: 2 + 2 + 4 + 4 = 12 bytes of
// header plus the body. For "hello" it says 17, and the whole message is 21 bytes long.
QByteArray message(quint16 msgid, quint16 channel, quint32 uid, quint32 seq,
                   const QByteArray &body)
{
    return be32(quint32(12 + body.size())) + be16(msgid) + be16(channel) + be32(uid) + be32(seq)
        + body;
}

// One outgoing message, with the header fields the tests ask about already decoded and the
// complete bytes kept beside them.
struct Sent
{
    quint16 msgid;
    quint16 channel;
    quint32 uid;
    quint32 seq;
    QByteArray raw;
};

class FakeSocket final : public ISocketHandler
{
public:
    // Takes its own copy first, so the record stays valid whatever the window does with its buffer
    // afterwards. The message must hold at least the 16 header bytes, as the fields are read
    // without looking at the length.
    int send_message(const void *data, int length) override
    {
        const QByteArray raw(static_cast<const char *>(data), length);
        const auto *p = reinterpret_cast<const uint8_t *>(raw.constData());
        // Bytes 0 to 3 are the length and are skipped. The message id is at 4, the channel at 6,
        // the uid at 8 and the sequence number at 12, all big-endian.
        sent.push_back({quint16((p[4] << 8) | p[5]), quint16((p[6] << 8) | p[7]), read_be32(p + 8),
                        read_be32(p + 12), raw});
        return 0;
    }
    // Together with the two getters below this describes a connected socket that never reconnected
    // and has nothing waiting to go out.
    int get_status() override { return kSocketConnected; }
    int get_reconnect_count() override { return 0; }
    int get_out_buf_len() override { return 0; }

    // Goes by the sequence number in the header and ignores the channel. A number acknowledged
    // twice counts twice, which is how the tests see that duplicates are answered too.
    int acks(quint32 seq) const
    {
        return int(std::count_if(sent.begin(), sent.end(),
                                 [seq](const Sent &s) { return s.msgid == kMsgAck && s.seq == seq; }));
    }
    // In sending order, so back() is the newest message. The fixture never empties it.
    std::vector<Sent> sent;
};

// Takes both roles the window reports to, message receiver and status callback, which is why
// WindowFixture passes the same object twice.
class FakeFrame final : public IMessageRecver, public IReliableWindowStatusCallBack
{
public:
    int on_message(unsigned short msgid, const char *data, int length) override
    {
        // The body must be NUL-terminated right after its length.
        terminated = terminated && data[length] == '\0';
        // Keeps a copy with the exact length, so a body with embedded zero bytes would still
        // compare correctly.
        delivered.push_back({msgid, QByteArray(data, length)});
        return 0;
    }
    int on_window_status(unsigned status) override
    {
        statuses.push_back(status);
        return 0;
    }
    // Leaves out the message ids. Comparing the resulting list checks content, number and order of
    // the deliveries in one step.
    QList<QByteArray> bodies() const
    {
        QList<QByteArray> out;
        for (const auto &d : delivered)
            out << d.second;
        return out;
    }
    std::vector<std::pair<quint16, QByteArray>> delivered;
    std::vector<unsigned> statuses;
    // Sticky: one body without its terminator turns it false for the rest of the test. It is also
    // true when nothing was delivered, so it means something only beside a check of the
    // deliveries.
    bool terminated = true;
};

// A window wired to fakes; feed() hands it one message.
struct WindowFixture
{
    // The window receives pointers to the other members. It is declared last, so they exist before
    // it is constructed and outlive it on destruction; keep that order.
    explicit WindowFixture(Timing t = Timing())
        : window(&socket, &frame, &frame, &parser, t)
    {
    }
    int feed(const QByteArray &m) { return window.on_recv_message(m.constData(), m.size()); }
    // The body names its own sequence number, so 5 arrives as "m5" and seqBodies() can state the
    // expected order. Uid 7 differs from the 42 used by login(), which lets a test see whose uid
    // an acknowledgement carries.
    int feedSeq(quint32 seq, quint16 channel = kChannelSequence)
    {
        return feed(message(300, channel, 7, seq, "m" + QByteArray::number(seq)));
    }
    // The four bytes after "{}" make start the next number expected on the sequence channel. The
    // reply also causes a delivery and a status report of its own, so tests that count either
    // clear the lists afterwards.
    void login(quint32 start)
    {
        feed(message(kMsgLoginReply, kChannelNotification, 42, 0, "{}" + be32(start)));
    }
    FakeSocket socket;
    FakeFrame frame;
    CMessageParser parser;
    CReliableWindow window;
};

// Takes int, so numbers above 2147483647 do not fit; sequenceNumbersWrap() spells its bodies out
// instead.
QList<QByteArray> seqBodies(std::initializer_list<int> seqs)
{
    QList<QByteArray> out;
    for (int s : seqs)
        out << "m" + QByteArray::number(s);
    return out;
}

} // namespace

class TestReliableWire : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added. The pairs must keep matching names.
    void libraryMessages_data();
    void libraryMessages();
    void applicationMessage();
    void parse_data();
    void parse();
    void startSequences();
    void hostName_data();
    void hostName();

    void helloReply_data();
    void helloReply();
    void loginReplyStartsSequenceAndStripsIt();
    void shortLoginReplyIsDropped();
    void reliableChannelDropsDuplicates();
    void seenListKeepsLast300();
    void sequenceNumbersWrap_data();
    void sequenceNumbersWrap();
    void sequenceChannelDeliversInOrder();
    void sequenceChannelLateAndDuplicate();
    void startSequenceResetKeepsLaterHeld();
    void otherChannelsAndKick();
    void fullHeldListAsksForResync();
    void persistentGapAsksForResyncOnce();
    void resyncReplyIsNotAReconnect();
};

void TestReliableWire::libraryMessages_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    // Shared by all rows, so each build function has to replace what the buffer held. Anything
    // left over would show up in front of the next row's bytes.
    ByteBuffer b;
    // The length 0x12 is 18: 12 bytes of header, then the sequence number again (4) and the
    // channel again (2).
    CMessageParser::build_ack(b, 7, 3, 42);
    QTest::newRow("ack seq 7 channel 3 uid 42")
        << bytes(b)
        << QByteArray::fromHex("00000012" "000a" "0003" "0000002a" "00000007" "00000007" "0003");
    // Uid and sequence number are both zero here. The length 0x14 is 20, the header plus two
    // 32-bit words.
    CMessageParser::build_hello(b, 0);
    QTest::newRow("hello")
        << bytes(b)
        << QByteArray::fromHex("00000014" "0010" "0001" "00000000" "00000000" "00000001" "00000000");
    // The uid stands in the header and again at the start of the body. Empty token and data still
    // send their 16-bit length fields, so the length is 12 + 4 + 2 + 2 = 20, or 0x14.
    CMessageParser::build_heartbeat(b, 9, "", 0, "", 0);
    QTest::newRow("heartbeat empty token and data")
        << bytes(b)
        << QByteArray::fromHex("00000014" "000d" "0001" "00000009" "00000000" "00000009" "0000" "0000");
    // Each text directly follows its own length: 12 + 4 + 2 + 2 + 2 + 12 = 34, or 0x22.
    CMessageParser::build_heartbeat(b, 9, "tk", 2, "{\"status\":3}", 12);
    QTest::newRow("heartbeat with token and data")
        << bytes(b)
        << QByteArray::fromHex("00000022" "000d" "0001" "00000009" "00000000" "00000009" "0002")
            + "tk" + be16(12) + "{\"status\":3}";
    // The same layout as the heartbeat but ending after the token: 12 + 4 + 2 + 3 = 21, or 0x15.
    CMessageParser::build_relogin(b, 9, "abc", 3);
    QTest::newRow("re-login")
        << bytes(b)
        << QByteArray::fromHex("00000015" "000b" "0001" "00000009" "00000000" "00000009" "0003")
            + "abc";
}

void TestReliableWire::libraryMessages()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Compared as hex so that a mismatch prints readable digits instead of raw bytes.
    QCOMPARE(built.toHex(), expected.toHex());
}

void TestReliableWire::applicationMessage()
{
    ByteBuffer b;
    // The argument after the message id becomes the sequence number, while channel 1 and uid 0 are
    // fixed. The second call shows this, where 2 ends up as the sequence number and the channel
    // stays 1.
    CMessageParser::build_app_message(b, 100, 1, "{}", 2);
    QCOMPARE(bytes(b).toHex(), message(100, 1, 0, 1, "{}").toHex());
    // Growing past the initial 1024 bytes keeps every byte.
    const QByteArray big(5000, 'x');
    CMessageParser::build_app_message(b, 105, 2, big.constData(), size_t(big.size()));
    QCOMPARE(bytes(b), message(105, 1, 0, 2, big));
    // 16 bytes of length field and header plus the 5000 of the body.
    QVERIFY(b.capacity() >= 5016);
}

// A good message yields its body length as the result, a bad one 0xffff with an empty body. The
// msgid column shows how much of the header is filled in even when the message is refused.
void TestReliableWire::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("msgid");

    QTest::newRow("empty body") << message(14, 1, 5, 6, {}) << 0 << QByteArray() << 14;
    QTest::newRow("body") << message(300, 2, 5, 6, "hello") << 5 << QByteArray("hello") << 300;
    // Cut to 18 bytes, the 16 of the header and "he", while the length field still promises all of
    // "hello". The id was within reach and is reported.
    QTest::newRow("body shorter than announced")
        << message(300, 2, 5, 6, "hello").left(18) << 0xffff << QByteArray() << 300;
    // Announces 11 bytes, one less than the header needs. The id 0x000a has arrived and is
    // therefore still expected as 10.
    QTest::newRow("length below 12") << QByteArray::fromHex("0000000b000a") << 0xffff
                                     << QByteArray() << 10;
    // Four bytes hold no id, so it must read as 0 and not as whatever was in memory.
    QTest::newRow("only a length field") << QByteArray::fromHex("00000010") << 0xffff
                                         << QByteArray() << 0;
}

void TestReliableWire::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(int, result);
    QFETCH(QByteArray, body);
    QFETCH(int, msgid);
    CMessageParser parser;
    MessageHeader h;
    char dest[64] = {};
    // A value that fits no row. parse() has to set it to 0 for refused input too, because the last
    // comparison uses it as the number of bytes to take from dest.
    unsigned bodyLength = 99;
    QCOMPARE(int(parser.parse(input.constData(), unsigned(input.size()), h, dest, sizeof dest,
                              &bodyLength)),
             result);
    QCOMPARE(int(h.msgid), msgid);
    QCOMPARE(QByteArray(dest, int(bodyLength)), body);
}

// The two replies carry the start sequence in different places: a login reply in its last four
// bytes, after JSON of any length, and a re-login reply in the second of its two words. Too short
// a body gives 0 from both functions.
void TestReliableWire::startSequences()
{
    const QByteArray login = "{\"a\":1}" + be32(5);
    const auto *p = reinterpret_cast<const uint8_t *>(login.constData());
    QCOMPARE(login_reply_start_seq(p, size_t(login.size())), 5u);
    // Three bytes cannot hold the number, although the buffer goes on behind them: the length
    // passed in decides, not the content.
    QCOMPARE(login_reply_start_seq(p, 3), 0u);
    const QByteArray relogin = be32(77) + be32(9);
    const auto *r = reinterpret_cast<const uint8_t *>(relogin.constData());
    QCOMPARE(relogin_reply_start_seq(r, 8), 9u);
    QCOMPARE(relogin_reply_start_seq(r, 7), 0u);
}

void TestReliableWire::hostName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");

    // The longest label that is allowed. The rows for 63 and 64 characters test both sides of that
    // limit.
    const QString l63(63, 'a');
    QTest::newRow("plain com") << "push.example.com" << true;
    QTest::newRow("upper-case tld") << "push.example.COM" << true;
    QTest::newRow("upper-case name") << "PUSH.EXAMPLE.NET" << true;
    QTest::newRow("mixed-case tld") << "push.example.Org" << true;
    // Ignoring case must not make an unknown last label acceptable.
    QTest::newRow("upper-case unknown tld") << "push.EXAMPLE" << false;
    QTest::newRow("localhost") << "localhost" << false;
    // A single label is enough if it is a known top-level domain; "localhost" above fails because
    // it is not one.
    QTest::newRow("bare tld") << "com" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("two dots") << "a..example.com" << false;
    QTest::newRow("leading dot") << ".example.com" << false;
    QTest::newRow("trailing dot") << "example.com." << false;
    QTest::newRow("label of 63") << l63 + ".com" << true;
    QTest::newRow("label of 64") << l63 + "a.com" << false;
    // 3 * (63 + 1) + 57 + ".com" = 253 characters.
    const QString prefix = l63 + '.' + l63 + '.' + l63 + '.';
    QTest::newRow("name of 253") << prefix + QString(57, 'b') + ".com" << true;
    // The last label has 58 characters, well below 63, so it is the total length alone that makes
    // this name invalid.
    QTest::newRow("name of 254") << prefix + QString(58, 'b') + ".com" << false;
    QTest::newRow("dash inside") << "my-host.example.org" << true;
    QTest::newRow("dash first") << "-host.example.org" << false;
    QTest::newRow("dash before dot") << "host-.example.org" << false;
    QTest::newRow("dash last") << "host.example.org-" << false;
    QTest::newRow("underscore first") << "_srv.example.net" << true;
    QTest::newRow("underscore inside") << "a_b.example.net" << true;
    QTest::newRow("blank") << "a b.example.net" << false;
    // toStdString() yields UTF-8, so the check meets the accented letter as two bytes above 0x7f.
    QTest::newRow("non-ascii") << QString::fromUtf8("caf\xc3\xa9.example.net") << false;
    QTest::newRow("punctuation") << "a+b.example.net" << false;
    QTest::newRow("unknown tld") << "example.notatld" << false;
    // The encoded form of an international domain contains two dashes in a row, which must pass
    // since neither is at the edge of the label.
    QTest::newRow("idn tld") << "example.xn--p1ai" << true;
    QTest::newRow("country code") << "example.de" << true;
    QTest::newRow("newer generic") << "example.photography" << true;
}

void TestReliableWire::hostName()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(is_valid_host_name(name.toStdString()), valid);
}

void TestReliableWire::helloReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("result 0") << be32(0) << int(kRecvOk) << true;
    QTest::newRow("result 2") << be32(2) << int(kRecvOk) << true;
    // A reply without a result word counts as accepted; of these rows just the explicit 1 is
    // refused.
    QTest::newRow("no body") << QByteArray() << int(kRecvOk) << true;
    QTest::newRow("refused") << be32(1) << int(kRecvHelloRefused) << false;
}

void TestReliableWire::helloReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(bool, accepted);
    WindowFixture f;
    f.window.send_hello();
    QCOMPARE(f.window.hello_count(), 1);
    QCOMPARE(f.socket.sent.size(), size_t(1));
    QCOMPARE(f.socket.sent[0].msgid, quint16(kMsgHello));
    QCOMPARE(f.feed(message(kMsgHelloReply, 1, 0, 0, body)), result);
    // The comparison yields a bool that must equal the column. An accepted hello gives exactly one
    // status, and a refused one must not give that list.
    QCOMPARE(f.frame.statuses == std::vector<unsigned>{kWindowHelloAccepted}, accepted);
    QVERIFY(f.frame.delivered.empty());
}

// One login reply does several things at once: the uid comes from the header, the start sequence
// from the last four bytes, the count of hellos goes back from 1 to 0, the status is reported and
// the JSON is delivered without its tail.
void TestReliableWire::loginReplyStartsSequenceAndStripsIt()
{
    WindowFixture f;
    f.window.send_hello();
    f.feed(message(kMsgLoginReply, kChannelNotification, 42, 0, "{\"code\":0}" + be32(5)));
    QCOMPARE(f.window.start_seq(), 5u);
    QCOMPARE(f.window.user_uid(), 42u);
    QCOMPARE(f.window.hello_count(), 0);
    QCOMPARE(f.frame.statuses, std::vector<unsigned>{kWindowLoggedIn});
    QCOMPARE(f.frame.delivered.size(), size_t(1));
    QCOMPARE(f.frame.delivered[0].first, quint16(kMsgLoginReply));
    QCOMPARE(f.frame.delivered[0].second, QByteArray("{\"code\":0}"));
    QVERIFY(f.frame.terminated);
}

void TestReliableWire::shortLoginReplyIsDropped()
{
    WindowFixture f;
    f.feed(message(kMsgLoginReply, kChannelNotification, 42, 0, "ab"));
    QVERIFY(f.frame.delivered.empty());
    QVERIFY(f.frame.statuses.empty());
    // Start sequence 1 and uid 0 are the values of a window that has seen no login, so the dropped
    // reply changed nothing.
    QCOMPARE(f.window.start_seq(), 1u);
    QCOMPARE(f.window.user_uid(), 0u);
}

void TestReliableWire::reliableChannelDropsDuplicates()
{
    WindowFixture f;
    f.login(50); // channel 2 ignores the start sequence
    // Removes the delivery of the login reply itself, which would otherwise head the list.
    f.frame.delivered.clear();
    f.feedSeq(5, kChannelReliable);
    f.feedSeq(5, kChannelReliable);
    f.feedSeq(6, kChannelReliable);
    QCOMPARE(f.frame.bodies(), seqBodies({5, 6}));
    // The duplicate is acknowledged as well. If the first acknowledgement got lost, a peer that
    // heard nothing more would keep sending the message.
    QCOMPARE(f.socket.acks(5), 2);
    QCOMPARE(f.socket.acks(6), 1);
    const Sent &ack = f.socket.sent.back();
    QCOMPARE(ack.channel, quint16(kChannelReliable));
    // Channel and uid are echoed from the message being acknowledged: 7, not the 42 of the login.
    QCOMPARE(ack.uid, 7u);
}

void TestReliableWire::seenListKeepsLast300()
{
    WindowFixture f;
    for (quint32 s = 600; s <= 1000; ++s)
        f.feedSeq(s, kChannelReliable);
    // The top is the highest number received. 600 to 1000 inclusive makes 401 messages, and no
    // login is needed for this channel to take them.
    QCOMPARE(f.window.reliable_top(), 1000u);
    QCOMPARE(f.frame.delivered.size(), size_t(401));
    // Duplicates inside the window and numbers older than it are acknowledged, not delivered.
    f.feedSeq(650, kChannelReliable);
    f.feedSeq(999, kChannelReliable);
    // Exactly one window width below the top, computed from the constant so that the boundary
    // moves with it.
    f.feedSeq(1000 - CReliableWindow::kReliableWindow, kChannelReliable);
    QCOMPARE(f.frame.delivered.size(), size_t(401));
    // One acknowledgement from the loop and one for the repeat.
    QCOMPARE(f.socket.acks(650), 2);
    // A gap inside the window is filled once; a jump past the whole window forgets the rest.
    f.feedSeq(1003, kChannelReliable);
    // 1003 left 1001 and 1002 open. The first 1002 is new and the second a duplicate, so the count
    // rises by two to 403.
    f.feedSeq(1002, kChannelReliable);
    f.feedSeq(1002, kChannelReliable);
    QCOMPARE(f.frame.delivered.size(), size_t(403));
    f.feedSeq(5000, kChannelReliable);
    // 4999 lies inside the window that now ends at 5000 and was never received. A mark left over
    // from the old range must not make it look like a duplicate.
    f.feedSeq(4999, kChannelReliable);
    QCOMPARE(f.frame.delivered.size(), size_t(405));
}

void TestReliableWire::sequenceNumbersWrap_data()
{
    QTest::addColumn<int>("channel");
    QTest::newRow("reliable") << int(kChannelReliable);
    QTest::newRow("sequence") << int(kChannelSequence);
}

void TestReliableWire::sequenceNumbersWrap()
{
    QFETCH(int, channel);
    WindowFixture f;
    // Two below the wrap. Plain comparison would take 0 for older than 0xfffffffe, but modulo 2^32
    // it is two steps ahead.
    f.login(0xfffffffeu);
    f.frame.delivered.clear();
    // Arriving out of order across the wrap: 0 and 1 come after 0xffffffff.
    f.feedSeq(0u, quint16(channel));
    f.feedSeq(0xffffffffu, quint16(channel));
    f.feedSeq(0xfffffffeu, quint16(channel));
    f.feedSeq(1u, quint16(channel));
    const QList<QByteArray> inOrder{"m4294967294", "m4294967295", "m0", "m1"};
    // The sequence channel holds 0 and 0xffffffff until 0xfffffffe arrives, then releases the
    // three in order. The reliable channel delivers on arrival, so there the number of bodies is
    // checked and not their order.
    if (channel == kChannelSequence) {
        QCOMPARE(f.frame.bodies(), inOrder);
        QCOMPARE(f.window.start_seq(), 1u + 1u);
    } else {
        QCOMPARE(f.frame.bodies().size(), 4);
        // 1 counts as higher than 0xffffffff, so the top has moved across the wrap.
        QCOMPARE(f.window.reliable_top(), 1u);
    }
    // Each again: nothing more is delivered.
    for (quint32 s : {0xfffffffeu, 0xffffffffu, 0u, 1u})
        f.feedSeq(s, quint16(channel));
    QCOMPARE(f.frame.bodies().size(), 4);
}

void TestReliableWire::sequenceChannelDeliversInOrder()
{
    WindowFixture f;
    f.login(5);
    f.frame.delivered.clear();
    f.feedSeq(7);
    f.feedSeq(6);
    QVERIFY(f.frame.delivered.empty());
    // The list is ordered by sequence number, not by arrival: 7 came first.
    QCOMPARE(f.window.held_seqs(), (std::vector<uint32_t>{6, 7}));
    f.feedSeq(5);
    QCOMPARE(f.frame.bodies(), seqBodies({5, 6, 7}));
    QVERIFY(f.frame.terminated);
    QCOMPARE(f.window.start_seq(), 8u);
    // One acknowledgement per message. Releasing a held message does not send another.
    QCOMPARE(f.socket.acks(5) + f.socket.acks(6) + f.socket.acks(7), 3);
}

void TestReliableWire::sequenceChannelLateAndDuplicate()
{
    WindowFixture f;
    f.login(5);
    f.frame.delivered.clear();
    // 3 lies before the start sequence 5, so it is acknowledged and dropped.
    f.feedSeq(3);
    QCOMPARE(f.socket.acks(3), 1);
    QVERIFY(f.frame.delivered.empty());
    f.feedSeq(9);
    f.feedSeq(9);
    QCOMPARE(f.socket.acks(9), 2);
    // The second 9 is acknowledged again but takes no second place in the list.
    QCOMPARE(f.window.held_seqs(), std::vector<uint32_t>{9});
}

void TestReliableWire::startSequenceResetKeepsLaterHeld()
{
    WindowFixture f;
    // Without a login the window awaits 1, so both 8 and 12 are ahead of their turn and held.
    f.feedSeq(8);
    f.feedSeq(12);
    f.login(10);
    // The new start is 10. 8 can no longer become due and is discarded, while 12 is still to come
    // and stays.
    QCOMPARE(f.window.held_seqs(), std::vector<uint32_t>{12});
    f.frame.delivered.clear();
    f.feedSeq(10);
    QCOMPARE(f.frame.bodies(), seqBodies({10}));
    // 11 closes the last gap, so the 12 held since before the login follows in the same call.
    f.feedSeq(11);
    QCOMPARE(f.frame.bodies(), seqBodies({10, 11, 12}));
    QCOMPARE(f.window.start_seq(), 13u);
}

void TestReliableWire::otherChannelsAndKick()
{
    WindowFixture f;
    // Channel 4 is neither acknowledged nor delivered, yet the result is kRecvOk, so the caller
    // sees no error.
    QCOMPARE(f.feedSeq(4, 4), int(kRecvOk));
    QVERIFY(f.frame.delivered.empty());
    QVERIFY(f.socket.sent.empty());
    // Being kicked reaches the caller as a return value and does not go through the message
    // receiver.
    QCOMPARE(f.feed(message(kMsgKicked, 1, 0, 0, {})), int(kRecvKicked));
    QCOMPARE(f.feed(message(kMsgHeartbeatReply, 1, 0, 0, "ignored")), int(kRecvOk));
    QVERIFY(f.frame.delivered.empty());
    // A truncated message is dropped, never read past its end.
    QCOMPARE(f.feed(message(300, 1, 0, 0, "hello").left(17)), int(kRecvOk));
    QVERIFY(f.frame.delivered.empty());
}

void TestReliableWire::fullHeldListAsksForResync()
{
    Timing t;
    // Small enough for 6, 7 and 8 to fill the list while 5 is missing.
    t.maxHeldMessages = 3;
    WindowFixture f(t);
    f.login(5);
    f.frame.statuses.clear();
    for (quint32 s = 6; s <= 8; ++s)
        f.feedSeq(s);
    QVERIFY(f.frame.statuses.empty());
    f.feedSeq(9);
    // The message that does not fit is neither held nor acknowledged: the peer resends it.
    QCOMPARE(f.window.held_seqs(), (std::vector<uint32_t>{6, 7, 8}));
    QCOMPARE(f.socket.acks(9), 0);
    QCOMPARE(f.frame.statuses, std::vector<unsigned>{kWindowResyncWanted});
    // The awaited message still gets in and releases the others.
    f.feedSeq(5);
    QCOMPARE(f.window.start_seq(), 9u);
    QVERIFY(f.window.held_seqs().empty());
}

void TestReliableWire::persistentGapAsksForResyncOnce()
{
    Timing t;
    t.gapResyncMs = 1000;
    WindowFixture f(t);
    f.login(5);
    f.frame.statuses.clear();
    f.feedSeq(6);
    // Read after the message was held, so the gap is at least 0 ms old at this time and normally
    // far below the limit. Later times are passed in as sums, and the test never has to sleep.
    const int64_t now = now_ms();
    f.window.check_gap(now);
    QVERIFY(f.frame.statuses.empty());
    f.window.check_gap(now + 1500);
    QCOMPARE(f.frame.statuses, std::vector<unsigned>{kWindowResyncWanted});
    // Restarts the waiting time. At +1600 just 100 ms have passed since the request, at +2600 it
    // is 1100 ms and the limit of 1000 is exceeded again.
    f.window.resync_sent(now + 1500);
    f.window.check_gap(now + 1600);
    QCOMPARE(f.frame.statuses.size(), size_t(1));
    f.window.check_gap(now + 2600);
    QCOMPARE(f.frame.statuses.size(), size_t(2));
}

void TestReliableWire::resyncReplyIsNotAReconnect()
{
    WindowFixture f;
    f.login(5);
    f.feedSeq(6);
    f.feedSeq(7);
    f.frame.statuses.clear();
    f.frame.delivered.clear();
    // Tells the window that the next re-login reply answers its own request. The second reply
    // below has no such call before it and is therefore reported as a reconnect.
    f.window.resync_sent(now_ms());
    // The server gave up on 5: the held messages become due at once.
    f.feed(message(kMsgReloginReply, 1, 42, 0, be32(0) + be32(6)));
    // The second word, 6, becomes the start sequence. 6 and 7 are released without a status
    // report, and the window still counts as logged in.
    QVERIFY(f.frame.statuses.empty());
    QCOMPARE(f.frame.bodies(), seqBodies({6, 7}));
    QCOMPARE(f.window.status(), unsigned(kWindowLoggedIn));
    // A later re-login reply after a real reconnect is reported.
    f.feed(message(kMsgReloginReply, 1, 42, 0, be32(0) + be32(8)));
    QCOMPARE(f.frame.statuses, std::vector<unsigned>{kWindowReloginAccepted});
}

// Needs no graphical session, since nothing here uses a window or widget.
QTEST_GUILESS_MAIN(TestReliableWire)
#include "tst_reliablewire.moc"
