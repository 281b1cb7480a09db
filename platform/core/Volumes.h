#pragma once
// Mounted volumes as the drive selector offers them: where each is mounted,
// what kind of medium it is and its label. Read from /proc/self/mountinfo.
#include <string>
#include <vector>

namespace platform {

enum TDriveType { dtUnknown, dtRemovable, dtFixed, dtNetwork, dtCDROM, dtRAMDisk };

struct TVolume {
    std::string MountPoint; // absolute, no trailing slash except "/"
    std::string Source;     // device, remote name ("server:/export", "//host/share") or "tmpfs"
    std::string FsType;
    std::string DeviceNumber; // major:minor
    std::string Label;        // file-system label; empty when it has none or it is not known
    TDriveType Kind = dtUnknown;
    bool ReadOnly = false;
};

// Every mount of a mountinfo text, in mount order, with the escapes (\040 ...) decoded.
// Kind and Label are left to ClassifyVolume.
std::vector<TVolume> ParseMountInfo(const std::string& text);

// Sets Kind and Label from the file-system type, the device and sysfs.
void ClassifyVolume(TVolume& v);

// Whether a user could install to it: a real medium (not a pseudo file system or system area),
// a folder, writable unless it is a CD-ROM; of several mounts on one point only the top one.
std::vector<TVolume> SelectInstallVolumes(const std::vector<TVolume>& mounts);

// The volumes of this machine as the drive selector lists them, sorted by mount point.
std::vector<TVolume> MountedVolumes();

// The mount point of the volume that holds path (symbolic links resolved); "/" when unknown.
std::string VolumeRootOf(const std::string& path);
// The same, against a given list of mounts.
std::string VolumeRootOf(const std::string& path, const std::vector<TVolume>& mounts);

// The volume mounted at mountPoint with its kind and label, or one of kind dtFixed when it is not
// found (a path that is no mount point is shown as what holds it).
TVolume VolumeAt(const std::string& mountPoint);

} // namespace platform
