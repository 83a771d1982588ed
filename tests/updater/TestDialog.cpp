/*
 * Tests the updater's message box at three levels. First come the layout functions MessageGeometry
 * and DialogButtons, checked against fixed numbers. Then a TfrmDialog sized from a message, icon
 * and type. Last, ShowDialog run modally, with a polling timer that answers it by key or mouse as
 * a user would.
 */
#include "updater/uDialog.h"

#include "../shell/MouseInput.h"
#include "TestApp.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

using namespace updater;

namespace {

TEST(DialogLayout, BoxAroundTheMessage) {
    // The numbers fit the rule the widget test checks below: width 52 + 182 + 20 = 254, height 28
    // + 14 + 90 = 132, button top 132 - 24 - 40 = 68.
    const TDialogGeometry g = MessageGeometry(52, 28, 182, 14, 24);
    EXPECT_EQ(g.Width, 254);
    EXPECT_EQ(g.Height, 132);
    EXPECT_EQ(g.ButtonTop, 68);
    // Two 71-wide buttons 15 apart, centred in 254: OK at (254 - 71 - 71 - 15) / 2 = 48, Cancel at
    // 48 + 71 + 15 = 134.
    const TDialogButtons question = DialogButtons(itQuestion, 254, 71, 71, 180);
    EXPECT_EQ(question.OkLeft, 48);
    EXPECT_EQ(question.CancelLeft, 134);
    EXPECT_TRUE(question.CancelVisible);
    // Odd widths round toward zero; other types centre OK alone.
    EXPECT_EQ(DialogButtons(itQuestion, 256, 71, 71, 180).OkLeft, 49);
    // OK alone is centred at (254 - 71) / 2 = 91.5, which truncates to 91. The hidden Cancel keeps
    // the last argument, 180, as its left.
    for (TIconType type : {itInfo, itWarning, itError}) {
        const TDialogButtons b = DialogButtons(type, 254, 71, 71, 180);
        EXPECT_EQ(b.OkLeft, 91);
        EXPECT_FALSE(b.CancelVisible);
        EXPECT_EQ(b.CancelLeft, 180);
    }
}

// The TAppFirst member supplies the application object that every widget in these cases needs.
class DialogBox : public ::testing::Test {
protected:
    testinput::TAppFirst app;
};

TEST_F(DialogBox, SizesItselfToTheMessage) {
    TfrmDialog box;
    box.SetMessage(QStringLiteral("升级未完成，确定要退出吗？"));
    box.SetIcon(itWarning);
    box.SetDlgType(itQuestion);
    const QLabel* label = box.MessageLabel();
    EXPECT_EQ(box.width(), label->x() + label->width() + 20);
    EXPECT_EQ(box.height(), label->y() + label->height() + 90);
    EXPECT_EQ(box.OkButton()->y(), box.height() - 24 - 40);
    EXPECT_EQ(box.CancelButton()->y(), box.OkButton()->y());
    EXPECT_EQ(box.OkButton()->x(), (box.width() - 71 - 71 - 15) / 2);
    EXPECT_EQ(box.CancelButton()->x(), box.OkButton()->x() + 71 + 15);
    EXPECT_FALSE(box.CancelButton()->isHidden());
    // The title's close button sits at the right end; the box has no minimise button.
    box.show();
    EXPECT_EQ(box.CloseButton()->x(), box.width() - 25 - 1);
    EXPECT_EQ(box.CloseButton()->y(), 2);
    EXPECT_TRUE(box.MinButton()->isHidden());
    EXPECT_EQ(box.RoundRegion().boundingRect(), QRect(0, 1, box.width() + 1, box.height()));
    box.SetIcon(itInfo);
    EXPECT_TRUE(box.CancelButton()->isHidden());
    EXPECT_EQ(box.OkButton()->x(), (box.width() - 71) / 2);
}

// Runs the question box and answers it as the user would once it shows.
bool Answer(const std::function<void(TfrmDialog&)>& act) {
    // ShowDialog blocks in its own modal loop, and only timers reach the box there. The 10 ms poll
    // keeps firing, so acted makes the answer happen once.
    bool acted = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TfrmDialog*>(QApplication::activeModalWidget());
        if (!box || acted || !box->isVisible())
            return;
        acted = true;
        act(*box);
    });
    poll.start(10);
    // A box nobody answers would hang the test: end it after a deadline.
    QTimer::singleShot(10000, [&] {
        if (auto* box = qobject_cast<TfrmDialog*>(QApplication::activeModalWidget()))
            box->done(QDialog::Rejected);
    });
    const bool result = ShowDialog(QStringLiteral("升级未完成，确定要退出吗？"), QStringLiteral("提示"));
    // If acted is false here, the box was ended by the deadline rejection, not by the answer.
    EXPECT_TRUE(acted);
    return result;
}

void Key(TfrmDialog& box, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
}

TEST_F(DialogBox, AnswersOnlyOkAsYes) {
    // Only Return and a click on OK give true. Escape, Cancel and the title's close button all
    // give false.
    EXPECT_TRUE(Answer([](TfrmDialog& b) { Key(b, Qt::Key_Return); }));
    EXPECT_FALSE(Answer([](TfrmDialog& b) { Key(b, Qt::Key_Escape); }));
    EXPECT_TRUE(Answer([](TfrmDialog& b) {
        testinput::TMouse(&b).Click(testinput::TMouse::At(b.OkButton(), {10, 10}));
    }));
    EXPECT_FALSE(Answer([](TfrmDialog& b) {
        testinput::TMouse(&b).Click(testinput::TMouse::At(b.CancelButton(), {10, 10}));
    }));
    EXPECT_FALSE(Answer([](TfrmDialog& b) {
        testinput::TMouse(&b).Click(testinput::TMouse::At(b.CloseButton(), {5, 5}));
    }));
    // The question as shown: title, warning icon, both buttons.
    Answer([](TfrmDialog& b) {
        EXPECT_EQ(b.TitleLabel()->text(), QStringLiteral("提示"));
        EXPECT_EQ(b.MessageLabel()->text(), QStringLiteral("升级未完成，确定要退出吗？"));
        EXPECT_EQ(b.IconType(), itWarning);
        EXPECT_TRUE(b.OkButton()->isVisible() && b.CancelButton()->isVisible());
        EXPECT_TRUE(b.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(b.mask(), b.RoundRegion());
        // Centred on the desktop for the size the message gave it.
        const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(b.frameGeometry().center(), desk.center()) << b.frameGeometry().x() << "," << b.frameGeometry().y();
        // Rejecting closes the box so that ShowDialog returns.
        b.reject();
    });
}

}  // namespace
