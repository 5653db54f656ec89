// Non-modal alerts: one per owner, replaced texts, the order they were
// shown in, closing by OK, Escape or dismissal, and the size that follows
// the texts.
#include "Ostrel/app/ZNonModalAlertPanel.h"
#include "Platform/core/ZRange.h"
#include "TestSupport/ZTestWait.h"
#include "ZTestCommands.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Drives the static functions of ZNonModalAlertPanel with two owners, home and work, and looks at
// the windows they leave behind. Open alerts sit in a list that outlives a single test and is
// searched by owner, so TearDown closes whatever a test left open. The tests cover the reuse of
// one alert per owner together with the order of the list, the ways to close an alert, and the
// window's size after its texts change.
class ZNonModalAlertPanelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (ZNonModalAlertPanel *alert : ZNonModalAlertPanel::panels())
            alert->buttonClicked();
        // No events are served in between, so buttonClicked() has to take the alert off the list
        // at once.
        EXPECT_TRUE(ZNonModalAlertPanel::panels().isEmpty());
    }

    std::shared_ptr<ZTcAccount> home = std::make_shared<ZTcAccount>(QStringLiteral("Home"));
    std::shared_ptr<ZTcAccount> work = std::make_shared<ZTcAccount>(QStringLiteral("Work"));
};

} // namespace

TEST_F(ZNonModalAlertPanelTest, OneAlertPerOwnerShowingItsLatestTexts)
{
    ZNonModalAlertPanel *first =
        ZNonModalAlertPanel::runNonModalForObject(home, QStringLiteral("[Home] failed"), QStringLiteral("x"));
    EXPECT_TRUE(first->panel()->isVisible());
    EXPECT_FALSE(first->panel()->isModal());
    EXPECT_TRUE(first->panel()->windowFlags() & Qt::WindowStaysOnTopHint);

    // Another object equal to the owner finds the same alert.
    auto homeAgain = std::make_shared<ZTcAccount>(QStringLiteral("Home"));
    // Getting the same pointer back shows that the texts were replaced in the existing window
    // instead of a second one being opened.
    EXPECT_EQ(ZNonModalAlertPanel::runNonModalForObject(homeAgain, QStringLiteral("[Home] failed again"),
                                                        QStringLiteral("y")),
              first);
    EXPECT_EQ(first->title(), QStringLiteral("[Home] failed again"));
    EXPECT_EQ(first->message(), QStringLiteral("y"));

    ZNonModalAlertPanel *second =
        ZNonModalAlertPanel::runNonModalForObject(work, QStringLiteral("[Work] failed"), QString());
    EXPECT_EQ(ZNonModalAlertPanel::panels(), QList<ZNonModalAlertPanel *>({first, second}));
    // The index counts from 0 in the order shown: home is 0, work is 1.
    EXPECT_EQ(ZNonModalAlertPanel::indexOfPanelForObject(work.get()), 1);
    // Shown again, the first goes last.
    ZNonModalAlertPanel::runNonModalForObject(home, QString(), QStringLiteral("z"));
    // The alert moves within the list and is not added again, so there are still two entries.
    EXPECT_EQ(ZNonModalAlertPanel::panels(), QList<ZNonModalAlertPanel *>({second, first}));
    // An empty title is replaced by "Alert", while an empty message stays empty.
    EXPECT_EQ(first->title(), QStringLiteral("Alert"));
    EXPECT_EQ(second->message(), QString());

    auto stranger = std::make_shared<ZTcAccount>(QStringLiteral("Stranger"));
    EXPECT_EQ(ZNonModalAlertPanel::indexOfPanelForObject(stranger.get()), ZNotFound);
    EXPECT_EQ(ZNonModalAlertPanel::panelForObject(nullptr), nullptr);
}

TEST_F(ZNonModalAlertPanelTest, OKEscapeAndDismissalCloseTheAlert)
{
    const struct {
        const char *name;
        std::function<void(ZNonModalAlertPanel *alert)> close;
    } cases[] = {
        {"the OK button", [](ZNonModalAlertPanel *alert) { alert->panel()->findChild<QPushButton *>()->click(); }},
        {"Escape", [](ZNonModalAlertPanel *alert) { QTest::keyClick(alert->panel(), Qt::Key_Escape); }},
        {"the window's close button", [](ZNonModalAlertPanel *alert) { alert->panel()->close(); }},
        {"dismissed by the owner's code",
         [this](ZNonModalAlertPanel *) { ZNonModalAlertPanel::dismissPanelForObject(home.get()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // QPointer turns null when its object is destroyed, so the test can watch the alert and
        // its window go without keeping either alive.
        QPointer<ZNonModalAlertPanel> alert =
            ZNonModalAlertPanel::runNonModalForObject(home, QStringLiteral("[Home] failed"), QStringLiteral("x"));
        QPointer<QDialog> window = alert->panel();
        c.close(alert);
        // The owner loses its alert immediately, but the objects may be deleted later from the
        // event loop, hence the wait on the next line.
        EXPECT_EQ(ZNonModalAlertPanel::panelForObject(home.get()), nullptr);
        EXPECT_TRUE(zServeUntil([&] { return alert.isNull() && window.isNull(); }));
    }
    // Nothing to dismiss: nothing happens.
    ZNonModalAlertPanel::runNonModalForObject(work, QStringLiteral("[Work] failed"), QStringLiteral("x"));
    // Home's alert was closed in the last round of the loop, so only work's is open and must
    // survive this call.
    ZNonModalAlertPanel::dismissPanelForObject(home.get());
    EXPECT_EQ(ZNonModalAlertPanel::panels().size(), 1);
}

TEST_F(ZNonModalAlertPanelTest, ShortTextsKeepTheAlertsSizeLongOnesMakeItTaller)
{
    ZNonModalAlertPanel *alert =
        ZNonModalAlertPanel::runNonModalForObject(home, QStringLiteral("[Home] failed"), QStringLiteral("x"));
    const QSize oneLine = alert->panel()->size();
    ZNonModalAlertPanel::runNonModalForObject(home, QStringLiteral("[Home] failed"),
                                              QStringLiteral("Communication Error: timed out"));
    // The text is longer than "x" but still short, and the size must stay exactly the same.
    EXPECT_EQ(alert->panel()->size(), oneLine);

    const QString longReason = QStringLiteral("IMAP Protocol Error: ") + QString(QStringLiteral("word ")).repeated(200);
    ZNonModalAlertPanel::runNonModalForObject(home, QStringLiteral("[Home] failed"), longReason);
    // The reason holds 200 repeats of "word ", about 1000 characters: the window keeps its width
    // and must take them in by growing more than 100 pixels taller.
    EXPECT_EQ(alert->panel()->width(), oneLine.width());
    EXPECT_GT(alert->panel()->height(), oneLine.height() + 100);

    // The size follows the current texts in both directions, so a short message brings the tall
    // window back to where it began.
    ZNonModalAlertPanel::runNonModalForObject(home, QStringLiteral("[Home] failed"), QStringLiteral("x"));
    EXPECT_EQ(alert->panel()->size(), oneLine);
}
