/*
 * Registers two steps with the demo driver. Each step is a callback that gets a caption and
 * answers either Done or Pending with a reason text.
 */
#include "shell/app/uKoxDemoSteps.h"

#include "shell/bars/uImageBtnEx.h"
#include "shell/mainwindow/uKoxMain.h"
#include "shell/tabs/uPageButton.h"
#include "shell/tabs/uPageButtonManager.h"

#include <QApplication>

namespace shell {

using units::TDemoDriver;

void AddKoxDemoSteps(TDemoDriver& driver) {
    driver.AddStep(QStringLiteral("click-button"), [](const QString& caption) {
        // Top-level windows are searched in order, and hidden windows are skipped as a whole. So a
        // button on a hidden form never matches, and only the first matching button is clicked.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (TImageButtonEx* b : top->findChildren<TImageButtonEx*>()) {
                if (b->Caption() == caption && b->isVisible() && b->isEnabled()) {
                    TDemoDriver::PostClick(b);
                    return TDemoDriver::Done();
                }
            }
        }
        return TDemoDriver::Pending(QStringLiteral("no such button"));
    });
    driver.AddStep(QStringLiteral("wait-tab"), [](const QString& caption) {
        TPageButtonManager* tabs = frmKoxMain ? frmKoxMain->PageButtons() : nullptr;
        if (!tabs)
            return TDemoDriver::Pending(QStringLiteral("no main window"));
        // seen holds each tab caption in order, with the selected tab marked "*", as in "Home
        // Mail*". On a match it holds only the tabs up to and including the match. When nothing
        // matches it holds every tab.
        QStringList seen;
        for (int i = 0; i < tabs->Count(); ++i) {
            TPageButton* tab = tabs->Items(i);
            seen << tab->Caption() + (tab->Selected() ? QStringLiteral("*") : QString());
            if (tab->Selected() && tab->Caption() == caption)
                return TDemoDriver::Done(seen.join(QLatin1Char(' ')));
        }
        return TDemoDriver::Pending(QStringLiteral("tabs: ") + seen.join(QLatin1Char(' ')));
    });
}

}  // namespace shell
