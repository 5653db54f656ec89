// The start-up notice and the three-button question as the user meets them:
// a parentless message box, plain text, and the answer of the button used;
// and what is left of them when nothing answers.
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "TestSupport/ZLogCapture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Filled in by the timer callback while the box is still open, so the test can check it after the
// alert call has returned. plainText starts true and turns false at the first label of another
// format.
struct Seen {
    QString title;
    QStringList buttons;
    QStringList labelTexts;
    bool plainText = true;
    bool parentless = false;
    bool hasIcon = false;
};

// Waits for the message box, notes what it shows and lets `act` answer it.
void answerWhenShown(Seen &seen, std::function<void(QMessageBox &)> act)
{
    // The alert calls return only once the box is answered, so the answer has to be set up before
    // them and is delivered by the event loop that runs the box.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen, act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // No box yet: the timer keeps running and looks again 10 ms later.
        if (!box || !box->isVisible())
            return;
        // Stopped before act, so that one box is answered once. deleteLater is used because this
        // code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        seen.title = box->windowTitle();
        seen.parentless = box->parentWidget() == nullptr;
        seen.hasIcon = !box->iconPixmap().isNull();
        for (QAbstractButton *button : box->buttons())
            seen.buttons.append(button->text());
        for (QLabel *label : box->findChildren<QLabel *>()) {
            // Labels without text, such as one that holds just an icon, would otherwise count with
            // their default format and turn plainText false.
            if (label->text().isEmpty())
                continue;
            seen.labelTexts.append(label->text());
            seen.plainText = seen.plainText && label->textFormat() == Qt::PlainText;
        }
        act(*box);
    });
    timer->start(10);
}

// The program's box, installed as the wiring installs it.
class ZSystemAlertBoxTest : public ::testing::Test {
protected:
    void SetUp() override { ZProgramWiring::installAlertResponder(); }
    void TearDown() override { ZSystemAlert::setResponder(previous); }

    // Set when the fixture is constructed, before SetUp installs the program's box, so TearDown
    // puts back what was there earlier.
    const ZSystemAlert::Responder previous = ZSystemAlert::responder();
};

// Compares the whole text, so a title that no button bears clicks nothing and the box stays open,
// its timer already stopped.
void click(QMessageBox &box, const QString &title)
{
    for (QAbstractButton *button : box.buttons())
        if (button->text() == title)
            button->click();
}

TEST_F(ZSystemAlertBoxTest, TheQuestionAnswersWithTheButtonUsed)
{
    using Response = ZSystemAlert::Response;
    const struct {
        const char *name;
        std::function<void(QMessageBox &)> act;
        Response expected;
    } cases[] = {
        {"default", [](QMessageBox &box) { click(box, QStringLiteral("Restore")); }, Response::Default},
        {"alternate", [](QMessageBox &box) { click(box, QStringLiteral("Quit")); }, Response::Alternate},
        {"other", [](QMessageBox &box) { click(box, QStringLiteral("Later")); }, Response::Other},
        {"escape takes the alternate", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }, Response::Alternate},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        answerWhenShown(seen, c.act);
        // Tags in the message have to show as typed, which takes both the unchanged label text and
        // the PlainText format.
        const Response response = ZSystemAlert::displayAlert(
            QStringLiteral("Settings were damaged."), QStringLiteral("<b>Restore</b> them from \"backup\"?"),
            QStringLiteral("Restore"), QStringLiteral("Quit"), QStringLiteral("Later"));
        EXPECT_EQ(response, c.expected);
        EXPECT_EQ(seen.buttons.size(), 3);
        EXPECT_TRUE(seen.parentless);
        EXPECT_TRUE(seen.plainText) << "texts may quote file names and reasons";
        EXPECT_TRUE(seen.labelTexts.contains(QStringLiteral("<b>Restore</b> them from \"backup\"?")));
    }
}

TEST_F(ZSystemAlertBoxTest, TheNoticeShowsHeaderAndMessageWithOneButton)
{
    Seen seen;
    answerWhenShown(seen, [](QMessageBox &box) { box.buttons().first()->click(); });
    ZSystemAlert::displayNotice(QStringLiteral("Error occurred while starting Ostrel."), QStringLiteral("boom"));
    EXPECT_EQ(seen.title, QStringLiteral("Ostrel"));
    EXPECT_EQ(seen.buttons, QStringList({QStringLiteral("OK")}));
    EXPECT_TRUE(seen.labelTexts.contains(QStringLiteral("Error occurred while starting Ostrel.")));
    EXPECT_TRUE(seen.labelTexts.contains(QStringLiteral("boom")));
    EXPECT_TRUE(seen.hasIcon) << "the program's icon from its resources";
}

TEST(ZSystemAlertTest, WithNothingToAnswerANoticeIsLoggedAndAQuestionCancelled)
{
    const ZSystemAlert::Responder previous = ZSystemAlert::responder();
    // A null responder stands for a program with nobody to answer: the notice goes to the log and
    // the question returns Cancel without waiting.
    ZSystemAlert::setResponder(nullptr);
    ZLogCapture log;
    ZSystemAlert::displayNotice(QStringLiteral("Could not save."), QStringLiteral("The disk is full."));
    EXPECT_EQ(ZSystemAlert::displayAlert(QStringLiteral("Quit?"), QString(), QStringLiteral("Quit"),
                                         QStringLiteral("Cancel"), QString()),
              ZSystemAlert::Response::Cancel);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not save. The disk is full."))) << log.lines().join(QLatin1Char('\n')).toStdString();
    // Put back by hand, as this test does not use the fixture.
    ZSystemAlert::setResponder(previous);
}

} // namespace
