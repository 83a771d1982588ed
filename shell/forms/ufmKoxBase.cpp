/*
 * Builds the window base with a tall title bar on top of the resizable base. The constructor
 * overrides the frame metrics (no side strips, no bottom bar, a one-pixel top line) and paints the
 * client white. It adds a top line panel and a stretched title picture that also drags the window.
 * Resizing by the edges is then turned off, and LayoutPanels stretches the two new panels after
 * the base has placed its own.
 */
#include "shell/forms/ufmKoxBase.h"

#include "Units/VemoGraphics.h"
#include "Units/VemoImageBtn.h"
#include "resources/koxr/LayoutPictures.h"
#include "shell/bars/uImage.h"
#include "shell/bars/uShadowLabel.h"

namespace shell {

namespace {
constexpr std::uint32_t clTopLine = 9727799;
constexpr int TitleHeight = 85;
constexpr int CloseWidth = 24;
constexpr QPoint KoxBaseTitlePos(10, 6);
}  // namespace

TfrmKoxBase::TfrmKoxBase(QWidget* parent) : TfrmResizeBase(parent) {
    setObjectName(QStringLiteral("frmKoxBase"));
    FMetrics.TitleHeight = TitleHeight;
    FMetrics.TopLine = 1;
    FMetrics.StripWidth = 0;
    FMetrics.BottomHeight = 0;

    QPalette content = pnlClient->palette();
    content.setColor(QPalette::Window, Qt::white);
    pnlClient->setPalette(content);

    pnlTop = MakePanel(pnlTitle, QStringLiteral("pnlTop"), units::TColorToQColor(clTopLine));
    imgMiddle = new TImage(pnlGradient);
    imgMiddle->setObjectName(QStringLiteral("imgMiddle"));
    imgMiddle->SetStretch(true);
    imgMiddle->SetPicture(koxr::LayoutPicture(QStringLiteral("KOX_TITLE")));
    // Under the caption and the buttons of the title bar.
    imgMiddle->lower();
    AddTitleHandle(imgMiddle, [this] { imgTitleDblClick(); });

    btnSysClose->resize(CloseWidth, btnSysClose->height());
    lblTitle->move(KoxBaseTitlePos);
    SetCaption(QString::fromUtf8(KoxBaseCaption));
    FormCreate();
    LayoutPanels();
}

void TfrmKoxBase::FormCreate() {
    // Turns off the edge resizing that TfrmResizeBase's own FormCreate turned on, so WMNCHitTest
    // answers HTNOWHERE and no resize cursor appears.
    FAnimate = false;
    FCanResize = false;
}

void TfrmKoxBase::LayoutPanels() {
    TfrmResizeBase::LayoutPanels();
    // Returns early while the constructor has not yet made pnlTop.
    if (!pnlTop)
        return;
    pnlTop->setGeometry(0, 0, pnlTitle->width(), FMetrics.TopLine);
    imgMiddle->setGeometry(pnlGradient->rect());
}

}  // namespace shell
