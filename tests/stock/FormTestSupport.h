#pragma once
// For tests of the stock upload form: closes every message box that opens,
// keeping its text.
#include "TestApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

namespace stocktest {

class TMessageCloser {
public:
    TMessageCloser() {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Texts.append(box->text());
                box->accept();
            }
        });
        FTimer.start();
    }
    QStringList Texts;

private:
    QTimer FTimer;
};

// The window's events go on while the form waits on the network.
inline void ExpectResponsive(QObject* form) {
    bool ticked = false;
    QTimer::singleShot(0, form, [&] { ticked = true; });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ticked; }, 5000));
}

// Closes and deletes the form, which must not wait out its workers' calls
// (a generous bound: it only tells a stop from a wait).
template <class Form>
void CloseAtOnce(QPointer<Form>& form) {
    QElapsedTimer closing;
    closing.start();
    form->close();
    delete form.data();
    EXPECT_LT(closing.elapsed(), 2000);
}

}  // namespace stocktest
