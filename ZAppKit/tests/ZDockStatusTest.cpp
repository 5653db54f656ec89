/*
 * Checks the badges drawn onto the application icon and the unread count sent to the desktop
 * launcher. A ZDockStatusItem turns its images, text and padding into a layout of rectangles for
 * one corner of the icon, which the tests compare with worked numbers. ZDockStatusManager draws
 * its four corner items into the icon and sends the count over D-Bus. The manager is a single
 * shared object, so each test that uses it has to leave it empty for the next.
 */
#include "ZAppKit/dock/ZDockStatusManager.h"

#include "TestSupport/ZTestWait.h"
#include "TestSupport/ZPrivateBus.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using Position = ZDockStatusItem::Position;

// Uses the same pixel format as fromRows(), so the results can be compared directly.
QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// An image from rows of letters: W white, G green, B blue, R red.
QImage fromRows(const QList<const char *> &rows)
{
    // The width comes from the first row, so the other rows must be at least as long. A letter
    // other than G, B or R becomes white.
    QImage image(int(strlen(rows.first())), int(rows.size()), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const char c = rows[y][x];
            image.setPixelColor(x, y, c == 'G' ? QColor(Qt::green) : c == 'B' ? QColor(Qt::blue)
                                      : c == 'R' ? QColor(Qt::red) : QColor(Qt::white));
        }
    }
    return image;
}

TEST(ZDockStatusItemTest, ValuesAreKeptInRange)
{
    ZDockStatusItem item;
    item.setFontFraction(1.5);
    EXPECT_EQ(item.fontFraction(), 1.0);
    item.setFontFraction(-0.2);
    EXPECT_EQ(item.fontFraction(), 0.0);
    item.setEdgePadding(-3);
    EXPECT_EQ(item.edgePadding(), 0.0);
    item.setIconTextSpacing(-1);
    EXPECT_EQ(item.iconTextSpacing(), 0.0);
    ZDockStatusItem defaults;
    EXPECT_EQ(defaults.edgePadding(), 12.0);
    EXPECT_EQ(defaults.fontFraction(), 0.6);
    // The pixel size is the height times the font fraction: 50 x 0.6 = 30.
    QFont font = defaults.textFont(50);
    EXPECT_EQ(font.pixelSize(), 30);
    EXPECT_TRUE(font.bold());
}

// An item with neither text nor icon is not drawn, and a hidden one is not drawn even with a text.
TEST(ZDockStatusItemTest, NothingToShowDrawsNothing)
{
    ZDockStatusItem empty;
    EXPECT_FALSE(empty.layoutWithApplicationIconImageSize(QSizeF(128, 128), Position::TopLeft).drawn);
    ZDockStatusItem hidden;
    hidden.setText(QStringLiteral("3"));
    hidden.setIsHidden(true);
    EXPECT_FALSE(hidden.layoutWithApplicationIconImageSize(QSizeF(128, 128), Position::TopLeft).drawn);
}

TEST(ZDockStatusItemTest, BadgeGeometry)
{
    const QSizeF icon(128, 128);
    {
        SCOPED_TRACE("caps wider than the text, no room for the centre");
        ZDockStatusItem item;
        item.setLeftBackgroundImage(solid(20, 30, Qt::green));
        item.setRightBackgroundImage(solid(20, 30, Qt::green));
        item.setCenterBackgroundImage(solid(25, 30, Qt::blue));
        item.setEdgePadding(0);
        item.setText(QStringLiteral("1"));
        const auto layout = item.layoutWithApplicationIconImageSize(icon, Position::BottomRight);
        // The caps need 20 + 20 = 40, more than the text does, so the badge is 40 by 30. At the
        // bottom right of 128 by 128 it starts at 128 - 40 = 88 and 128 - 30 = 98, with y counted
        // downwards.
        EXPECT_EQ(layout.badge, QRectF(88, 98, 40, 30));
        EXPECT_TRUE(layout.centrePieces.isEmpty());
        EXPECT_EQ(layout.rightCap, QRectF(108, 98, 20, 30));
    }
    {
        SCOPED_TRACE("centre pieces fill 47 points: 25 and 22");
        ZDockStatusItem item;
        item.setLeftBackgroundImage(solid(10, 20, Qt::green));
        item.setRightBackgroundImage(solid(10, 20, Qt::green));
        item.setCenterBackgroundImage(solid(25, 20, Qt::blue));
        item.setEdgePadding(0);
        item.setIconImage(solid(67, 10, Qt::red));
        const auto layout = item.layoutWithApplicationIconImageSize(icon, Position::TopLeft);
        // The icon makes the badge 67 wide and the caps take 20 of that. The 25 wide centre image
        // fits once, from 10, and the remaining 22 are filled by a cut piece from 35.
        ASSERT_EQ(layout.centrePieces.size(), 2);
        EXPECT_EQ(layout.centrePieces[0], QRectF(10, 0, 25, 20));
        EXPECT_EQ(layout.centrePieces[1], QRectF(35, 0, 22, 20));
        // The icon is centred in the height: (20 - 10) / 2 = 5.
        EXPECT_EQ(layout.icon, QRectF(0, 5, 67, 10));
    }
    {
        SCOPED_TRACE("text too wide: the icon is left out");
        ZDockStatusItem item;
        item.setIconImage(solid(16, 16, Qt::red));
        item.setIconTextSpacing(3);
        item.setText(QStringLiteral("88888888888"));
        const auto layout = item.layoutWithApplicationIconImageSize(icon, Position::BottomLeft);
        const double tw = QFontMetricsF(item.textFont(50)).horizontalAdvance(item.text());
        // Text, twice the default padding of 12, and the icon of 16 with its spacing of 3 must
        // exceed the 128 available. The assertion makes sure the font in use is wide enough for
        // the case to arise.
        ASSERT_GT(tw + 24 + 19, 128);
        EXPECT_TRUE(layout.icon.isEmpty());
        EXPECT_EQ(layout.badge.width(), std::ceil(tw + 24));
        // The text is centred in the badge and its start rounded up to a whole point.
        EXPECT_EQ(layout.text.left(), std::ceil((layout.badge.width() - layout.text.width()) / 2));
    }
    {
        SCOPED_TRACE("an icon taller than the centre sets the height; pieces sit at the bottom");
        ZDockStatusItem item;
        item.setLeftBackgroundImage(solid(4, 50, Qt::green));
        item.setRightBackgroundImage(solid(4, 50, Qt::green));
        item.setCenterBackgroundImage(solid(5, 50, Qt::blue));
        item.setIconImage(solid(8, 70, Qt::red));
        item.setEdgePadding(2);
        const auto layout = item.layoutWithApplicationIconImageSize(icon, Position::TopRight);
        // The width is the icon's 8 plus 2 of padding on both sides, so the badge starts at 128 -
        // 12 = 116. The height is the icon's 70, not the 50 of the background images.
        EXPECT_EQ(layout.badge, QRectF(116, 0, 12, 70));
        EXPECT_EQ(layout.leftCap, QRectF(116, 20, 4, 50));
        // Between the caps 12 - 8 = 4 is left, so the 5 wide image is cut. The background starts
        // at 70 - 50 = 20. With value() an empty list fails the comparison instead of being read
        // out of range.
        EXPECT_EQ(layout.centrePieces.value(0), QRectF(120, 20, 4, 50));
        EXPECT_EQ(layout.icon, QRectF(118, 0, 8, 70));
    }
}

class ZDockStatusManagerTest : public ::testing::Test {
protected:
    // The shared manager outlives the fixture, so its items and base icon are cleared here, along
    // with the window icon that update() sets.
    void TearDown() override
    {
        auto *manager = ZDockStatusManager::sharedDockStatusManager();
        manager->setTopLeftItem(nullptr);
        manager->setTopRightItem(nullptr);
        manager->setBottomLeftItem(nullptr);
        manager->setBottomRightItem(nullptr);
        manager->setApplicationIconImage(QImage());
        QApplication::setWindowIcon(QIcon());
    }
};

TEST_F(ZDockStatusManagerTest, DrawsBadgesIntoTheIcon)
{
    auto *manager = ZDockStatusManager::sharedDockStatusManager();
    EXPECT_EQ(manager, ZDockStatusManager::sharedDockStatusManager());
    manager->setApplicationIconImage(solid(16, 16, Qt::white));
    auto mark = ZDockStatusItem::item();
    mark->setLeftBackgroundImage(solid(2, 6, Qt::green));
    mark->setCenterBackgroundImage(solid(1, 6, Qt::blue));
    mark->setRightBackgroundImage(solid(2, 6, Qt::green));
    mark->setIconImage(solid(4, 4, Qt::red));
    mark->setEdgePadding(2);
    manager->setTopLeftItem(mark);

    // The badge is 4 + 2 x 2 = 8 wide and 6 high. The caps take two columns on each side, four 1
    // wide centre pieces fill the middle, and the 4 by 4 icon lies over them from (2, 1).
    const QImage expected = fromRows({
        "GGBBBBGGWWWWWWWW",
        "GGRRRRGGWWWWWWWW",
        "GGRRRRGGWWWWWWWW",
        "GGRRRRGGWWWWWWWW",
        "GGRRRRGGWWWWWWWW",
        "GGBBBBGGWWWWWWWW",
        "WWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWW",
        "WWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWW",
        "WWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWW",
    });
    const QImage drawn = manager->update();
    EXPECT_EQ(drawn, expected);
    // Converted first, because the pixmap may return its image in another pixel format.
    EXPECT_EQ(QApplication::windowIcon().pixmap(16).toImage().convertToFormat(expected.format()),
              expected);

    // The next update draws on the plain icon, not on the badged one.
    mark->setIsHidden(true);
    EXPECT_EQ(manager->update(), solid(16, 16, Qt::white));
}

class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> updates;
public Q_SLOTS:
    // Keeps the messages in the order they arrive, which the test relies on to tell them apart.
    void received(const QDBusMessage &message) { updates.append(message); }
};

TEST_F(ZDockStatusManagerTest, SendsTheUnreadCountToTheLauncher)
{
    ZPrivateBus bus(QStringLiteral("dock-test"));
    ASSERT_TRUE(bus.isValid());
    LauncherListener listener;
    QDBusConnection peer = bus.peer();
    // Subscribed before anything is sent, since a signal is not delivered to those who connect
    // later. The empty service and path accept any sender.
    ASSERT_TRUE(peer.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), &listener, SLOT(received(QDBusMessage))));
    auto *manager = ZDockStatusManager::sharedDockStatusManager();
    manager->setLauncherBus(bus.listener());

    const QString previous = QGuiApplication::desktopFileName();
    // Without a desktop file name there is no launcher entry to address, so the count of 4 must
    // not be sent.
    QGuiApplication::setDesktopFileName(QString());
    manager->setLauncherCount(4);
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrel"));
    manager->setLauncherCount(7);
    manager->setLauncherCount(0);
    // D-Bus keeps the order of one sender's messages. Had the 4 been sent, it would be the first
    // entry and fail the checks below, even if the third message were still on its way.
    ASSERT_TRUE(zWaitUntil([&] { return listener.updates.size() >= 2; }, 5000));
    QGuiApplication::setDesktopFileName(previous);
    // The manager lives on after this test, so it must not keep a connection to the test's own
    // bus.
    manager->setLauncherBus(QDBusConnection::sessionBus());

    ASSERT_EQ(listener.updates.size(), 2) << "nothing is sent without a desktop file name";
    const QDBusMessage shown = listener.updates[0];
    EXPECT_EQ(shown.arguments().value(0).toString(), QStringLiteral("application://ostrel.desktop"));
    // The properties arrive as a packed D-Bus argument and have to be cast to a map before they
    // can be read.
    const QVariantMap properties = qdbus_cast<QVariantMap>(shown.arguments().value(1));
    EXPECT_EQ(properties.value(QStringLiteral("count")).toLongLong(), 7);
    EXPECT_TRUE(properties.value(QStringLiteral("count-visible")).toBool());
    // The second message belongs to the count of 0, which hides the number instead of showing a
    // zero.
    const QVariantMap hidden = qdbus_cast<QVariantMap>(listener.updates[1].arguments().value(1));
    EXPECT_FALSE(hidden.value(QStringLiteral("count-visible")).toBool());
}

} // namespace

#include "ZDockStatusTest.moc"
