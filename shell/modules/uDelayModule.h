#pragma once
// The module starts that arrived before the first rights document, carried
// out one by one once it has been applied.
#include <QList>
#include <QObject>
#include <functional>

namespace shell {

class TModuleItem;

// Waiting starts in order; the items belong to the module registry or to
// whoever queued them.
using TDelayModuleList = QList<TModuleItem*>;
using TExecModuleEvent = std::function<void(TModuleItem* AModule, bool AInternal)>;

// Drains the list on the thread of the object (the window thread): each
// start runs from the event loop, one per turn, so a start that opens a
// modal window holds back the ones after it, and nothing is started while
// the caller that started the drain is still running. No worker thread and
// no lock: the list is only ever touched on that thread.
class TDelayModuleThread : public QObject {
    Q_OBJECT
public:
    // The list must outlive the drain; parent the object to its owner.
    TDelayModuleThread(TDelayModuleList* list, TExecModuleEvent OnExecModule, bool CreateSuspended,
                       QObject* parent = nullptr);

    void Start();
    // No further start is made; the object frees itself.
    void Terminate();

private:
    void Step();

    TDelayModuleList* FDelayModuleList;
    TExecModuleEvent FOnExecModule;
    bool FStarted = false;
    bool FTerminated = false;
};

}  // namespace shell
