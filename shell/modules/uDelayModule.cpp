#include "shell/modules/uDelayModule.h"

#include <QMetaObject>

namespace shell {

TDelayModuleThread::TDelayModuleThread(TDelayModuleList* list, TExecModuleEvent OnExecModule, bool CreateSuspended,
                                       QObject* parent)
    : QObject(parent), FDelayModuleList(list), FOnExecModule(std::move(OnExecModule)) {
    if (!CreateSuspended)
        Start();
}

void TDelayModuleThread::Start() {
    if (FStarted)
        return;
    FStarted = true;
    QMetaObject::invokeMethod(this, &TDelayModuleThread::Step, Qt::QueuedConnection);
}

void TDelayModuleThread::Terminate() {
    FTerminated = true;
    // A drain that never started still ends through the event loop.
    Start();
}

void TDelayModuleThread::Step() {
    if (FTerminated || !FDelayModuleList || FDelayModuleList->isEmpty()) {
        deleteLater();
        return;
    }
    // After the start, also when it throws: the item leaves the list and
    // the next one gets its own turn of the event loop.
    struct TNext {
        TDelayModuleThread* self;
        TModuleItem* item;
        ~TNext() {
            self->FDelayModuleList->removeOne(item);
            QMetaObject::invokeMethod(self, &TDelayModuleThread::Step, Qt::QueuedConnection);
        }
    } next{this, FDelayModuleList->first()};
    if (FOnExecModule)
        FOnExecModule(next.item, false);
}

}  // namespace shell
