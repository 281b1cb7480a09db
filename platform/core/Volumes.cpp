#include "platform/core/Volumes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal escapes.
std::string DecodeOctal(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// udev writes unsafe characters of a label as \xNN.
std::string DecodeHex(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool HasOption(const std::string& options, const char* name)
{
    std::stringstream ss(options);
    std::string opt;
    while (std::getline(ss, opt, ','))
        if (opt == name)
            return true;
    return false;
}

std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf))
        return buf;
    return {};
}

bool Under(const std::string& path, const std::string& root)
{
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

const std::set<std::string>& NetworkTypes()
{
    static const std::set<std::string> types = {
        "nfs",       "nfs4",           "cifs",        "smb3",          "smbfs",         "ncpfs",      "afs",
        "9p",        "ceph",           "glusterfs",   "lustre",        "davfs",         "fuse.sshfs", "fuse.rclone",
        "fuse.s3fs", "fuse.glusterfs", "fuse.davfs2", "fuse.smbnetfs", "fuse.curlftpfs"};
    return types;
}

// File systems that live on a disk (or stand for one, as a container's root does).
const std::set<std::string>& DiskTypes()
{
    static const std::set<std::string> types = {"ext2", "ext3",    "ext4",  "xfs",      "btrfs",  "jfs",     "reiserfs",
                                                "f2fs", "vfat",    "msdos", "exfat",    "ntfs",   "ntfs3",   "fuseblk",
                                                "hfs",  "hfsplus", "zfs",   "bcachefs", "nilfs2", "overlay", "ufs"};
    return types;
}

std::string Sysfs(const std::string& path)
{
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// The removable flag of the disk that holds a block device (a partition asks its disk).
bool IsRemovableDevice(const std::string& majorMinor)
{
    const std::string dev = RealPath("/sys/dev/block/" + majorMinor);
    if (dev.empty())
        return false;
    std::string flag = Sysfs(dev + "/removable");
    if (flag.empty())
        flag = Sysfs(dev + "/../removable");
    return flag == "1";
}

std::string LabelOf(const std::string& device)
{
    const std::string target = RealPath(device);
    if (target.empty())
        return {};
    DIR* d = opendir("/dev/disk/by-label");
    if (!d)
        return {};
    std::string label;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string name = e->d_name;
        if (RealPath("/dev/disk/by-label/" + name) == target) {
            label = DecodeHex(name);
            break;
        }
    }
    closedir(d);
    return label;
}

} // namespace

std::vector<TVolume> ParseMountInfo(const std::string& text)
{
    std::vector<TVolume> mounts;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream fields(line);
        std::vector<std::string> f;
        std::string w;
        while (fields >> w)
            f.push_back(w);
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 6 || dash == f.end() || std::distance(dash, f.end()) < 3)
            continue;
        TVolume v;
        v.MountPoint = DecodeOctal(f[4]);
        v.FsType = dash[1];
        v.Source = DecodeOctal(dash[2]);
        v.ReadOnly = HasOption(f[5], "ro");
        v.DeviceNumber = f[2];
        mounts.push_back(std::move(v));
    }
    return mounts;
}

void ClassifyVolume(TVolume& v)
{
    v.Label.clear();
    const std::string& t = v.FsType;
    const bool blockDevice = v.Source.rfind("/dev/", 0) == 0;
    if (NetworkTypes().count(t)) {
        v.Kind = dtNetwork;
    } else if (t == "iso9660" || t == "udf" || v.Source.rfind("/dev/sr", 0) == 0) {
        v.Kind = dtCDROM;
    } else if (t == "tmpfs" || t == "ramfs" || v.Source.rfind("/dev/ram", 0) == 0 ||
               v.Source.rfind("/dev/zram", 0) == 0) {
        v.Kind = dtRAMDisk;
    } else if (DiskTypes().count(t)) {
        v.Kind = blockDevice && IsRemovableDevice(v.DeviceNumber) ? dtRemovable : dtFixed;
    } else {
        v.Kind = dtUnknown;
    }
    if (blockDevice && v.Kind != dtNetwork)
        v.Label = LabelOf(v.Source);
}

std::vector<TVolume> SelectInstallVolumes(const std::vector<TVolume>& mounts)
{
    // The last mount on a point hides the ones beneath it.
    std::vector<TVolume> top;
    for (const TVolume& m : mounts) {
        auto same =
            std::find_if(top.begin(), top.end(), [&](const TVolume& t) { return t.MountPoint == m.MountPoint; });
        if (same != top.end())
            *same = m;
        else
            top.push_back(m);
    }
    std::vector<TVolume> out;
    for (const TVolume& v : top) {
        if (v.Kind == dtUnknown)
            continue;
        // System areas and per-application images, not places to install to.
        bool system = false;
        for (const char* area : {"/proc", "/sys", "/dev", "/run", "/boot", "/snap"})
            system = system || Under(v.MountPoint, area);
        if (system && !Under(v.MountPoint, "/run/media"))
            continue;
        if (v.FsType == "overlay" && v.MountPoint != "/")
            continue;
        if (v.ReadOnly && v.Kind != dtCDROM)
            continue;
        struct stat st;
        if (stat(v.MountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        out.push_back(v);
    }
    std::sort(out.begin(), out.end(), [](const TVolume& a, const TVolume& b) { return a.MountPoint < b.MountPoint; });
    return out;
}

namespace {

std::vector<TVolume> ReadMounts()
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<TVolume> mounts = ParseMountInfo(ss.str());
    for (TVolume& v : mounts)
        ClassifyVolume(v);
    return mounts;
}

} // namespace

std::vector<TVolume> MountedVolumes() { return SelectInstallVolumes(ReadMounts()); }

std::string VolumeRootOf(const std::string& path, const std::vector<TVolume>& mounts)
{
    std::string real = RealPath(path);
    if (real.empty())
        real = path;
    std::string best = "/";
    for (const TVolume& m : mounts)
        if (Under(real, m.MountPoint) && m.MountPoint.size() >= best.size())
            best = m.MountPoint;
    return best;
}

std::string VolumeRootOf(const std::string& path) { return VolumeRootOf(path, ReadMounts()); }

TVolume VolumeAt(const std::string& mountPoint)
{
    const std::vector<TVolume> mounts = ReadMounts();
    TVolume found;
    found.MountPoint = mountPoint;
    found.Kind = dtFixed;
    for (const TVolume& m : mounts)
        if (m.MountPoint == mountPoint)
            found = m;
    if (found.Kind == dtUnknown)
        found.Kind = dtFixed;
    return found;
}

} // namespace platform
