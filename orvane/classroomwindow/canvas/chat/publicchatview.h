#pragma once

#include <QFrame>
#include <QPoint>

#include <functional>
#include <optional>

class QEventLoop;

namespace OV {

class ChatDisplayView;
class ChatEmotionView;
class ChatInputView;
class ChatToolbarView;
class ZoneFrameWrapper;

// Sends one chat line to everybody in the room (cut to 255 bytes of UTF-8 at a character
// boundary); true when the room took it.
bool sendChatMessage(ZoneFrameWrapper *room, const QString &text);
// The local user's uid, 0 when the room cannot tell.
uint localChatUid(ZoneFrameWrapper *room);

// The classroom's public chat: input box, message list, tool bar and emoticon pop-up. The
// teacher and the assistant are its controllers: they may always write and may mute every
// student. A student writes only while the room allows chat and the student's own chat bit
// is set; lines from students who may not write are dropped on receipt, whatever their
// client sent. Lines show under the sender the room names, never under a uid in the text.
class PublicChatView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(PublicChatView)

public:
    static constexpr int kDockedWidth = 290;
    static constexpr int kDockedHeight = 442;
    static constexpr int kStandaloneWidth = 272;
    static constexpr int kStandaloneHeight = 412;

    // room null: the process's room wrapper.
    explicit PublicChatView(QWidget *parent = nullptr, ZoneFrameWrapper *room = nullptr);
    ~PublicChatView() override;

    void setController(bool controller);
    void setUserChatForbidden(bool forbidden);
    // The room's chat prohibition; force for the first report after joining, which is
    // announced only when chat is prohibited.
    void setGlobalProhibit(bool prohibit, bool force);
    // Shows a received line of that sender.
    void addSystemMessage(int senderId, const QString &text);
    // A message from the room's chat channel: `sender` is the uid the room reports. False
    // when nothing was shown (not a chat line, or a sender who may not write now).
    bool receiveChatMessage(uint sender, const QByteArray &bytes);
    // Null host: a frameless window of its own.
    void setHostWidget(QWidget *host);
    void showPanel();

    bool isController() const { return m_controller; }
    bool isUserChatForbidden() const { return m_userChatForbidden; }
    bool isGlobalProhibit() const { return m_globalProhibit; }

    // Opens the hidden game; unset (no classroom window), the game does not open.
    using GameOpener = std::function<void()>;
    void setGameOpener(GameOpener opener) { m_gameOpener = std::move(opener); }
    // One 32-bit draw of the game's chance; QRandomGenerator's global one by default.
    using RandomSource = std::function<quint32()>;
    void setRandomSource(RandomSource source) { m_random = std::move(source); }

    ChatInputView *inputView() const { return m_input; }
    ChatDisplayView *displayView() const { return m_display; }
    ChatToolbarView *toolbarView() const { return m_toolbar; }
    ChatEmotionView *emotionView() const { return m_emotion; }

signals:
    // prohibit: the state a controller's press asks the room for.
    void prohibitButtonClicked(bool prohibit);

public slots:
    void onInputSent(QString message);
    void onInputFast();
    void onToolButtonClicked(int id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutForMode();
    void updateInputState();
    void addLine(int senderId, int type, const QString &text);
    void addNotice(const char *key);
    bool shouldOpenGame(const QString &message);
    int bounded(int n);

    ZoneFrameWrapper *m_room;
    ChatInputView *m_input = nullptr;
    ChatDisplayView *m_display = nullptr;
    ChatToolbarView *m_toolbar = nullptr;
    ChatEmotionView *m_emotion = nullptr;
    bool m_controller = false;
    bool m_userChatForbidden = false;
    bool m_globalProhibit = false;
    bool m_inputLocked = false;
    std::optional<QPoint> m_dragOffset;
    // Set while the emoticon pop-up runs its local loop.
    QEventLoop *m_emotionLoop = nullptr;
    GameOpener m_gameOpener;
    RandomSource m_random;
};

} // namespace OV
