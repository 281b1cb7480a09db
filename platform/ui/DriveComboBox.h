#pragma once
// The drive selector: a drop-down list of the mounted volumes a user can install
// to, each with the icon of its kind, its mount point and its label. Its drive
// is a mount point. Linked to a directory list, it switches the list to the
// volume chosen, and it follows the list into another volume.
#include "platform/core/Volumes.h"
#include "platform/ui/Control.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UiObject.h"

#include <QComboBox>
#include <string>
#include <vector>

namespace platform {

class TDirectoryListBox;

class TDriveComboBox : public QComboBox, public TUiObject {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent);

    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
    TFont& Font() { return FFont; }

    // The mount point of the volume shown.
    const std::string& Drive() const { return FDrive; }
    // Shows that volume, switches the linked list to it and reports a change when it differs.
    void SetDrive(const std::string& mountPoint);
    void SetDirList(TDirectoryListBox* list);

    // The entry's text: the mount point; a blank and "[label]" for fixed, CD-ROM and RAM disks
    // that have a label; a blank and the remote name for network volumes.
    static std::string EntryText(const TVolume& v);

    // Runs on every selection the user makes (the same volume again included) and once when the
    // selector is first shown.
    TNotifyEvent OnChange;

    // Reads the mounted volumes again (done each time the list drops down).
    void BuildList();

protected:
    void showEvent(QShowEvent* e) override;

public:
    void showPopup() override;

private:
    void UserSelected(int index);
    void ShowDrive();
    void Change();

    std::string FDrive;
    std::vector<TVolume> FVolumes;
    TDirectoryListBox* FDirList = nullptr;
    TFont FFont;
    bool FCreated = false;
};

} // namespace platform
