#pragma once

#include <cmath>
#include <limits>

#include "orvane/common/jsoninteger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

// Declarative JSON-to-struct mapping. For each reply struct a builder lists which JSON key
// fills which member; parseJson walks that list over one document. A key that is missing
// or null is skipped; a value that does not convert ends the parse there, so the members
// after it keep their defaults.

namespace OV {

template <typename S>
class FieldConverterBase
{
public:
    explicit FieldConverterBase(const QString &key) : m_key(key) {}
    virtual ~FieldConverterBase() = default;
    virtual bool convert(const QVariant &value, S *object) = 0;
    const QString &key() const { return m_key; }

private:
    QString m_key;
};

template <typename S>
using ConverterList = std::vector<std::unique_ptr<FieldConverterBase<S>>>;

template <typename F>
class ValueConverter
{
public:
    virtual ~ValueConverter() = default;
    virtual bool convert(const QVariant &value, F *out) = 0;
};

template <typename S, typename F>
class FieldConverter final : public FieldConverterBase<S>
{
public:
    FieldConverter(const QString &key, F S::*member, ValueConverter<F> *converter)
        : FieldConverterBase<S>(key), m_member(member), m_converter(converter) {}

    bool convert(const QVariant &value, S *object) override
    {
        return m_converter->convert(value, object ? &(object->*m_member) : nullptr);
    }

private:
    F S::*m_member;
    std::unique_ptr<ValueConverter<F>> m_converter;
};

namespace detail {

template <typename T>
bool convertObject(const QVariant &value, const ConverterList<T> &list, T *out)
{
    if (value.userType() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = value.toMap();
    for (const auto &field : list) {
        const auto found = map.constFind(field->key());
        if (found == map.constEnd() || !found->isValid() || found->isNull())
            continue;
        if (!field->convert(*found, out))
            return false;
    }
    return true;
}

} // namespace detail

// The scalar leaf. Acceptance follows QVariant::canConvert, so it depends on the stored
// type only: a text that holds no number still converts to a numeric member (as 0) and a
// number to a text member; an object or a list converts to no scalar.
template <typename F>
class BasicValueConverter final : public ValueConverter<F>
{
public:
    bool convert(const QVariant &value, F *out) override
    {
        if (!value.canConvert(qMetaTypeId<F>()))
            return false;
        if (out)
            *out = value.value<F>();
        return true;
    }
};

// A service's result "code": a whole number, or a text of decimal digits. Anything else (a
// fraction, letters, a list) is unreadable, and an unreadable code must never pass for
// success, so it converts to nothing and the reply keeps its -1.
inline bool readResultCode(const QVariant &value, int *out)
{
    const int type = value.userType();
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int
        && type != QMetaType::QString)
        return false;
    JsonIntegerRules rules;
    rules.digitText = true;
    const std::optional<int> code = readJsonInteger<int>(QJsonValue::fromVariant(value), rules);
    if (code && out)
        *out = *code;
    return code.has_value();
}

class ResultCodeConverter final : public ValueConverter<int>
{
public:
    bool convert(const QVariant &value, int *out) override { return readResultCode(value, out); }
};

template <typename T>
class NestedValueConverter final : public ValueConverter<T>
{
public:
    ConverterList<T> &converters() { return m_list; }
    bool convert(const QVariant &value, T *out) override { return detail::convertObject(value, m_list, out); }

private:
    ConverterList<T> m_list;
};

template <typename F>
class RepeatedValueConverter final : public ValueConverter<QVector<F>>
{
public:
    bool convert(const QVariant &value, QVector<F> *out) override
    {
        if (value.userType() != QMetaType::QVariantList)
            return false;
        for (const QVariant &element : value.toList()) {
            F item{};
            if (!m_element.convert(element, &item))
                return false;
            if (out)
                out->append(item);
        }
        return true;
    }

private:
    BasicValueConverter<F> m_element;
};

template <typename T>
class RepeatedMessageConverter final : public ValueConverter<QVector<T>>
{
public:
    ConverterList<T> &converters() { return m_list; }
    bool convert(const QVariant &value, QVector<T> *out) override
    {
        if (value.userType() != QMetaType::QVariantList)
            return false;
        for (const QVariant &element : value.toList()) {
            T item;
            if (!detail::convertObject(element, m_list, &item))
                return false;
            if (out)
                out->append(item);
        }
        return true;
    }

private:
    ConverterList<T> m_list;
};

// One builder per struct type, specialised next to the struct: appends its field
// converters in the struct's key order.
template <typename T>
void buildConverters(ConverterList<T> &list);

// Helpers for the builders.
template <typename S, typename F>
void addField(ConverterList<S> &list, const char *key, F S::*member)
{
    list.emplace_back(new FieldConverter<S, F>(QString::fromLatin1(key), member, new BasicValueConverter<F>));
}

template <typename S>
void addResultCode(ConverterList<S> &list, const char *key, int S::*member)
{
    list.emplace_back(new FieldConverter<S, int>(QString::fromLatin1(key), member, new ResultCodeConverter));
}

template <typename S, typename U>
void addNested(ConverterList<S> &list, const char *key, U S::*member)
{
    auto *nested = new NestedValueConverter<U>;
    buildConverters<U>(nested->converters());
    list.emplace_back(new FieldConverter<S, U>(QString::fromLatin1(key), member, nested));
}

template <typename S, typename F>
void addRepeatedValue(ConverterList<S> &list, const char *key, QVector<F> S::*member)
{
    list.emplace_back(new FieldConverter<S, QVector<F>>(QString::fromLatin1(key), member,
                                                        new RepeatedValueConverter<F>));
}

template <typename S, typename U>
void addRepeatedMessage(ConverterList<S> &list, const char *key, QVector<U> S::*member)
{
    auto *repeated = new RepeatedMessageConverter<U>;
    buildConverters<U>(repeated->converters());
    list.emplace_back(new FieldConverter<S, QVector<U>>(QString::fromLatin1(key), member, repeated));
}

template <typename T>
bool parseJsonObject(const QJsonObject &object, const ConverterList<T> &list, T *out);

// Parses `json` and fills `out` key by key. False for a document that is no JSON (out
// untouched) or at the first value that does not convert (members before it stay written).
template <typename T>
bool parseJson(const QByteArray &json, const ConverterList<T> &list, T *out)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isNull())
        return false;
    return parseJsonObject(document.object(), list, out); // an array at the top yields no members
}

// The same over a document already parsed.
template <typename T>
bool parseJsonObject(const QJsonObject &object, const ConverterList<T> &list, T *out)
{
    for (const auto &field : list) {
        const QVariant value = object.value(field->key()).toVariant();
        if (!value.isValid() || value.isNull())
            continue;
        if (!field->convert(value, out))
            return false;
    }
    return true;
}

// Builds T's list, parses, and drops the list.
template <typename T>
bool parseJson(const QByteArray &json, T *out)
{
    ConverterList<T> list;
    buildConverters<T>(list);
    return parseJson(json, list, out);
}

} // namespace OV
