#pragma once
// For tests of the stock upload form: closes every message box that opens,
// keeping its text.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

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

}  // namespace stocktest
