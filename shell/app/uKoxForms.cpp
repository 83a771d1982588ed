/*
 * Window helpers built on Qt's top-level widgets. They bring a window forward, enable or disable
 * every top-level form, run a save dialog that asks its own overwrite question, and show a
 * non-blocking information box.
 */
#include "shell/app/uKoxForms.h"

#include "Units/VemoFormInput.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace shell {

bool ForceForeground(QWidget* window) {
    if (!window)
        return false;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    // The window system may refuse activateWindow. The result is therefore checked afterwards
    // rather than assumed.
    return window->isActiveWindow();
}

void EnableAllForms(bool enable) {
    for (QWidget* w : QApplication::topLevelWidgets())
        units::EnableForm(w, enable);
}

QString AskSaveFileName(const QString& defaultExt, const QString& filter, const QString& initialName) {
    // Each pass builds a fresh dialog. The loop ends only through a return: a cancel, an empty
    // choice, a name that does not exist yet, or Ok at the question.
    for (;;) {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Qt's own overwrite prompt is turned off, so the topmost question below is the only one
        // shown.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilter(filter);
        // The suffix is given to the dialog without its dot, so ".xml" and "xml" both become
        // "xml".
        dialog.setDefaultSuffix(defaultExt.startsWith(QLatin1Char('.')) ? defaultExt.mid(1) : defaultExt);
        if (!initialName.isEmpty())
            dialog.selectFile(initialName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        const QString name = dialog.selectedFiles().constFirst();
        if (name.isEmpty())
            return QString();
        if (!QFileInfo::exists(name))
            return name;
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(QuestionCaption),
                        QString::fromUtf8(OverwriteQuestion), QMessageBox::Ok | QMessageBox::Cancel,
                        QApplication::activeWindow());
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        if (box.exec() == QMessageBox::Ok)
            return name;
    }
}

void ShowOpenFailedBox(const QString& text) {
    // Not waited for: the link may come from a page's call, which must return.
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(OpenFailedCaption), text, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setObjectName(QStringLiteral("OpenFailedBox"));
    // No caller keeps the pointer to this heap box. It deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}

}  // namespace shell
