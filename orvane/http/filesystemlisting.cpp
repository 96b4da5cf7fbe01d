// The cloud disk's listing reader: one pass over the text of the bodies the service sends,
// the generic converters' rules for any other body.
#include "orvane/http/filesystemhttpparts.h"

#include "orvane/common/jsoninteger.h"
#include "orvane/common/protocol/jsonreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <utility>

namespace OV {

using FileSystemHttp::converters;
using FileSystemHttp::encodeFileUrls;

namespace {

bool readDirect(const QJsonValue &value, QString *out)
{
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

bool readDirect(const QJsonValue &value, bool *out)
{
    if (!value.isBool())
        return false;
    *out = value.toBool();
    return true;
}

// Whole numbers in the member's range, under 2^53 so the double holds them exactly; they
// convert to themselves whatever the stored number type.
template <typename F>
bool readDirect(const QJsonValue &value, F *out)
{
    const std::optional<F> number = readJsonInteger<F>(value);
    if (number)
        *out = *number;
    return number.has_value();
}

// False only for a present value that does not convert.
template <typename F, typename Key>
bool readEntryValue(const QJsonObject &entry, const QJsonValue &value, const Key &key, F *out)
{
    if (value.isUndefined() || readDirect(value, out))
        return true;
    // The rare value the direct reads do not take: converted as the generic converters see
    // it inside a list element.
    const QVariant slow = entry.toVariantMap().value(key);
    if (!slow.isValid() || slow.isNull())
        return true;
    return BasicValueConverter<F>().convert(slow, out);
}

template <typename F>
bool readEntryField(const QJsonObject &entry, QLatin1String key, F *out)
{
    return readEntryValue(entry, entry.value(key), QString(key), out);
}

bool readFileEntry(const QJsonValue &element, FSFileResponse *file)
{
    if (!element.isObject())
        return false;
    const QJsonObject entry = element.toObject();
    // One walk over the members: a lookup per key searched the entry ten times over. A member
    // that does not convert drops the whole entry, so the order they come in does not matter.
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        bool read = true;
        switch (key.size()) {
        case 6:
            if (key == QLatin1String("public"))
                read = readEntryValue(entry, value, key, &file->is_public);
            break;
        case 7:
            if (key == QLatin1String("fileurl"))
                read = readEntryValue(entry, value, key, &file->fileurl);
            break;
        case 8:
            if (key == QLatin1String("filepath"))
                read = readEntryValue(entry, value, key, &file->filepath);
            else if (key == QLatin1String("transurl"))
                read = readEntryValue(entry, value, key, &file->transurl);
            break;
        case 9:
            if (key == QLatin1String("file_size"))
                read = readEntryValue(entry, value, key, &file->file_size);
            break;
        case 11:
            if (key == QLatin1String("create_time"))
                read = readEntryValue(entry, value, key, &file->create_time);
            break;
        case 12:
            if (key == QLatin1String("trans_status"))
                read = readEntryValue(entry, value, key, &file->trans_status);
            break;
        case 13:
            if (key == QLatin1String("upload_status"))
                read = readEntryValue(entry, value, key, &file->upload_status);
            else if (key == QLatin1String("trans_zip_url"))
                read = readEntryValue(entry, value, key, &file->trans_zip_url);
            break;
        case 17:
            if (key == QLatin1String("trans_result_code"))
                read = readEntryValue(entry, value, key, &file->trans_result_code);
            break;
        default:
            break;
        }
        if (!read)
            return false;
    }
    return true;
}

bool readDirEntry(const QJsonValue &element, FSDirResponse *dir)
{
    if (!element.isObject())
        return false;
    const QJsonObject entry = element.toObject();
    return readEntryField(entry, QLatin1String("dir"), &dir->dir)
        && readEntryField(entry, QLatin1String("create_time"), &dir->create_time)
        && readEntryField(entry, QLatin1String("public"), &dir->is_public);
}

// A top-level value, read as parseJson reads it.
template <typename F>
bool readTopField(const QJsonObject &object, QLatin1String key, F *out)
{
    const QVariant value = object.value(key).toVariant();
    if (!value.isValid() || value.isNull())
        return true;
    return BasicValueConverter<F>().convert(value, out);
}

// Skipped: missing or null; false: present but no list, or an entry that does not convert
// (the entries before it are kept).
template <typename T>
bool readEntries(const QJsonObject &object, QLatin1String key, QVector<T> *out,
                 bool (*readEntry)(const QJsonValue &, T *))
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    const QJsonArray entries = value.toArray();
    out->reserve(out->size() + entries.size());
    for (const QJsonValue &element : entries) {
        T item;
        if (!readEntry(element, &item))
            return false;
        out->append(std::move(item));
    }
    return true;
}

// The listing's own keys in the order of its converter list.
void readListingBody(const QJsonObject &object, FSCDResponse *out)
{
    readTopField(object, QLatin1String("cd_dir"), &out->cd_dir)
        && readEntries(object, QLatin1String("files"), &out->files, &readFileEntry)
        && readEntries(object, QLatin1String("dirs"), &out->dirs, &readDirEntry)
        && readTopField(object, QLatin1String("public"), &out->is_public);
}

// A listing body read in one pass over its text, for the shape the service sends. The members
// kept must hold strings, whole numbers in their field's range, true or false; other members
// are checked as JSON and skipped. Anything else (another type, null, a kept member twice, a
// fraction or an exponent in any number, an escaped key, an unpaired surrogate, a control
// character, text that is not strict UTF-8, deep nesting) makes it give up, and the body is
// read through QJsonDocument: what it reads, that reader reads too.
class ListingScanner
{
public:
    explicit ListingScanner(const QByteArray &body)
        : m_at(body.constData())
        , m_end(body.constData() + body.size())
    {
    }

    // The top-level scalars the record keeps go to `head`, the entries to the vectors.
    bool read(QJsonObject *head, QVector<FSFileResponse> *files, QVector<FSDirResponse> *dirs)
    {
        unsigned seen = 0;
        const bool read = readMembers([&](QLatin1String key) {
            if (key == QLatin1String("code")) {
                qint64 code = 0;
                if (!once(&seen, 1)
                    || !readInteger(&code, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
                    return false;
                head->insert(key, code);
            } else if (key == QLatin1String("msg") || key == QLatin1String("cd_dir")) {
                QString text;
                if (!once(&seen, key.size() == 3 ? 2 : 4) || !readString(&text))
                    return false;
                head->insert(key, text);
            } else if (key == QLatin1String("public")) {
                bool value = false;
                if (!once(&seen, 8) || !readBool(&value))
                    return false;
                head->insert(key, value);
            } else if (key == QLatin1String("files")) {
                return once(&seen, 16) && readList(files, &ListingScanner::readFile);
            } else if (key == QLatin1String("dirs")) {
                return once(&seen, 32) && readList(dirs, &ListingScanner::readDir);
            } else {
                return skipValue(1);
            }
            return true;
        });
        space();
        return read && m_at == m_end;
    }

private:
    static bool once(unsigned *seen, unsigned bit)
    {
        if (*seen & bit)
            return false;
        *seen |= bit;
        return true;
    }

    void space()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char c)
    {
        space();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // One object: `member` reads the value of each key, false for a value it does not take.
    template <typename Member>
    bool readMembers(Member &&member)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            QLatin1String key;
            if (!readKey(&key) || !take(':') || !member(key))
                return false;
        } while (take(','));
        return take('}');
    }

    // Keys in plain ASCII only.
    bool readKey(QLatin1String *key)
    {
        if (!take('"'))
            return false;
        const char *start = m_at;
        while (m_at < m_end && *m_at != '"') {
            const uchar c = uchar(*m_at);
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return false;
            ++m_at;
        }
        if (m_at == m_end)
            return false;
        *key = QLatin1String(start, int(m_at - start));
        ++m_at;
        return true;
    }

    bool readString(QString *out)
    {
        space();
        if (m_at == m_end || *m_at != '"')
            return false;
        // Plain ASCII, the common case, in a string of its own size; the rest as the strict
        // JSON reader decodes it.
        for (const char *at = m_at + 1; at < m_end; ++at) {
            const uchar c = uchar(*at);
            if (c == '"') {
                *out = QString::fromLatin1(m_at + 1, int(at - m_at - 1));
                m_at = at + 1;
                return true;
            }
            if (c < 0x20 || c >= 0x80 || c == '\\')
                break;
        }
        return readJsonString(&m_at, m_end, out);
    }

    // A whole number without fraction or exponent, below 2^53 and within [min, max].
    bool readInteger(qint64 *out, qint64 min, qint64 max)
    {
        space();
        const bool negative = m_at < m_end && *m_at == '-';
        if (negative)
            ++m_at;
        if (m_at == m_end || *m_at < '0' || *m_at > '9')
            return false;
        qint64 value = 0;
        int digits = 0;
        if (*m_at == '0') {
            ++m_at;
            digits = 1;
        } else {
            while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
                if (++digits > 16)
                    return false;
                value = value * 10 + (*m_at++ - '0');
            }
        }
        if (m_at < m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E' || (*m_at >= '0' && *m_at <= '9')))
            return false;
        if (value > 9007199254740991LL)
            return false;
        value = negative ? -value : value;
        if (value < min || value > max)
            return false;
        *out = value;
        return true;
    }

    bool readLiteral(const char *word, int size)
    {
        space();
        if (m_end - m_at < size || qstrncmp(m_at, word, uint(size)) != 0)
            return false;
        m_at += size;
        return true;
    }

    bool readBool(bool *out)
    {
        if (readLiteral("true", 4)) {
            *out = true;
            return true;
        }
        if (readLiteral("false", 5)) {
            *out = false;
            return true;
        }
        return false;
    }

    // Skipped numbers are whole too: a fraction or an exponent may be one QJsonDocument refuses.
    bool skipNumber()
    {
        qint64 ignored = 0;
        return readInteger(&ignored, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    }

    bool skipValue(int depth)
    {
        space();
        if (m_at == m_end || depth > 32)
            return false;
        switch (*m_at) {
        case '"': {
            QString ignored;
            return readString(&ignored);
        }
        case '{':
            return readMembers([this, depth](QLatin1String) { return skipValue(depth + 1); });
        case '[':
            ++m_at;
            if (take(']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case 't': return readLiteral("true", 4);
        case 'f': return readLiteral("false", 5);
        case 'n': return readLiteral("null", 4);
        default: return skipNumber();
        }
    }

    template <typename T>
    bool readList(QVector<T> *out, bool (ListingScanner::*readEntry)(T *))
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            T entry;
            if (!(this->*readEntry)(&entry))
                return false;
            out->append(std::move(entry));
        } while (take(','));
        return take(']');
    }

    template <typename F>
    bool readNumberField(F *out)
    {
        qint64 value = 0;
        if (!readInteger(&value, qint64(std::numeric_limits<F>::min()), qint64(std::numeric_limits<F>::max())))
            return false;
        *out = F(value);
        return true;
    }

    bool readFile(FSFileResponse *file)
    {
        unsigned seen = 0;
        return readMembers([&](QLatin1String key) {
            if (key == QLatin1String("fileurl"))
                return once(&seen, 1) && readString(&file->fileurl);
            if (key == QLatin1String("filepath"))
                return once(&seen, 2) && readString(&file->filepath);
            if (key == QLatin1String("transurl"))
                return once(&seen, 4) && readString(&file->transurl);
            if (key == QLatin1String("trans_zip_url"))
                return once(&seen, 8) && readString(&file->trans_zip_url);
            if (key == QLatin1String("trans_status"))
                return once(&seen, 16) && readNumberField(&file->trans_status);
            if (key == QLatin1String("create_time"))
                return once(&seen, 32) && readNumberField(&file->create_time);
            if (key == QLatin1String("file_size"))
                return once(&seen, 64) && readNumberField(&file->file_size);
            if (key == QLatin1String("upload_status"))
                return once(&seen, 128) && readNumberField(&file->upload_status);
            if (key == QLatin1String("trans_result_code"))
                return once(&seen, 256) && readNumberField(&file->trans_result_code);
            if (key == QLatin1String("public"))
                return once(&seen, 512) && readBool(&file->is_public);
            return skipValue(2);
        });
    }

    bool readDir(FSDirResponse *dir)
    {
        unsigned seen = 0;
        return readMembers([&](QLatin1String key) {
            if (key == QLatin1String("dir"))
                return once(&seen, 1) && readString(&dir->dir);
            if (key == QLatin1String("create_time"))
                return once(&seen, 2) && readNumberField(&dir->create_time);
            if (key == QLatin1String("public"))
                return once(&seen, 4) && readBool(&dir->is_public);
            return skipValue(2);
        });
    }

    const char *m_at;
    const char *m_end;
};

// The body in the service's own shape, read by the scanner; false, with `out` untouched, for
// any other body.
bool readPlainListing(const QByteArray &body, FSCDResponse *out)
{
    QJsonObject head;
    QVector<FSFileResponse> files;
    QVector<FSDirResponse> dirs;
    if (!ListingScanner(body).read(&head, &files, &dirs))
        return false;
    // The head's few values through the same converters as a document's.
    parseJsonObject(head, converters<FSCommonResponse>(), static_cast<FSCommonResponse *>(out));
    if (!readTopField(head, QLatin1String("cd_dir"), &out->cd_dir))
        return true;
    if (out->files.isEmpty())
        out->files = std::move(files);
    else
        out->files += files;
    out->dirs += dirs;
    readTopField(head, QLatin1String("public"), &out->is_public);
    return true;
}

} // namespace

void readFSListing(const QByteArray &body, FSCDResponse *out)
{
    // One pass over the text for the bodies the service sends (QJsonDocument builds a tree of
    // every value first, which costs more than reading the listing itself); any other body is
    // read straight from the document, with the generic converters' rules: a missing or null
    // key is skipped, the first value that does not convert ends the listing there.
    if (!readPlainListing(body, out)) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (document.isNull())
            return;
        const QJsonObject object = document.object();
        parseJsonObject(object, converters<FSCommonResponse>(), static_cast<FSCommonResponse *>(out));
        readListingBody(object, out);
    }
    for (FSFileResponse &file : out->files)
        encodeFileUrls(&file);
}

} // namespace OV
