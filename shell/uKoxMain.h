#pragma once
// The visible main window of Kox.
#include <QTimer>
#include <QWidget>
#include <memory>

namespace platform { class NamedEvent; }

namespace shell {

class TfrmKoxMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmKoxMain(QWidget* parent = nullptr);

    void SetApplicationTitle(const QString& title);
    // Rights document of the main client; applied by the rights loop.
    void ChangeRights(const QString& rights);
    // Restore when minimised, show and put in front without staying on top.
    void BringToTop();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void tmrRevMsgTimer();

    QTimer tmrRevMsg;
};

extern TfrmKoxMain* frmKoxMain;
// The single-instance event of this process, kept for its whole life.
extern std::unique_ptr<platform::NamedEvent> InstanceEvent;

}  // namespace shell
