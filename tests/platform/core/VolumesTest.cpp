/*
 * Checks how mount table text, in the layout of Linux's mountinfo, becomes the volumes offered for
 * an install. ParseMountInfo turns lines into TVolume records, ClassifyVolume fills in each
 * record's kind from its file system and source, and SelectInstallVolumes filters and sorts the
 * result. VolumeRootOf uses the same records to find the mount that holds a path. Invented mount
 * lines keep these tests independent of the machine, while folders are really created where the
 * selection looks at them. The last test reads the machine's own mounts.
 */
#include "platform/core/Volumes.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Builds one mount line. The id also serves as the minor device number, so lines with different
// ids lie on different devices. The mount point is not escaped and must hold no blanks, as a blank
// ends the field.
std::string Line(const std::string& id, const std::string& mountPoint, const std::string& options,
                 const std::string& fstype, const std::string& source)
{
    return id + " 1 0:" + id + " / " + mountPoint + " " + options + " shared:1 - " + fstype + " " + source + " rw\n";
}

// Sets only the two fields that the kind is judged by here; the others keep their defaults.
TVolume Classified(const std::string& fstype, const std::string& source)
{
    TVolume v;
    v.FsType = fstype;
    v.Source = source;
    ClassifyVolume(v);
    return v;
}

class SelectVolumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The selection drops mount points that are not folders, so the ones under test have to
        // exist. "missing" is left out of this list on purpose.
        for (const char* d : {"disk", "nfs", "cd", "ram", "rodisk", "proc", "stacked", "odd"})
            mkdir((Root + "/" + d).c_str(), 0755);
    }
    testsupport::TempDir Tmp;
    const std::string Root = Tmp.Path();
};

} // namespace

TEST(ParseMountInfo, ReadsFieldsAndDecodesEscapes)
{
    // The first line has an optional field ("master:1") before the lone dash and the second has
    // none, so type and source have to be located from the dash and not by counting fields. "\040"
    // is a blank in octal. The line that does not fit the layout is skipped without an error.
    const std::string text =
        "36 35 98:0 /mnt1 /mnt/my\\040disk rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "37 35 0:40 / /media/cd ro,nosuid - iso9660 /dev/sr0 ro\n"
        "garbage line\n";
    const auto mounts = ParseMountInfo(text);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].MountPoint, "/mnt/my disk");
    EXPECT_EQ(mounts[0].FsType, "ext3");
    EXPECT_EQ(mounts[0].Source, "/dev/root");
    EXPECT_EQ(mounts[0].DeviceNumber, "98:0");
    EXPECT_FALSE(mounts[0].ReadOnly);
    EXPECT_EQ(mounts[1].MountPoint, "/media/cd");
    EXPECT_TRUE(mounts[1].ReadOnly);
}

TEST(ClassifyVolume, KindFollowsFileSystemAndDevice)
{
    EXPECT_EQ(Classified("nfs4", "server:/export").Kind, dtNetwork);
    EXPECT_EQ(Classified("cifs", "//host/share").Kind, dtNetwork);
    EXPECT_EQ(Classified("fuse.sshfs", "me@host:").Kind, dtNetwork);
    EXPECT_EQ(Classified("iso9660", "/dev/sr0").Kind, dtCDROM);
    // The file system decides here: a disc image on a loop device counts as a CD-ROM too.
    EXPECT_EQ(Classified("udf", "/dev/loop3").Kind, dtCDROM);
    EXPECT_EQ(Classified("tmpfs", "tmpfs").Kind, dtRAMDisk);
    // A device that cannot be looked up still counts as a fixed disk.
    EXPECT_EQ(Classified("ext4", "/dev/nonexistent-disk").Kind, dtFixed);
    EXPECT_EQ(Classified("overlay", "overlay").Kind, dtFixed);
    EXPECT_EQ(Classified("proc", "proc").Kind, dtUnknown);
    EXPECT_EQ(Classified("cgroup2", "cgroup2").Kind, dtUnknown);
    EXPECT_EQ(Classified("fuse.gvfsd-fuse", "gvfsd-fuse").Kind, dtUnknown);
}

TEST_F(SelectVolumes, OffersRealWritableMediaOnly)
{
    const std::string text =
        Line("1", Root + "/disk", "rw", "ext4", "/dev/nonexistent-disk") +
        Line("2", Root + "/nfs", "rw", "nfs", "server:/export") + Line("3", Root + "/cd", "ro", "iso9660", "/dev/sr0") +
        Line("4", Root + "/ram", "rw", "tmpfs", "tmpfs") +
        Line("5", Root + "/rodisk", "ro", "ext4", "/dev/nonexistent-disk") +
        Line("6", Root + "/proc", "rw", "proc", "proc") +
        Line("7", Root + "/stacked", "rw", "ext4", "/dev/nonexistent-disk") +
        Line("8", Root + "/stacked", "rw", "tmpfs", "tmpfs") +
        Line("9", Root + "/missing", "rw", "ext4", "/dev/nonexistent-disk") +
        Line("10", "/sys/fs/cgroup", "rw", "tmpfs", "tmpfs") + Line("11", "/run/user/1000", "rw", "tmpfs", "tmpfs") +
        Line("12", Root + "/odd", "rw", "overlay", "overlay");
    auto mounts = ParseMountInfo(text);
    // Kinds have to be filled in before the selection, which parsing alone does not do.
    for (TVolume& v : mounts)
        ClassifyVolume(v);
    const auto offered = SelectInstallVolumes(mounts);
    std::string list;
    for (const TVolume& v : offered)
        list += v.MountPoint.substr(Root.size()) + "=" + std::to_string(v.Kind) + " ";
    // Sorted by mount point; the top mount of a stack counts; pseudo, system, read-only disks,
    // overlays other than the root and mount points that are not folders are left out.
    EXPECT_EQ(list, "/cd=4 /disk=2 /nfs=3 /ram=5 /stacked=5 ");
}

TEST(VolumeRootOf, LongestMountPointAtAComponentBoundary)
{
    auto mounts = ParseMountInfo(Line("1", "/", "rw", "ext4", "/dev/x") +
                                 Line("2", "/nowhere/media/usb", "rw", "vfat", "/dev/y") +
                                 Line("3", "/nowhere/media/usb/deeper", "rw", "tmpfs", "tmpfs"));
    EXPECT_EQ(VolumeRootOf("/nowhere/media/usb", mounts), "/nowhere/media/usb");
    EXPECT_EQ(VolumeRootOf("/nowhere/media/usb/games/x", mounts), "/nowhere/media/usb");
    // "/nowhere/media/usb" is a prefix of this text but not a parent folder of it, so the match
    // falls back to the root.
    EXPECT_EQ(VolumeRootOf("/nowhere/media/usb2", mounts), "/");
    // Both usb mounts contain this path, and the longer mount point wins.
    EXPECT_EQ(VolumeRootOf("/nowhere/media/usb/deeper/a", mounts), "/nowhere/media/usb/deeper");
    EXPECT_EQ(VolumeRootOf("/", mounts), "/");
}

TEST(MountedVolumes, ListsTheRootOfThisMachine)
{
    const auto volumes = MountedVolumes();
    bool root = false;
    for (const TVolume& v : volumes) {
        root = root || v.MountPoint == "/";
        EXPECT_NE(v.Kind, dtUnknown) << v.MountPoint;
        // rfind with position 0 tests only the start of the text, so a result of 0 would mean that
        // the path begins with "/proc".
        EXPECT_NE(v.MountPoint.rfind("/proc", 0), 0u) << v.MountPoint;
    }
    EXPECT_TRUE(root);
    EXPECT_EQ(VolumeRootOf("/"), "/");
}
