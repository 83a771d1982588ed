#pragma once
// The base of the main window and of the pop-up web window: a tall title bar
// with a title picture, no side strips, not resizable by its edges.
#include "shell/forms/ufmResizeBase.h"

namespace shell {

class TImage;

inline constexpr const char* KoxBaseCaption = "Pimbo商务平台";

class TfrmKoxBase : public TfrmResizeBase {
    Q_OBJECT
public:
    explicit TfrmKoxBase(QWidget* parent = nullptr);

protected:
    void LayoutPanels() override;

    TImage* imgMiddle = nullptr;
    QWidget* pnlTop = nullptr;

private:
    void FormCreate();
};

}  // namespace shell
