// The demo's driver on real widgets of the offscreen platform: its clicks go
// through the window as the platform's would, its waits end on what the
// widgets show, and a step that does not come true ends the loop.
#include "Units/VemoDemoDriver.h"

#include "../shell/MouseInput.h"
#include "TestApp.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using units::TDemoDriver;

namespace {

// Upper bound on one Run. When it is reached the loop exits with -1, which fails the check on the
// code.
constexpr int DeadlineMs = 60000;

// A window with a line edit, a label, a button that names what the edit
// holds, and one that asks in a modal box.
class DemoDriver : public ::testing::Test {
protected:
    void SetUp() override {
        window.setObjectName(QStringLiteral("demoWindow"));
        auto* layout = new QVBoxLayout(&window);
        auto* edit = new QLineEdit(&window);
        edit->setObjectName(QStringLiteral("edit"));
        label = new QLabel(&window);
        label->setObjectName(QStringLiteral("label"));
        // The spaces around the text let the test check that click-text finds this button by 开始
        // alone.
        auto* go = new QPushButton(QStringLiteral("  开始 "), &window);
        auto* ask = new QPushButton(QStringLiteral("ask"), &window);
        ask->setObjectName(QStringLiteral("ask"));
        for (QWidget* w : std::initializer_list<QWidget*>{edit, label, go, ask})
            layout->addWidget(w);
        QObject::connect(go, &QPushButton::clicked, label, [this, edit] { label->setText("got " + edit->text()); });
        // exec() runs a nested event loop, so this click does not return until the box is
        // answered; the driver's next step has to run inside that loop.
        QObject::connect(ask, &QPushButton::clicked, label, [this] {
            QMessageBox box(QMessageBox::Question, QStringLiteral("q"), QStringLiteral("sure?"),
                            QMessageBox::Yes | QMessageBox::No, &window);
            label->setText(box.exec() == QMessageBox::Yes ? QStringLiteral("yes") : QStringLiteral("no"));
        });
        window.resize(300, 200);
        window.show();
    }
    // Runs the steps in the application's loop, as the programs do; its
    // code, or -1 at the deadline.
    int Run(const QStringList& steps) {
        driver = std::make_unique<TDemoDriver>(QStringLiteral("test"), steps);
        // Output exits only with 0, on the final line. A failing step's DemoFailedCode has to come
        // from the driver itself.
        driver->Output = [this](const QString& line) {
            lines << line;
            if (line.endsWith(QLatin1String(": all steps done")))
                QCoreApplication::exit(0);
        };
        // The timer lives in this frame, so it is destroyed when Run returns and cannot end a
        // later run.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        deadline.start(DeadlineMs);
        return QCoreApplication::exec();
    }

    // Declared first, so the application object exists before window and its widgets are built,
    // and is destroyed after them.
    testinput::TAppFirst app;
    QWidget window;
    QLabel* label = nullptr;
    std::unique_ptr<TDemoDriver> driver;
    QStringList lines;
};

TEST_F(DemoDriver, ClicksTypesWaitsAndShoots) {
    QTemporaryDir shots;
    // The shot step writes into KOX_SCREENSHOT_DIR; the variable is unset after the run so that
    // later runs write no shots.
    qputenv("KOX_SCREENSHOT_DIR", QFile::encodeName(shots.path()));
    const int code = Run({QStringLiteral("type edit 张三"), QStringLiteral("click-text 开始"),
                          QStringLiteral("wait-text label got 张三"), QStringLiteral("shot window demoWindow")});
    qunsetenv("KOX_SCREENSHOT_DIR");
    ASSERT_EQ(code, 0) << lines.join('\n').toStdString();
    // With one line per step, the third line reports the wait-text step, with the text the label
    // shows after the arrow.
    EXPECT_EQ(lines.value(2), QStringLiteral("demo: test: ok wait-text label got 张三 -> got 张三"));
    EXPECT_EQ(QImage(shots.filePath(QStringLiteral("window.png"))).size(), window.size());
}

TEST_F(DemoDriver, AModalBoxThatAClickOpensIsAnsweredByTheNextStep) {
    // The click on ask opens the modal box. click-text &Yes matches the button by its text with
    // the mnemonic ampersand, and the label then reads yes.
    ASSERT_EQ(Run({QStringLiteral("click ask"), QStringLiteral("click-text &Yes"), QStringLiteral("wait-text label yes")}), 0)
        << lines.join('\n').toStdString();
}

TEST_F(DemoDriver, AStepThatDoesNotComeTrueEndsTheLoopWithTheFailedCode) {
    struct Case {
        QStringList steps;
        QString report;
    };
    // deadline 0.2 limits the following wait to 0.2 s. A failed wait names its step, the time and
    // what it last saw; an unknown step is reported without waiting.
    const Case cases[] = {
        {{QStringLiteral("deadline 0.2"), QStringLiteral("wait-visible nothing")},
         QStringLiteral("demo: test: failed wait-visible nothing: not done after 0.2 s: not visible")},
        {{QStringLiteral("deadline 0.2"), QStringLiteral("wait-text label never")},
         QStringLiteral("demo: test: failed wait-text label never: not done after 0.2 s: text is \"\"")},
        {{QStringLiteral("fly away")}, QStringLiteral("demo: test: failed fly away: unknown step")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.join(QLatin1Char('|')).toStdString());
        lines.clear();
        EXPECT_EQ(Run(c.steps), units::DemoFailedCode);
        // The failure report is the last output line.
        EXPECT_EQ(lines.value(lines.size() - 1), c.report) << lines.join('\n').toStdString();
    }
}

TEST_F(DemoDriver, SignedAddressesInReportsAreMasked) {
    // A signed address in the label: the values of ug, rnd and key must appear in no report, while
    // uid and UserID stay.
    label->setText(QStringLiteral("http://b2b.kez.example/p.aspx?uid=7&ug=GUID-7F3A&rnd=RND-55&key=0a1b2c&UserID=7"));
    // The wait is met because "b2b" appears within the text. Its ok report quotes the whole text,
    // which is the first line checked.
    ASSERT_EQ(Run({QStringLiteral("wait-text label b2b")}), 0) << lines.join('\n').toStdString();
    QStringList reports{lines.value(0)};
    lines.clear();
    // The failing run's report quotes the text too, so both kinds of report are checked for
    // masking.
    ASSERT_EQ(Run({QStringLiteral("deadline 0.2"), QStringLiteral("wait-text label never")}), units::DemoFailedCode);
    reports << lines.value(lines.size() - 1);
    ASSERT_EQ(reports.size(), 2);
    for (const QString& line : reports) {
        EXPECT_TRUE(line.contains(QLatin1String("?uid=7&ug=***&rnd=***&key=***&UserID=7"))) << line.toStdString();
        for (const char* secret : {"GUID-7F3A", "RND-55", "0a1b2c"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
}

}  // namespace
