#pragma once

// Helpers of the score tests: the string table and user, clicks on QML items of a Quick
// widget, and score records.

#include "base/locale.h"
#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/scorepayloads.h"

#include <QApplication>
#include <QFile>
#include <QQuickItem>
#include <QQuickWidget>
#include <QtTest>

namespace OV {
namespace Test {

// The program's own look, so grabs show what users see.
inline void applySkin()
{
    QFile skin(QStringLiteral(":/skin.css"));
    if (skin.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

inline void setUpScoreTests(const QString &account)
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    CurrentUserSession::create(account);
    applySkin();
    Media::AVPlayer::setBackendFactory(Media::FakeBackend::factory());
    Media::FakeBackend::Media sound;
    sound.durationMs = 300;
    Media::FakeBackend::addMedia(QStringLiteral("qrc:/sound/score_card.wav"), sound);
}

inline void tearDownScoreTests()
{
    Media::FakeBackend::clearMedia();
    Media::AVPlayer::setBackendFactory({});
    CurrentUserSession::destroy();
}

inline QString scoreText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// Every item below `root` with the object name, in tree order (Repeater and PathView
// delegates are reached through the visual tree).
inline QList<QQuickItem *> quickItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            found << child;
        found << quickItems(child, name);
    }
    return found;
}

inline void clickItem(QQuickWidget *view, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

inline GetScoreCardNotifyResp cardList(const QVector<unsigned int> &scores, int current, int max, int reason = 0,
                                       const QString &url = QString())
{
    GetScoreCardNotifyResp r;
    r.score_list = scores;
    r.curr_score = current;
    r.max_score = max;
    r.send_card_reason = reason;
    r.item_url = url;
    r.item_name = QStringLiteral("Kite");
    return r;
}

inline GetAvailableGiftListResponse giftList(const QVector<qint64> &ids)
{
    GetAvailableGiftListResponse r;
    for (const qint64 id : ids) {
        AvailableGiftInfo gift;
        gift.item_id = id;
        gift.item_name = QStringLiteral("Gift %1").arg(id);
        gift.item_url = QStringLiteral("http://127.0.0.1:1/gift%1.png").arg(id);
        r.items << gift;
    }
    return r;
}

} // namespace Test
} // namespace OV
