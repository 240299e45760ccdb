#include "platform/volumes/udev_traits.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <memory>

namespace tarnix::platform {
namespace {

struct UdevDeleter {
    void operator()(udev* u) const noexcept { udev_unref(u); }
};
struct DeviceDeleter {
    void operator()(udev_device* d) const noexcept { udev_device_unref(d); }
};

bool equals(const char* s, const char* want) noexcept {
    return s && std::strcmp(s, want) == 0;
}

// The block device number behind `m`, or 0 when it has none.
dev_t blockDevno(const MountEntry& m) noexcept {
    if (major(m.devno) != 0) return static_cast<dev_t>(m.devno);
    // btrfs and some others show an anonymous 0:N; their source names the
    // device node. /dev is local, so this stat cannot hang on the network.
    if (!m.source.starts_with("/dev/")) return 0;
    struct stat st {};
    if (stat(m.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
    return st.st_rdev;
}

}  // namespace

BlockDeviceTraits udevBlockDeviceTraits(const MountEntry& m) {
    BlockDeviceTraits t;
    if (m.pseudo || isNetworkFsType(m.fsType)) return t;
    dev_t devno = blockDevno(m);
    if (devno == 0) return t;
    std::unique_ptr<udev, UdevDeleter> u(udev_new());
    if (!u) return t;
    std::unique_ptr<udev_device, DeviceDeleter> dev(
        udev_device_new_from_devnum(u.get(), 'b', devno));
    if (!dev) return t;

    // Properties come from the udev database; without a running udev they are
    // simply missing.
    if (const char* v = udev_device_get_property_value(dev.get(), "ID_FS_UUID")) t.uuid = v;
    if (const char* v = udev_device_get_property_value(dev.get(), "ID_FS_LABEL_ENC"))
        t.label = decodeUdevString(v);
    else if (const char* v = udev_device_get_property_value(dev.get(), "ID_FS_LABEL"))
        t.label = v;

    // "removable" sits on the whole disk, not on its partitions. Parents
    // returned by libudev belong to the child and are not unreferenced.
    udev_device* disk = dev.get();
    if (equals(udev_device_get_devtype(disk), "partition")) {
        if (udev_device* p = udev_device_get_parent_with_subsystem_devtype(disk, "block", "disk"))
            disk = p;
    }
    t.removable = equals(udev_device_get_sysattr_value(disk, "removable"), "1");
    t.usb =
        equals(udev_device_get_property_value(dev.get(), "ID_BUS"), "usb") ||
        udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device") != nullptr;
    t.mmc = udev_device_get_parent_with_subsystem_devtype(dev.get(), "mmc", nullptr) != nullptr;
    return t;
}

}  // namespace tarnix::platform
