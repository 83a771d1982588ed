#pragma once
// The module buttons of the title bar: one row for the modules of the
// user's title list, after the home button's slot; what does not fit is
// hidden and reached through the "more" list.
#include "shell/bars/uControlManager.h"

namespace shell {

class TTitleButtonsManager : public TControlManager {
    Q_OBJECT
public:
    TTitleButtonsManager();

    // One button more at the end of the bar, hidden until the next layout;
    // nothing for a module that has a button already or is not configured.
    void AddButton(const QString& AModuleID);
    void RefreshPositions() override;

    // Results of the last layout.
    int AvailableWidth() const { return FAvailableWidth; }
    int ScrollWidth() const { return FScrollWidth; }

protected:
    void GetModuleList(TModuleList& list) override;
    void LoadButtonPictures(const QString& pictureName, TImageButtonEx* button) override;
    QString PictureNameOf(const TModuleItem& item) const override;

private:
    int FAvailableWidth = 0;
    int FScrollWidth = 0;
};

// The pictures every module button shows besides its own; the back and
// no-right pictures differ between the bars.
void LoadModuleButtonPictures(TImageButtonEx* button, const QString& main, const QString& back,
                              const QString& noRight);

}  // namespace shell
