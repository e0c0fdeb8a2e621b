// The records of a space map file (SPACE_MAP_FILE) for the storage tests, in the layout
// the map writer gives them: one tab a level, an element's end on a line of its own.
//
//   maptest::Map(maptest::VolumeSpace("/dev/md2", "R2", "raid1", "/volume1") +
//                maptest::ArraySpace("/dev/md4", "@unused", "R4", "raid1"))
#ifndef STORAGE_TESTS_SPACE_MAP_FIXTURE_H
#define STORAGE_TESTS_SPACE_MAP_FIXTURE_H

#include <initializer_list>
#include <string>
#include <utility>

namespace maptest {

inline std::string Tabs(int depth) { return std::string(static_cast<size_t>(depth), '\t'); }

// An array of a space's device (depth 3) or of a group's array list (depth 5).
inline std::string Raid(const std::string &path, const std::string &uuid, const std::string &level, int depth = 3) {
    return Tabs(depth) + "<raid path=\"" + path + "\" uuid=\"" + uuid + "\" level=\"" + level +
           "\" version=\"1.2\">\n" + Tabs(depth) + "</raid>\n";
}

// A volume group over the arrays given (Raid at depth 5), as a space's device.
inline std::string Lvm(const std::string &path, const std::string &uuid, int pvCounts, const std::string &total,
                       const std::string &free, const std::string &raids) {
    return "\t\t\t<lvm path=\"" + path + "\" uuid=\"" + uuid + "\" designed_pv_counts=\"" + std::to_string(pvCounts) +
           "\" status=\"normal\" total_size=\"" + total + "\" free_size=\"" + free +
           "\" pe_size=\"4194304\">\n\t\t\t\t<raids>\n" + raids + "\t\t\t\t</raids>\n\t\t\t</lvm>\n";
}

// A volume of a space's reference (depth 3) or of a pool's volume list (depth 4).
inline std::string Volume(const std::string &path, const std::string &devPath, int depth = 3) {
    return Tabs(depth) + "<volume path=\"" + path + "\" dev_path=\"" + devPath + "\">\n" + Tabs(depth) + "</volume>\n";
}

// A pool's volume list: (volume path, device path) pairs.
inline std::string Volumes(std::initializer_list<std::pair<const char *, const char *>> volumes) {
    std::string text = "\t\t\t<volumes>\n";
    for (const auto &[path, dev] : volumes) {
        text += Volume(path, dev, 4);
    }
    return text + "\t\t\t</volumes>\n";
}

// A pool's LUN list: (LUN name, device path) pairs.
inline std::string Luns(std::initializer_list<std::pair<const char *, const char *>> luns) {
    std::string text = "\t\t\t<iscsitrgs>\n";
    for (const auto &[name, dev] : luns) {
        text += std::string("\t\t\t\t<iscsitrg path=\"") + name + "\" dev_path=\"" + dev + "\">\n\t\t\t\t</iscsitrg>\n";
    }
    return text + "\t\t\t</iscsitrgs>\n";
}

// A space with its device and no reference element.
inline std::string Space(const std::string &path, const std::string &reference, const std::string &device) {
    return "\t<space path=\"" + path + "\" reference=\"" + reference + "\" >\n\t\t<device>\n" + device +
           "\t\t</device>\n\t</space>\n";
}

// A space with its device and a reference element holding body.
inline std::string Space(const std::string &path, const std::string &reference, const std::string &device,
                         const std::string &body) {
    return "\t<space path=\"" + path + "\" reference=\"" + reference + "\" >\n\t\t<device>\n" + device +
           "\t\t</device>\n\t\t<reference>\n" + body + "\t\t</reference>\n\t</space>\n";
}

// A volume on one array: the space of array path, referred to by the volume.
inline std::string VolumeSpace(const std::string &path, const std::string &uuid, const std::string &level,
                               const std::string &volume) {
    return Space(path, volume, Raid(path, uuid, level), Volume(volume, path));
}

// An array of its own with no reference element ("@unused", "@ssd_cache:...").
inline std::string ArraySpace(const std::string &path, const std::string &reference, const std::string &uuid,
                              const std::string &level) {
    return Space(path, reference, Raid(path, uuid, level));
}

inline constexpr char kMapHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A whole map file of these spaces.
inline std::string Map(const std::string &spaces) { return kMapHeader + std::string("<spaces>\n") + spaces + "</spaces>\n"; }

}  // namespace maptest

#endif
