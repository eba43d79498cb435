#include "ExecutableBranding.h"

#include <algorithm>
#include <string>

#include "FileBytes.h"
#include "FileUtils.h"
#include "PeFile.h"
#include "ResourceTree.h"
#include "VersionResource.h"
#include "VersionString.h"

namespace {

using ResourceTree::Resource;

constexpr std::uint32_t resourceLanguage = 0x0409; // U.S. English
// The icon group and the version block of the launcher; the icon images are numbered
// from 1.
constexpr std::uint32_t iconGroupName = 1;
constexpr std::uint16_t firstIconName = 1;
constexpr std::uint32_t versionBlockName = 1;

std::vector<IconFile::Image> loadIconImages(const ToolPath& path) {
    return IconFile::parse(FileBytes::read(path), path.asGiven());
}

// The resources of the executable, every type, name and language; none when it has no
// resource section.
std::vector<Resource> readResources(const std::optional<PeFile::ResourceSection>& section,
                                    const tstring& executable) {
    return section ? ResourceTree::read(section->bytes, section->rva, executable)
                   : std::vector<Resource>{};
}

bool isOfType(const Resource& resource, std::uint32_t type) {
    return resource.type == ResourceTree::Id::of(type);
}

// The version block the system shows: the one of the block's name, else the first.
std::vector<Resource>::const_iterator findVersionBlock(const std::vector<Resource>& resources) {
    const auto named = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
        return isOfType(r, ResourceTree::versionType) &&
               r.name == ResourceTree::Id::of(versionBlockName);
    });
    return named != resources.end()
               ? named
               : std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
                     return isOfType(r, ResourceTree::versionType);
                 });
}

VersionResource readVersionBlock(const std::vector<Resource>& resources,
                                 const tstring& executable) {
    const auto block = findVersionBlock(resources);
    return block == resources.end() ? VersionResource()
                                    : VersionResource::parse(block->bytes, executable);
}

void removeType(std::vector<Resource>& resources, std::uint32_t type) {
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const Resource& r) { return isOfType(r, type); }),
                    resources.end());
}

} // namespace

std::map<tstring, tstring> readVersionStrings(const tstring& executable) {
    const std::string file = FileBytes::read(executable);
    return readVersionBlock(readResources(PeFile::resourceSection(file, executable), executable),
                            executable)
        .strings();
}

ExecutableBranding::ExecutableBranding(const Branding& branding) : branding(branding) {
    if (branding.iconFile) {
        iconImages = loadIconImages(*branding.iconFile);
    }
    if (branding.version) {
        versionNumbers = VersionString::parseExecutableVersion(*branding.version);
    }
}

void ExecutableBranding::applyTo(const tstring& executable, const tstring& fileName) const {
    FileBytes::write(executable, brandedBytes(FileBytes::read(executable), executable, fileName));
}

void ExecutableBranding::checkApplicableTo(const ToolPath& executable) const {
    brandedBytes(FileBytes::read(executable), executable.asGiven(), executable.name());
}

std::string ExecutableBranding::brandedBytes(const std::string& file, const tstring& executable,
                                             const tstring& fileName) const {
    const std::optional<PeFile::ResourceSection> section =
        PeFile::resourceSection(file, executable);
    std::vector<Resource> resources = readResources(section, executable);
    if (!iconImages.empty()) {
        replaceIcons(resources);
    }
    rewriteVersionBlock(resources, fileName);
    // Without a resource section there is no place for the branding, and PeFile says so.
    const std::uint32_t rva = section ? section->rva : 0;
    return PeFile::withResourceSection(file, ResourceTree::write(resources, rva), executable);
}

// The images of the icon file replace every icon image and group: no image of the
// launcher's own icon stays behind.
void ExecutableBranding::replaceIcons(std::vector<Resource>& resources) const {
    removeType(resources, ResourceTree::iconType);
    removeType(resources, ResourceTree::iconGroupType);
    for (std::size_t i = 0; i < iconImages.size(); ++i) {
        resources.push_back({ResourceTree::Id::of(ResourceTree::iconType),
                             ResourceTree::Id::of(static_cast<std::uint32_t>(firstIconName + i)),
                             resourceLanguage, 0, iconImages[i].bytes});
    }
    resources.push_back({ResourceTree::Id::of(ResourceTree::iconGroupType),
                         ResourceTree::Id::of(iconGroupName), resourceLanguage, 0,
                         IconFile::groupResource(iconImages, firstIconName)});
}

// The block is written anew where the system finds it: what the packager gave, and the
// application's own name where it gave none, so that the launcher's names and version
// (ours) never show as the application's. The copy keeps no other version block.
void ExecutableBranding::rewriteVersionBlock(std::vector<Resource>& resources,
                                             const tstring& fileName) const {
    const auto found = findVersionBlock(resources);
    Resource block = found == resources.end()
                         ? Resource{ResourceTree::Id::of(ResourceTree::versionType),
                                    ResourceTree::Id::of(versionBlockName),
                                    resourceLanguage,
                                    0,
                                    {}}
                         : *found;
    VersionResource version;
    if (versionNumbers) {
        const std::vector<unsigned short>& v = *versionNumbers;
        version.setVersion({v[0], v[1], v[2], v[3]});
    }
    const tstring appName = FileUtils::withoutExtension(fileName);
    const std::pair<tstring, std::optional<tstring>> given[] = {
        {L"CompanyName", branding.vendor},
        {L"FileDescription", branding.description.value_or(appName)},
        {L"FileVersion", branding.version},
        {L"InternalName", fileName},
        {L"LegalCopyright", branding.copyright},
        {L"OriginalFilename", fileName},
        {L"ProductName", branding.productName.value_or(appName)},
        {L"ProductVersion", branding.version},
    };
    for (const auto& [name, value] : given) {
        if (value) {
            version.setString(name, *value);
        }
    }
    block.bytes = version.bytes();
    removeType(resources, ResourceTree::versionType);
    resources.push_back(std::move(block));
}
