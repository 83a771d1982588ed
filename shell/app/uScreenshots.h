#pragma once
// For the demo and the look checks: with KOX_SCREENSHOT_DIR set, every
// top-level window that is shown is saved there as "<name>.png".
#include <QObject>
#include <QString>

namespace shell {

class TScreenshots : public QObject {
public:
    // Installs itself on the application when the variable is set.
    static void InstallFromEnvironment();
    explicit TScreenshots(QString folder, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString FFolder;
};

}  // namespace shell
