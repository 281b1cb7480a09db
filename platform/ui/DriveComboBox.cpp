#include "platform/ui/DriveComboBox.h"

#include "platform/core/FileSystem.h"
#include "platform/ui/Application.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/ToolkitText.h"

#include <QPainter>
#include <QPixmap>
#include <QShowEvent>
#include <QSignalBlocker>
#include <algorithm>

namespace platform {

namespace {

// Small drawn icons, one per kind, so that they look the same with or without an icon theme.
QIcon KindIcon(TDriveType kind)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, kind == dtCDROM);
    p.setPen(QColor(64, 64, 64));
    switch (kind) {
    case dtCDROM:
        p.setBrush(QColor(200, 200, 215));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case dtRAMDisk:
        p.setBrush(QColor(40, 110, 60));
        p.drawRect(1, 5, 14, 6);
        p.setPen(QColor(220, 190, 60));
        for (int x = 2; x < 15; x += 3)
            p.drawLine(x, 12, x, 14);
        break;
    case dtRemovable:
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(1, 4, 14, 8);
        p.setBrush(Qt::black);
        p.drawRect(4, 7, 8, 1);
        break;
    case dtNetwork:
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(1, 2, 14, 7);
        p.drawLine(8, 9, 8, 13);
        p.drawLine(3, 13, 13, 13);
        break;
    default:
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(1, 4, 14, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 170, 0));
        p.drawRect(11, 9, 2, 1);
        break;
    }
    return QIcon(pm);
}

} // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent), TUiObject(this)
{
    FFont.OnChange = [this] { setFont(FFont.ToQFont()); };
    setFont(FFont.ToQFont());
    setIconSize(QSize(16, 16));
    FDrive = VolumeRootOf(GetCurrentDir());
    BuildList();
    connect(this, &QComboBox::activated, this, [this](int index) { UserSelected(index); });
}

std::string TDriveComboBox::EntryText(const TVolume& v)
{
    std::string text = v.MountPoint;
    if ((v.Kind == dtFixed || v.Kind == dtCDROM || v.Kind == dtRAMDisk) && !v.Label.empty())
        text += " [" + v.Label + "]";
    else if (v.Kind == dtNetwork && !v.Source.empty())
        text += " " + v.Source;
    return text;
}

void TDriveComboBox::BuildList()
{
    FVolumes = MountedVolumes();
    // The volume shown stays listed even where the rules above would leave it out.
    if (!FDrive.empty() &&
        std::none_of(FVolumes.begin(), FVolumes.end(), [&](const TVolume& v) { return v.MountPoint == FDrive; })) {
        FVolumes.push_back(VolumeAt(FDrive));
        std::sort(FVolumes.begin(), FVolumes.end(),
                  [](const TVolume& a, const TVolume& b) { return a.MountPoint < b.MountPoint; });
    }
    QSignalBlocker block(this);
    clear();
    for (const TVolume& v : FVolumes)
        addItem(KindIcon(v.Kind), Utf8ToQString(EntryText(v)), Utf8ToQString(v.MountPoint));
    ShowDrive();
}

void TDriveComboBox::ShowDrive()
{
    QSignalBlocker block(this);
    for (size_t i = 0; i < FVolumes.size(); ++i)
        if (FVolumes[i].MountPoint == FDrive)
            setCurrentIndex(static_cast<int>(i));
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list)
{
    FDirList = list;
    if (list)
        list->SetDriveCombo(this);
}

void TDriveComboBox::SetDrive(const std::string& mountPoint)
{
    if (mountPoint == FDrive)
        return;
    FDrive = mountPoint;
    if (std::none_of(FVolumes.begin(), FVolumes.end(), [&](const TVolume& v) { return v.MountPoint == mountPoint; }))
        BuildList();
    else
        ShowDrive();
    if (FDirList)
        FDirList->SetDrive(mountPoint);
    Change();
}

void TDriveComboBox::UserSelected(int index)
{
    if (index < 0 || index >= static_cast<int>(FVolumes.size()))
        return;
    // The selector shows the volume chosen even when the list cannot open it.
    FDrive = FVolumes[static_cast<size_t>(index)].MountPoint;
    try {
        if (FDirList)
            FDirList->SetDrive(FDrive);
        Change();
    } catch (const std::exception& e) {
        // Reported here: an error must not unwind through the toolkit's signal.
        if (!Application)
            throw;
        Application->ShowException(e.what());
    }
}

void TDriveComboBox::Change()
{
    if (OnChange)
        OnChange(this);
}

void TDriveComboBox::showPopup()
{
    BuildList();
    QComboBox::showPopup();
}

void TDriveComboBox::showEvent(QShowEvent* e)
{
    QComboBox::showEvent(e);
    if (e->spontaneous() || FCreated)
        return;
    // Once, when the selector first appears: it points the list at its drive and reports it.
    FCreated = true;
    BuildList();
    if (FDirList)
        FDirList->SetDrive(FDrive);
    Change();
}

} // namespace platform
