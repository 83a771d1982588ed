#pragma once
#include <QApplication>

namespace shell {

// Logs exceptions that no event handler caught, as "App Exception: ".
class TKoxApplication : public QApplication {
public:
    TKoxApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace shell
