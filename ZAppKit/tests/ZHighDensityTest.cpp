// On a screen of twice the density the toolkit draws with twice the pixels,
// not a 1x picture scaled up. The screen scale is fixed when the application
// starts, so the 2x pictures come from a child run of this program under
// QT_SCALE_FACTOR=2 (zDrawHighDensityScenes) and are compared here with the
// same scenes drawn at 1x.
#include "ZAppKit/dock/ZDockStatusManager.h"
#include "ZAppKit/preferences/ZPreferencesIconView.h"
#include "ZAppKitTestEnvironment.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/plist/ZPropertyList.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr int checksSide = 64;

// The badge "7" in the bottom right corner of a plain white 64-point icon.
QImage badgeScene()
{
    auto *manager = ZDockStatusManager::sharedDockStatusManager();
    QImage white(64, 64, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    manager->setApplicationIconImage(white);
    auto count = ZDockStatusItem::item();
    count->setText(QStringLiteral("7"));
    count->setEdgePadding(4);
    manager->setBottomRightItem(count);
    const QImage drawn = manager->update();
    manager->setBottomRightItem(nullptr);
    manager->setApplicationIconImage(QImage());
    QApplication::setWindowIcon(QIcon());
    return drawn;
}

// An icon view showing one pane whose icon is a 64-pixel image of one-pixel
// checks: drawn at 32 points, only a 2x drawing keeps the checks. Pressed,
// the icon lies over its black silhouette.
QImage iconScene(const QString &folder, bool pressed)
{
    const QString bundle = folder + QStringLiteral("/Checks.prefPane");
    QDir().mkpath(bundle + QStringLiteral("/Resources"));
    ZPropertyList::writeFile(QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("test.Checks")},
                                         {QStringLiteral("CFBundleName"), QStringLiteral("Checks")},
                                         {QStringLiteral("CFBundleIconFile"), QStringLiteral("Checks")}},
                             bundle + QStringLiteral("/Info.plist"), ZPropertyList::Format::XML, 0644);
    QImage checks(checksSide, checksSide, QImage::Format_RGB32);
    for (int y = 0; y < checksSide; ++y)
        for (int x = 0; x < checksSide; ++x)
            checks.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    checks.save(bundle + QStringLiteral("/Resources/Checks.png"));

    ZPreferencesIconView view;
    view.resize(100, 10);
    view.setBundles({ZBundle::bundleWithPath(bundle)});
    if (pressed)
        QTest::mousePress(&view, Qt::LeftButton, {}, view.iconRect(0).center());
    return view.grab().toImage();
}

// Pixels in which the two images differ by more than a little.
int differingPixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            if (std::abs(qGray(p) - qGray(q)) > 24 || std::abs(qAlpha(p) - qAlpha(q)) > 24)
                ++count;
        }
    }
    return count;
}

// Neighbouring pixels of the square that are black and white in turn.
int alternatingPairs(const QImage &image, const QRect &square)
{
    int pairs = 0;
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x < square.right(); ++x) {
            const int a = qGray(image.pixel(x, y));
            const int b = qGray(image.pixel(x + 1, y));
            if ((a < 64 && b > 192) || (a > 192 && b < 64))
                ++pairs;
        }
    }
    return pairs;
}

// The lightest pixel of the square.
int lightest(const QImage &image, const QRect &square)
{
    int light = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            light = std::max(light, qGray(image.pixel(x, y)));
    return light;
}

} // namespace

int zDrawHighDensityScenes(const QString &folder)
{
    const QImage badge = badgeScene();
    const QImage icons = iconScene(folder, false);
    const QImage pressed = iconScene(folder, true);
    std::printf("badge %g\nicons %g\n", badge.devicePixelRatio(), icons.devicePixelRatio());
    const bool saved = badge.save(folder + QStringLiteral("/badge.png")) &&
                       icons.save(folder + QStringLiteral("/icons.png")) &&
                       pressed.save(folder + QStringLiteral("/pressed.png"));
    return saved ? 0 : 1;
}

TEST(ZHighDensityTest, BadgesAndIconsAreDrawnWithTheScreensPixels)
{
    ASSERT_EQ(qApp->devicePixelRatio(), 1.0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--draw-scenes"), dir.path()});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
    EXPECT_EQ(QString::fromLatin1(child.readAllStandardOutput()), QStringLiteral("badge 2\nicons 2\n"));

    const QImage badge1x = badgeScene();
    const QImage badge2x(dir.filePath(QStringLiteral("badge.png")));
    ASSERT_EQ(badge2x.size(), badge1x.size() * 2);
    // The digit's edges: drawn anew, they differ from any enlargement of 1x.
    for (const Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
        SCOPED_TRACE(mode == Qt::FastTransformation ? "pixels doubled" : "smoothly enlarged");
        EXPECT_GT(differingPixels(badge2x, badge1x.scaled(badge2x.size(), Qt::IgnoreAspectRatio, mode)), 8);
    }

    ZPreferencesIconView view;
    view.resize(100, 10);
    const QRect icon(view.iconRect(0).topLeft() * 2, view.iconRect(0).size() * 2);
    const QImage icons2x(dir.filePath(QStringLiteral("icons.png")));
    ASSERT_TRUE(QRect(QPoint(0, 0), icons2x.size()).contains(icon));
    EXPECT_GT(alternatingPairs(icons2x, icon), icon.width() * icon.height() * 3 / 4)
        << "the icon's own 64 pixels, not 32 enlarged";
    const QImage pressed2x(dir.filePath(QStringLiteral("pressed.png")));
    ASSERT_EQ(pressed2x.size(), icons2x.size());
    EXPECT_LT(lightest(pressed2x, icon), 200) << "the silhouette lies under the whole icon";
}
