/*
 * Builds demo windows showing the shell's form bases and image buttons in each of their looks,
 * plus a sheet of every library and layout picture. BuildWindows creates the forms and tags
 * widgets with a galleryState property and forms with galleryMaximize. ApplyStates, which must
 * come after it, reads those tags and sends synthetic enter and press events, maximizes tagged
 * forms and hovers or presses named system buttons. Small subclasses expose the bases' protected
 * panels. A missing library picture is shown as error text in its window instead of stopping the
 * build.
 */
#include "Gallery.h"

#include "Units/VemoGraphics.h"
#include "Units/VemoImageBtn.h"
#include "resources/koxr/LayoutPictures.h"
#include "shell/bars/uImageBtnEx.h"
#include "shell/config/uResManager.h"
#include "shell/forms/ufmKoxBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>

namespace gallery {

namespace {

using shell::TImageButtonEx;
using units::TVemoImageBtn;

// The form bases keep their panels to derived windows; so does the gallery.
class GalleryBase : public shell::TfrmBase {
public:
    using TfrmBase::TfrmBase;
    // Exposes the protected client panel so the gallery can place content on it.
    QWidget* Client() const { return pnlClient; }
};
class GalleryResizeBase : public shell::TfrmResizeBase {
public:
    using TfrmResizeBase::TfrmResizeBase;
    QWidget* Client() const { return pnlClient; }
    // Maximizes through the form's own maximize-button handler, as a click would.
    void Maximize() { btnSysMaxClick(); }
};
class GalleryKoxBase : public shell::TfrmKoxBase {
public:
    using TfrmKoxBase::TfrmKoxBase;
    QWidget* Client() const { return pnlClient; }
    // The gradient panel, where the title-row buttons go.
    QWidget* Title() const { return pnlGradient; }
};

// A 16 px high centred caption, returned so callers can change its alignment.
QLabel* Note(QWidget* parent, const QString& text, int x, int y, int width = 100) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, width, 16);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A picture of the library; a missing one is shown as its error.
QImage LibraryPicture(const QString& name, QStringList& errors) {
    QImage picture;
    try {
        shell::GetResPicture(name, picture);
    } catch (const std::exception& e) {
        errors << QString::fromUtf8(e.what());
    }
    return picture;
}

// The values match the order of the state names in ImageButtonWindow (0 to 4) and each Variant's
// State.
enum TGalleryState { gsNormal, gsOver, gsPressed, gsDisabled, gsSelected };

// Only tags the widget: ApplyStates later sends events for over and pressed, while disabled and
// selected are set directly when the button is built.
void SetState(QWidget* button, int state) { button->setProperty("galleryState", state); }

TVemoImageBtn* KindButton(QWidget* parent, const QString& caption, int x, int y) {
    auto* b = new TVemoImageBtn(parent);
    b->setGeometry(x, y, 67, 21);
    b->SetPictureOut(koxr::LayoutPicture(QStringLiteral("STOCK_KIND_NORMAL")));
    b->SetPictureIn(koxr::LayoutPicture(QStringLiteral("STOCK_KIND_OVER")));
    b->SetPictureClick(koxr::LayoutPicture(QStringLiteral("STOCK_KIND_SELECTED")));
    b->SetPictureDisabled(koxr::LayoutPicture(QStringLiteral("STOCK_BUTTON_DISABLED")));
    b->SetCaption(caption);
    // The over font is a blue tone and the selected font white, on top of the button's own font.
    b->SetFontOver(units::TFont{b->font(), QColor(0x1d, 0x55, 0x80)});
    b->SetFontSelected(units::TFont{b->font(), Qt::white});
    b->SetSelectEnabled(true);
    b->SetClickToSelected(true);
    return b;
}

shell::TfrmBase* ImageButtonWindow() {
    auto* form = new GalleryBase();
    form->setObjectName(QStringLiteral("frmBase"));
    form->SetCaption(QStringLiteral("TfrmBase — TVemoImageBtn"));
    QWidget* c = form->Client();

    const QStringList names = {QStringLiteral("normal"), QStringLiteral("over"), QStringLiteral("pressed"),
                               QStringLiteral("disabled"), QStringLiteral("selected")};
    // Columns are 110 px apart with the button 16 px in, and the index doubles as the state, so i
    // == gsDisabled disables its button and i == gsSelected selects its button.
    for (int i = 0; i < names.size(); ++i) {
        const int x = 20 + i * 110;
        auto* b = KindButton(c, QStringLiteral("普通库存"), x + 16, 30);
        SetState(b, i);
        if (i == gsDisabled)
            b->setEnabled(false);
        if (i == gsSelected)
            b->SetSelected(true);
        Note(c, names[i], x, 10);
    }

    // 300 characters, far wider than the 67 px button.
    auto* longCaption = KindButton(c, QString(300, QChar(u'长')), 36, 90);
    Note(c, QStringLiteral("caption longer than the button"), 10, 70, 200);
    (void)longCaption;

    auto* bordered = new TVemoImageBtn(c);
    bordered->setGeometry(256, 90, 90, 24);
    bordered->SetPictureOut(koxr::LayoutPicture(QStringLiteral("STOCK_BUTTON_NORMAL")));
    bordered->SetStretch(true);
    bordered->SetDrawBorder(true);
    bordered->SetLineColor(QColor(200, 40, 40));
    bordered->SetCaption(QStringLiteral("关闭(&C)"));
    bordered->SetAlignText(units::taLeftJustify);
    Note(c, QStringLiteral("stretched, border, left"), 230, 70, 140);

    auto* tiled = new TVemoImageBtn(c);
    tiled->setGeometry(400, 90, 160, 30);
    tiled->SetPictureOut(koxr::LayoutPicture(QStringLiteral("SYS_CLOSE_HOT")));
    tiled->SetFillType(units::ftHorizontal);
    tiled->SetMiddle(true);
    Note(c, QStringLiteral("tiled in a row, centred"), 400, 70, 160);

    auto* autoSized = new TVemoImageBtn(c);
    autoSized->move(40, 160);
    autoSized->SetAutoSize(true);
    autoSized->SetPictureOut(koxr::LayoutPicture(QStringLiteral("STOCK_BUTTON_NORMAL")));
    autoSized->SetCaption(QStringLiteral("上传库存"));
    Note(c, QStringLiteral("AutoSize"), 26, 140);

    // No picture is set, so per its note nothing is drawn, even with a border.
    auto* empty = new TVemoImageBtn(c);
    empty->setGeometry(180, 160, 72, 24);
    empty->SetCaption(QStringLiteral("not drawn"));
    empty->SetDrawBorder(true);
    Note(c, QStringLiteral("no pictures: nothing"), 150, 140, 140);
    return form;
}

TImageButtonEx* ModuleButton(QWidget* parent, bool title, const QString& caption, const QString& picture,
                             QStringList& errors) {
    // Title buttons get a white font and the title back and no-right pictures, and body buttons
    // get black ones. Every picture passes through LibraryPicture, and DrawPicture runs once all
    // of them are set.
    auto* b = new TImageButtonEx(parent);
    QFont font = b->font();
    b->SetFont(units::TFont{font, title ? QColor(Qt::white) : QColor(Qt::black)});
    b->SetFontOver(b->Font());
    b->SetCaption(caption);
    b->SetDisableGray(true);
    b->SetStatus(shell::bsNormal);
    b->SetAutoPosition(title);
    b->SetPictureMain(LibraryPicture(picture, errors));
    b->SetPictureBack(LibraryPicture(title ? QStringLiteral("BUTTON_TITLE_BACK") : QStringLiteral("BUTTON_MAIN_BACK"), errors));
    b->SetPictureNew(LibraryPicture(QStringLiteral("BUTTON_NEW"), errors));
    b->SetPictureAdd(LibraryPicture(QStringLiteral("BUTTON_ADD"), errors));
    b->SetPictureDel(LibraryPicture(QStringLiteral("BUTTON_DEL"), errors));
    b->SetPictureNoRight(LibraryPicture(title ? QStringLiteral("TITLE_NO_RIGHT") : QStringLiteral("MAIN_NO_RIGHT"), errors));
    b->DrawPicture();
    return b;
}

shell::TfrmBase* ModuleButtonWindow() {
    auto* form = new GalleryKoxBase();
    form->setObjectName(QStringLiteral("frmKoxBase"));
    form->resize(900, 420);
    form->SetCaption(QStringLiteral("TfrmKoxBase — TImageButtonEx"));
    QStringList errors;

    struct Variant {
        QString Note, Caption, Picture;
        int State;
        bool IsNew, HasRight, Enabled, GreyOff;
        shell::TButtonStatus Status;
        shell::TModifyType Modify;
    };
    const QList<Variant> variants = {
        {"normal", "资讯", "MODULE_NEWS_T", gsNormal, false, true, true, false, shell::bsNormal, shell::mtNone},
        {"over", "库存", "MODULE_STOCK_T", gsOver, false, true, true, false, shell::bsNormal, shell::mtNone},
        {"pressed", "搜索", "MODULE_SEARCH_T", gsPressed, false, true, true, false, shell::bsNormal, shell::mtNone},
        {"new", "订单", "MODULE_ORDER_T", gsNormal, true, true, true, false, shell::bsNormal, shell::mtNone},
        {"no right", "店铺", "MODULE_SHOP_T", gsNormal, false, false, true, false, shell::bsNormal, shell::mtNone},
        {"editing: add", "博客", "MODULE_BLOG_T", gsNormal, true, true, true, false, shell::bsModify, shell::mtAdd},
        {"editing: delete", "消息", "MODULE_MESSAGE_T", gsOver, false, true, true, false, shell::bsModify, shell::mtDelete},
        {"disabled, grey", "好友", "MODULE_CONTACT_T", gsNormal, false, true, false, true, shell::bsNormal, shell::mtNone},
        {"missing picture", "帮助", "MODULE_MISSING_T", gsNormal, false, true, true, false, shell::bsNormal, shell::mtNone},
    };
    QWidget* title = form->Title();
    QWidget* client = form->Client();
    for (int i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        for (bool inTitle : {true, false}) {
            // Body buttons drop the last two characters: "MODULE_NEWS_T" becomes "MODULE_NEWS".
            const QString picture = inTitle ? v.Picture : v.Picture.chopped(2);
            auto* b = ModuleButton(inTitle ? title : client, inTitle, v.Caption, picture, errors);
            b->SetIsNew(v.IsNew);
            b->SetHasRight(v.HasRight);
            b->SetStatus(v.Status);
            b->SetModifyType(v.Modify);
            b->setEnabled(v.Enabled);
            // Inverts the DisableGray set in ModuleButton; only the "disabled, grey" variant has
            // GreyOff true.
            b->SetDisableGray(!v.GreyOff);
            SetState(b, v.State);
            if (inTitle)
                b->move((b->width() + 8) * (i + 1) + 10 - 70, 21);
            else
                b->move(20 + i * (b->width() + 1), 40);
        }
        // Notes sit 97 px apart, one per variant.
        Note(client, v.Note, 20 + i * 97, 20, 96);
    }
    // Shared pictures such as BUTTON_NEW are fetched for all 18 buttons, so one missing picture
    // would otherwise be listed 18 times.
    errors.removeDuplicates();
    auto* errorText = new QLabel(errors.join(QLatin1Char('\n')), client);
    errorText->setGeometry(20, 150, 600, 40);
    errorText->setStyleSheet(QStringLiteral("color: #b03020;"));
    return form;
}

shell::TfrmBase* ResizeWindow(bool maximized) {
    auto* form = new GalleryResizeBase();
    form->setObjectName(maximized ? QStringLiteral("frmResizeBase-maximised") : QStringLiteral("frmResizeBase"));
    form->SetCaption(maximized ? QStringLiteral("TfrmResizeBase, maximised") : QStringLiteral("TfrmResizeBase"));
    // ApplyStates reads this and calls Maximize on the form.
    form->setProperty("galleryMaximize", maximized);
    Note(form->Client(), maximized ? QStringLiteral("restore in place of maximise") : QStringLiteral("minimise hot, maximise pressed"),
         20, 20, 300)
        ->setAlignment(Qt::AlignLeft);
    return form;
}

shell::TfrmBase* RoundWindow() {
    auto* form = new GalleryBase();
    form->setObjectName(QStringLiteral("frmBase-round10"));
    form->resize(360, 200);
    form->SetRoundRate(10);
    form->SetCaption(QStringLiteral("TfrmBase, RoundRate 10"));
    Note(form->Client(), QStringLiteral("close button hot"), 20, 20, 200)->setAlignment(Qt::AlignLeft);
    return form;
}

// Every picture of "KoxR.dll" and of the layouts with its name.
class PictureSheet : public QWidget {
public:
    PictureSheet(QWidget* parent, QList<QPair<QString, QImage>> pictures) : QWidget(parent), FPictures(std::move(pictures)) {}

protected:
    // Lays pictures in 6 columns of 166 by 42 cells, keeping the bottom 12 px for the name. Larger
    // pictures are scaled down keeping their aspect, and smaller ones are drawn at natural size at
    // the top-left; picture 7 lands in the cell at (170, 46).
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        constexpr int CellW = 166, CellH = 42, Columns = 6;
        QFont small = font();
        small.setPixelSize(10);
        p.setFont(small);
        for (int i = 0; i < FPictures.size(); ++i) {
            const QRect cell((i % Columns) * CellW + 4, (i / Columns) * CellH + 4, CellW - 6, CellH - 4);
            p.fillRect(cell.adjusted(0, 0, 0, -12), QColor(120, 150, 180));
            QImage picture = FPictures[i].second;
            if (picture.width() > cell.width() || picture.height() > cell.height() - 12)
                picture = picture.scaled(cell.width(), cell.height() - 12, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            p.drawImage(cell.topLeft(), picture);
            p.setPen(Qt::black);
            p.drawText(cell.adjusted(0, cell.height() - 12, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, FPictures[i].first);
        }
    }

private:
    QList<QPair<QString, QImage>> FPictures;
};

shell::TfrmBase* PicturesWindow() {
    auto* form = new GalleryBase();
    form->setObjectName(QStringLiteral("pictures"));
    form->SetCaption(QStringLiteral("KoxR.dll (PNGDATA) and layout pictures"));
    form->resize(1010, 720);
    QList<QPair<QString, QImage>> pictures;
    QStringList errors;
    // Lists the PNGDATA folder under the resource manager's root in name order, fetching each
    // picture through LibraryPicture so failures are collected.
    const QString root = QLatin1Char(':') + shell::ResManager().Root() + QStringLiteral("/PNGDATA");
    for (const QString& name : QDir(root).entryList(QDir::Files, QDir::Name))
        pictures << qMakePair(name, LibraryPicture(name, errors));
    koxr::LayoutPicture(QString());  // registers the layout pictures
    for (const QString& name : QDir(QStringLiteral(":/layout")).entryList(QDir::Files, QDir::Name))
        pictures << qMakePair(QStringLiteral("layout: ") + name, koxr::LayoutPicture(name));
    auto* layout = new QVBoxLayout(form->Client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PictureSheet(form->Client(), pictures));
    return form;
}

// A synthetic enter event at (2, 2) gives the hover look without a real mouse.
void Hover(QWidget* w) {
    const QPointF at(2, 2);
    QEnterEvent enter(at, at, w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &enter);
}

void Press(QWidget* w) {
    // Hovers first, so the press follows an over state as it would with a real mouse.
    Hover(w);
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

}  // namespace

QList<shell::TfrmBase*> BuildWindows() {
    // Windows are built without any states; ApplyStates sets them afterwards.
    return {ImageButtonWindow(), ModuleButtonWindow(), ResizeWindow(false), ResizeWindow(true), RoundWindow(),
            PicturesWindow()};
}

// Widgets without a galleryState read 0 (gsNormal) and get no events. After the tagged widgets,
// named system buttons are hovered or pressed by the form's object name.
void ApplyStates(const QList<shell::TfrmBase*>& windows) {
    for (shell::TfrmBase* window : windows) {
        if (window->property("galleryMaximize").toBool())
            static_cast<GalleryResizeBase*>(window)->Maximize();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            const int state = w->property("galleryState").toInt();
            if (state == gsOver)
                Hover(w);
            else if (state == gsPressed)
                Press(w);
        }
        const QString name = window->objectName();
        // Finds a system button by its object name among the window's children.
        auto sys = [window](const char* button) { return window->findChild<QWidget*>(QLatin1String(button)); };
        if (name == QLatin1String("frmResizeBase")) {
            Hover(sys("btnSysMin"));
            Press(sys("btnSysMax"));
        } else if (name == QLatin1String("frmBase-round10")) {
            Hover(sys("btnSysClose"));
        }
    }
}

}  // namespace gallery
