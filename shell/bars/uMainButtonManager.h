#pragma once
// The module buttons of the all-functions page: every visible module, in
// groups, each group under its caption and a separator line.
#include "shell/bars/uControlManager.h"

#include <QList>
#include <QPair>
#include <QPointer>

class QLabel;

namespace shell {

class TImage;

class TMainButtonManager : public TControlManager {
    Q_OBJECT
public:
    TMainButtonManager();
    // Frees the captions and separators (the buttons go with the parent).
    ~TMainButtonManager() override;

    void RefreshPositions() override;
    // Bottom of the lowest button row after the last layout.
    int BottonPosition() const { return FButtonPosition; }  // spelled so
    int MaxPerLine() const { return FMaxPerLine; }

    // The caption labels and separators, in group order.
    QList<QLabel*> GroupCaptions() const;
    QList<TImage*> Seperators() const;  // spelled so

protected:
    void ControlsLoaded() override;
    void GetModuleList(TModuleList& list) override;
    void LoadButtonPictures(const QString& pictureName, TImageButtonEx* button) override;

private:
    int FButtonWidth = 0;
    int FButtonHeight = 0;
    QList<QPair<QString, QPointer<QLabel>>> FGroupObjs;
    QList<QPointer<TImage>> FSeperators;
    // Group identifier and the number of its visible modules.
    QList<QPair<QString, int>> FMainInfo;
    int FMaxPerLine = 1;
    int FButtonPosition = 0;
};

}  // namespace shell
