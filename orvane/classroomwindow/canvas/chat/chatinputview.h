#pragma once

#include <QTextEdit>

#include <functional>

class QLabel;

namespace OV {

class SensityWordUtility;

// The chat's edit box. Return sends; a message must not be empty, must not follow the last
// one too closely and must not hold a forbidden word. What it hands on is the plain form:
// the text with each emoticon written "[:n:]" and, for controllers, "\n" between
// paragraphs. Controllers (teacher, assistant) send faster and longer messages, may paste
// and may start new paragraphs; everyone else's text is cut to one simplified line.
class ChatInputView final : public QTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY(ChatInputView)

public:
    static constexpr int kControllerIntervalS = 1;
    static constexpr int kStudentIntervalS = 5;
    static constexpr int kControllerMaxBytes = 150;
    static constexpr int kStudentMaxBytes = 60;

    // Milliseconds since 1970; a test seam for the send interval.
    using Clock = std::function<qint64()>;

    explicit ChatInputView(QWidget *parent = nullptr);
    // Stops the word-list load and waits for its thread.
    ~ChatInputView() override;

    void setController(bool controller) { m_controller = controller; }
    bool isController() const { return m_controller; }
    // Locked: empty, disabled and showing the muted label instead of the placeholder.
    void setLocked(bool locked);
    void insertEmotion(int number);
    void sendMessage();
    QString toPlainMessage() const;
    // Clipboard HTML (well-formed XML with paragraphs); false when it cannot be used.
    bool pasteHtml(const QString &html);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    SensityWordUtility *wordFilter() const { return m_words; }
    QLabel *mutedLabel() const { return m_mutedLabel; }
    int maxBytes() const { return m_controller ? kControllerMaxBytes : kStudentMaxBytes; }

signals:
    void inputFast();
    void inputSent(QString message);

public slots:
    void onTextChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // The plain form of the content with the positions [from, to) left out.
    QString plainMessageWithout(int from, int to) const;
    int plainBytesWithout(int from, int to) const;
    void insertEmotionAt(QTextCursor &cursor, int number);

    bool m_controller = false;
    quint32 m_lastSendS = 0;
    bool m_trimming = false;
    QLabel *m_mutedLabel = nullptr;
    SensityWordUtility *m_words = nullptr;
    Clock m_clock;
};

} // namespace OV
