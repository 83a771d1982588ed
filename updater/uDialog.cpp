/*
 * Builds the updater's question box on TfrmBase: an app icon beside the title, a type icon, a
 * message label and OK and Cancel buttons. Sizes and button places come from the uDialogLayout
 * functions. SetMessage sizes the form to its text, and ButtonLayout centres the buttons on the
 * form's width at the time it runs, so the message must be set before the icon and type. SetIcon
 * hides Cancel for any type but a question, and SetDlgType shows both buttons again before laying
 * them out.
 */
#include "updater/uDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace updater {

namespace {
constexpr int DialogButtonWidth = 71;
constexpr int DialogButtonHeight = 24;
constexpr int IconSize = 32;
constexpr int AppIconSize = 16;
constexpr int MessageLeft = 52;
constexpr int MessageTop = 28;
constexpr int TitleLeft = 28;

// Every button starts at top 105 until SetMessage moves it to the top worked out for the message.
QPushButton* DialogButton(QWidget* parent, const char* name, const QString& caption, int left) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, 105, DialogButtonWidth, DialogButtonHeight);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(239,239,239); border: 1px solid black; }"
        "QPushButton:hover { background: rgb(250,250,250); }"
        "QPushButton:pressed { background: rgb(220,220,220); }"));
    return button;
}

// itInfo and any value not listed fall through to the information icon.
QStyle::StandardPixmap IconOf(TIconType type) {
    switch (type) {
    case itWarning:
        return QStyle::SP_MessageBoxWarning;
    case itQuestion:
        return QStyle::SP_MessageBoxQuestion;
    case itError:
        return QStyle::SP_MessageBoxCritical;
    case itInfo:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}
}  // namespace

TfrmDialog::TfrmDialog(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmDialog"));
    // Above the updater window, which is itself kept on top.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    btnSysMin->hide();
    // The title moves right to leave room for the 16-pixel app icon placed at x 8.
    lblTitle->move(TitleLeft, lblTitle->y());
    imgAppIcon = new QLabel(pnlTitle);
    imgAppIcon->setGeometry(8, 5, AppIconSize, AppIconSize);
    imgAppIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(AppIconSize, AppIconSize));

    imgIcon = new QLabel(pnlClient);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(8, 21, IconSize, IconSize);
    lblMessage = new QLabel(pnlClient);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    QFont mf = font();
    mf.setPixelSize(14);
    lblMessage->setFont(mf);
    lblMessage->setStyleSheet(QStringLiteral("color: rgb(51,51,51); background: transparent;"));
    lblMessage->move(MessageLeft, MessageTop);

    btnOK = DialogButton(pnlClient, "btnOK", QStringLiteral("确定(&O)"), 94);
    btnCancel = DialogButton(pnlClient, "btnCancel", QStringLiteral("取消(&C)"), 180);
    // OK is the default button so Enter accepts, and Cancel never becomes default on focus.
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel->setAutoDefault(false);
    // accept and reject make exec() return Accepted or Rejected, which ShowDialog turns into true
    // or false.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    SetIcon(itInfo);
}

void TfrmDialog::SetMessage(const QString& text) {
    lblMessage->setText(text);
    // adjustSize first, so the width and height passed on below are the text's own.
    lblMessage->adjustSize();
    const TDialogGeometry g =
        MessageGeometry(lblMessage->x(), lblMessage->y(), lblMessage->width(), lblMessage->height(), btnOK->height());
    // For a label at 52,28 of 200 by 20 with 24-pixel buttons: width 52+200+20=272, height
    // 28+20+90=138, button top 138-24-40=74.
    resize(g.Width, g.Height);
    btnOK->move(btnOK->x(), g.ButtonTop);
    btnCancel->move(btnCancel->x(), g.ButtonTop);
    update();
}

void TfrmDialog::SetTitle(const QString& text) {
    setWindowTitle(text);
    lblTitle->setText(text);
    lblTitle->adjustSize();
    update();
}

void TfrmDialog::SetIcon(TIconType type) {
    FIcon = type;
    imgIcon->setPixmap(style()->standardIcon(IconOf(type)).pixmap(IconSize, IconSize));
    ButtonLayout(type);
}

void TfrmDialog::SetDlgType(TIconType type) {
    btnOK->show();
    btnCancel->show();
    ButtonLayout(type);
}

void TfrmDialog::ButtonLayout(TIconType type) {
    // Cancel's own left is passed so that a type without Cancel leaves it where it was.
    const TDialogButtons b = DialogButtons(type, width(), btnOK->width(), btnCancel->width(), btnCancel->x());
    btnOK->move(b.OkLeft, btnOK->y());
    btnCancel->move(b.CancelLeft, btnCancel->y());
    btnCancel->setVisible(b.CancelVisible);
}

void TfrmDialog::FormShow() {
    TfrmBase::FormShow();
    // Raised and activated so the box comes in front of the updater window when shown.
    raise();
    activateWindow();
    repaint();
}

bool ShowDialog(const QString& message, const QString& title, QWidget* parent) {
    // The message comes first so the form has its final width before the icon and type lay out the
    // buttons. The warning icon hides Cancel, and the question type shows it again.
    TfrmDialog box(parent);
    box.SetMessage(message);
    box.SetTitle(title);
    box.SetIcon(itWarning);
    box.SetDlgType(itQuestion);
    return box.exec() == QDialog::Accepted;
}

}  // namespace updater
