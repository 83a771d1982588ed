#pragma once
// Painting of a window suspended while its buttons are rebuilt. Locks of
// the same window nest: the rights loop locks the title bar and its layout
// locks it once more; painting resumes when the outermost lock ends.
#include <QPointer>
#include <QWidget>

namespace shell {

class TWindowUpdateLock {
public:
    explicit TWindowUpdateLock(QWidget* window);
    ~TWindowUpdateLock();
    TWindowUpdateLock(const TWindowUpdateLock&) = delete;
    TWindowUpdateLock& operator=(const TWindowUpdateLock&) = delete;

    // How many locks the window holds now.
    static int Depth(const QWidget* window);

private:
    QPointer<QWidget> FWindow;
};

}  // namespace shell
