#pragma once
// The directory list: the open directory's path from its volume's mount point
// down, one entry per level, then its subdirectories sorted without regard to
// case (hidden ones, starting with '.', are not listed). A double-click or Enter
// opens an entry. The open directory is always the process's working directory.
#include "platform/ui/Graphics.h"
#include "platform/ui/UiObject.h"

#include <QListWidget>
#include <string>

namespace platform {

class TDriveComboBox;

class TDirectoryListBox : public QListWidget, public TUiObject {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent);

    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
    TFont& Font() { return FFont; }
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int h);

    // The open directory: absolute, no trailing slash except at "/".
    const std::string& Directory() const { return FDirectory; }
    // Opens path (relative: from the working directory) and makes it the working directory.
    // Failure: the platform's I/O error, and nothing changes. Entering another volume moves
    // the linked drive selector to it.
    void SetDirectory(const std::string& path);
    // The mount point of the open directory's volume.
    const std::string& Drive() const { return FDrive; }
    // Opens the volume's mount point; the same volume keeps the open directory.
    void SetDrive(const std::string& mountPoint);
    void SetDriveCombo(TDriveComboBox* combo) { FDriveCombo = combo; }

    // The directory an entry stands for.
    std::string EntryPath(int row) const;
    // Reads the subdirectories again.
    void Update();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OpenEntry(int row);

    std::string FDirectory;
    std::string FDrive;
    TDriveComboBox* FDriveCombo = nullptr;
    TFont FFont;
    int FItemHeight = 16;
    int FOpenRow = 0;
};

} // namespace platform
