/*
 * Edits, limits and sends one chat message. Typing, emoticons and pastes change the document, and
 * each change reaches onTextChanged, which cuts characters before the cursor when the plain form
 * exceeds the byte limit. Return leads to sendMessage, which checks the interval and the word
 * filter before it emits the plain form. An emoticon is an image in the document whose name
 * carries its number behind kEmotionScheme; plainMessageWithout reads the number back from there.
 */
#include "orvane/classroomwindow/canvas/chat/chatinputview.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/canvas/chat/chatdisplayview.h"
#include "orvane/common/sensityword/sensitywordutility.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace OV {

namespace {

const QString kEmotionScheme = QStringLiteral("emotion://");

QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

} // namespace

ChatInputView::ChatInputView(QWidget *parent)
    : QTextEdit(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("ChatInputView"));
    setFixedSize(257, 46);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setPlaceholderText(text("IDS_CHAT_TIP"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QFile css(QStringLiteral(":/Css/ChatInputScrollBar.css"));
    if (css.open(QIODevice::ReadOnly))
        verticalScrollBar()->setStyleSheet(QString::fromUtf8(css.readAll()));

    m_mutedLabel = new QLabel(text("IDS_CHAT_FORBIDDEN"), this);
    m_mutedLabel->setObjectName(QStringLiteral("ProhibitLabel"));
    m_mutedLabel->setAlignment(Qt::AlignCenter);
    m_mutedLabel->setFixedSize(size());
    m_mutedLabel->hide();

    connect(this, &QTextEdit::textChanged, this, &ChatInputView::onTextChanged);

    m_words = new SensityWordUtility(this);
    m_words->refresh();
}

ChatInputView::~ChatInputView()
{
    // The filter is a child object that the base destructor deletes, so its thread has to end here
    // first.
    m_words->requestStop();
    m_words->wait();
}

void ChatInputView::setLocked(bool locked)
{
    // The draft is dropped on unlocking as well as on locking, so a caller that wants to keep it
    // must not repeat a state already set.
    clear();
    setEnabled(!locked);
    setPlaceholderText(locked ? QString() : text("IDS_CHAT_TIP"));
    m_mutedLabel->setVisible(locked);
}

void ChatInputView::insertEmotion(int number)
{
    QTextCursor cursor = textCursor();
    insertEmotionAt(cursor, number);
    // textCursor() hands out a copy; without this the visible cursor would not follow the
    // insertion.
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ChatInputView::insertEmotionAt(QTextCursor &cursor, int number)
{
    // Only the program's own pictures: a pasted number outside the set inserts nothing.
    if (number < 1 || number > ChatDisplayView::kEmotionCount)
        return;
    const QImage image(QStringLiteral(":/Emotion/%1.png").arg(number));
    if (image.isNull())
        return;
    const QString name = kEmotionScheme + QString::number(number);
    // The image is registered under the same name the format carries, which is how the document
    // finds the picture when it draws.
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    cursor.insertImage(format);
}

// Works in two passes: the first notes the image name at each picture's position, the second walks
// the raw text, whose indexes equal cursor positions, so from and to can come straight from a
// cursor. "Hi", emoticon 5 and "!" are four raw characters and give "Hi[:5:]!". With from equal to
// to, nothing is left out.
QString ChatInputView::plainMessageWithout(int from, int to) const
{
    const QTextDocument *doc = document();
    QHash<int, QString> images;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            // The same emoticon twice in a row can be one fragment of length 2, so every position
            // in it gets the name.
            for (int p = fragment.position(); p < fragment.position() + fragment.length(); ++p)
                images.insert(p, name);
        }
    }

    const QString raw = doc->toRawText();
    QString out;
    out.reserve(raw.size() + 1);
    for (int p = 0; p < raw.size(); ++p) {
        if (p >= from && p < to)
            continue;
        const QChar c = raw.at(p);
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out += QLatin1Char('\n');
        } else if (c == QChar::ObjectReplacementCharacter) {
            // An object whose name lacks the scheme adds nothing to the message.
            const QString name = images.value(p);
            if (name.startsWith(kEmotionScheme))
                out += QLatin1String("[:") + name.midRef(kEmotionScheme.size()) + QLatin1String(":]");
        } else {
            out += c;
        }
    }
    out += QLatin1Char('\n');
    // Both calls remove the line break added above. Inner breaks survive only trimmed(): "a", a
    // new paragraph and "b" become "a\nb" for a controller and "a b" for a student.
    return m_controller ? out.trimmed() : out.simplified();
}

QString ChatInputView::toPlainMessage() const
{
    return plainMessageWithout(0, 0);
}

int ChatInputView::plainBytesWithout(int from, int to) const
{
    // The limit counts UTF-8 bytes of the plain form, not characters: emoticon 12 costs the six
    // bytes of "[:12:]", so ten of them fill a student's 60.
    return plainMessageWithout(from, to).toUtf8().size();
}

void ChatInputView::onTextChanged()
{
    // Removing text below emits textChanged again; the flag keeps that inner call from starting a
    // second trim.
    if (m_trimming)
        return;
    const int limit = maxBytes();
    if (plainBytesWithout(0, 0) <= limit)
        return;
    m_trimming = true;
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    const int end = cursor.position();
    // What deleting characters before the cursor one by one would reach, found by bisection:
    // the plain form never grows when a character goes, and a long paste must not cost a pass
    // over the whole text per character.
    int count = end;
    // When even removing everything before the cursor is not enough, count stays at end and all of
    // it goes, while the text behind the cursor is kept.
    if (end > 0 && plainBytesWithout(0, end) <= limit) {
        // Removing nothing is already known to be too little, so the search starts at 1. For a
        // student with 70 plain letters and the cursor at the end, removing 35 or 18 fits,
        // removing 9 leaves 61 bytes and does not, and the search closes on 10.
        int low = 1;
        while (low < count) {
            const int middle = low + (count - low) / 2;
            if (plainBytesWithout(end - middle, end) <= limit)
                count = middle;
            else
                low = middle + 1;
        }
    }
    int from = end - count;
    const QString raw = document()->toRawText();
    // A cut between the halves of a surrogate pair would leave a broken character, so the high
    // half goes too.
    if (from > 0 && from < raw.size() && raw.at(from).isLowSurrogate())
        --from;
    if (from < end) {
        cursor.setPosition(from);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        setTextCursor(cursor);
    }
    m_trimming = false;
}

void ChatInputView::sendMessage()
{
    // A picture counts as a character here, so a message of emoticons alone gets through.
    if (toPlainText().isEmpty())
        return;
    const auto now = quint32(m_clock() / 1000);
    const quint32 interval = m_controller ? kControllerIntervalS : kStudentIntervalS;
    // Unsigned on purpose: a clock set back gives a huge difference and lets the message pass.
    if (now - m_lastSendS < interval) {
        // A refused try keeps the draft and leaves m_lastSendS alone, so pressing again does not
        // lengthen the wait: a student who sent at second 100 is refused at 104 and passes at 105.
        emit inputFast();
        return;
    }
    if (!m_words->containsSensitiveWord(toPlainText()).isEmpty()) {
        ToastWidget::showToast(this, text("IDS_CHAT_HAS_SENSITY_WORD"), 3000);
        return;
    }
    // Built before clear(), which empties the document it reads.
    const QString message = toPlainMessage();
    clear();
    // Spaces alone pass the first test but reduce to nothing: the box is cleared, no signal goes
    // out and the interval still starts anew.
    if (!message.isEmpty())
        emit inputSent(message);
    m_lastSendS = now;
}

bool ChatInputView::pasteHtml(const QString &html)
{
    QDomDocument dom;
    if (!dom.setContent(html))
        return false;
    const QDomNodeList paragraphs = dom.elementsByTagName(QStringLiteral("p"));
    if (paragraphs.isEmpty())
        return false;
    QTextCursor cursor = textCursor();
    for (int i = 0; i < paragraphs.size(); ++i) {
        // Only direct children of a paragraph are looked at: text, links reduced to their text,
        // and emoticon images. Other elements add nothing.
        const QDomNodeList children = paragraphs.at(i).childNodes();
        for (int j = 0; j < children.size(); ++j) {
            const QDomNode node = children.at(j);
            if (node.isText()) {
                // The explicit default format keeps the text from taking over the formatting at
                // the cursor.
                cursor.insertText(node.toText().data(), QTextCharFormat());
                continue;
            }
            const QDomElement element = node.toElement();
            if (element.tagName() == QLatin1String("a")) {
                cursor.insertText(element.text(), QTextCharFormat());
            } else if (element.tagName() == QLatin1String("img")) {
                const QString src = element.attribute(QStringLiteral("src"));
                bool ok = false;
                const int number = src.startsWith(kEmotionScheme)
                                       ? src.midRef(kEmotionScheme.size()).toInt(&ok)
                                       : 0;
                if (ok)
                    insertEmotionAt(cursor, number);
            }
        }
    }
    setTextCursor(cursor);
    return true;
}

bool ChatInputView::canInsertFromMimeData(const QMimeData *source) const
{
    return m_controller && QTextEdit::canInsertFromMimeData(source);
}

void ChatInputView::insertFromMimeData(const QMimeData *source)
{
    // Every way of pasting ends here (keys, the selection's middle click): students never paste.
    if (!m_controller || !source)
        return;
    // HTML comes first because it can carry emoticons. pasteHtml returns false only before it has
    // inserted anything, so the plain text never doubles a partial paste.
    if (!(source->hasHtml() && pasteHtml(source->html()))) {
        const QString plain = source->text();
        if (!plain.isEmpty())
            textCursor().insertText(plain, QTextCharFormat());
    }
    ensureCursorVisible();
}

void ChatInputView::keyPressEvent(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    // The second test also catches Ctrl+V with a further modifier held, such as Shift.
    if (event->matches(QKeySequence::Paste) || (control && event->key() == Qt::Key_V)) {
        if (m_controller)
            insertFromMimeData(QApplication::clipboard()->mimeData());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only Control is looked at, so Shift+Return sends too. Ctrl+Return from a student is
        // swallowed without effect.
        if (!control)
            sendMessage();
        else if (m_controller)
            textCursor().insertBlock();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

} // namespace OV
