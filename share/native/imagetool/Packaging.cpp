#include "Packaging.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "ErrorHandling.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "Interruption.h"
#include "MsiPackage.h"
#include "ProgramRun.h"
#include "SourceDateEpoch.h"
#include "StagingDirectory.h"
#include "ToolPath.h"

// The packaging of a build machine that runs wixl and osslsigncode itself.

namespace {

tstring requireInstallerBuilder() {
    tstring wixl = findProgram(L"wixl");
    if (wixl.empty()) {
        throw LxRuntimeError(
            "Building an MSI package needs wixl, which is not in PATH: install Debian's package "
            "wixl",
            THIS_LOCATION);
    }
    return wixl;
}

// Signs the launcher of the image while it is still assembled, before it is moved into
// place or packaged, so that the copy that ships is the signed one.
AppImage::FinishingStep launcherSigning(const std::optional<CodeSigner>& signer,
                                        const AppImage& image) {
    if (!signer) {
        return {};
    }
    const tstring productName = image.branding.productName.value_or(image.name);
    return [&signer, productName](const AppImageLayout& layout) {
        signer->sign(layout.executable, productName, CodeSigner::FileKind::Executable);
    };
}

// A copy of the license file in the work directory, under its own name, whose time the
// package may set.
tstring copyOfLicense(const tstring& license, const tstring& workDir) {
    const tstring dir = FileOperations::nativePath(workDir, L"license");
    FileOperations::createDirectories(dir);
    tstring copy = FileOperations::nativePath(dir, FileUtils::basename(license));
    FileOperations::copyFile(license, copy);
    return copy;
}

// The folder of packages holds what it holds: only NAME-VERSION.msi is written there.
void requirePackageFolder(const tstring& destDir) {
    const ToolPath::Kind kind = ToolPath::given(destDir).target();
    if (kind != ToolPath::Kind::Missing && kind != ToolPath::Kind::Directory) {
        throw LxRuntimeError(tstrings::TextBuilder() << L"The package folder \"" << destDir
                                                     << L"\" is a file, not a directory",
                             THIS_LOCATION);
    }
}

// wixl ends successfully after warnings too, and a warning means a package that is not
// what the source says, so anything on its standard error fails the build.
void buildInstaller(const tstring& wixl, const tstring& source, const tstring& output,
                    const tstring& packageName) {
    runProgram(wixl, {L"-a", L"x64", L"-o", output, source})
        .requireSuccess(L"Building the package " + packageName + L" failed",
                        ProgramRun::Errors::Fail);
}

} // namespace

namespace Packaging {

PackagingResult make(const AppImage& image, const PackagingRequest& request,
                     const tstring& destDir) {
    std::optional<CodeSigner> signer;
    if (request.signing.wanted()) {
        signer.emplace(request.signing);
    }
    PackagingResult result;
    if (request.type == PackageType::AppImage) {
        result.layout = image.layOut(destDir, launcherSigning(signer, image));
        return result;
    }
    const tstring wixl = requireInstallerBuilder();
    const std::int64_t buildTime = SourceDateEpoch::buildTime();
    requirePackageFolder(destDir);
    image.requireNotInsideSources(destDir);
    StagingDirectory work(destDir);
    result.layout = image.layOut(FileOperations::nativePath(work.dir(), L"image"),
                                 launcherSigning(signer, image));
    InstallerRequest installer = request.installer;
    installer.imageDir = result.layout.rootDir;
    // (A missing one is for the installer source to refuse.)
    if (installer.licenseFile && FileOperations::exists(*installer.licenseFile)) {
        installer.licenseFile = copyOfLicense(*installer.licenseFile, work.dir());
    }
    const InstallerSource source(installer);
    // The cabinet takes each file's time, which is to be the build's, as the summary's.
    for (const tstring& file : source.carriedFiles()) {
        FileOperations::setModificationTime(file, buildTime);
    }
    const tstring sourceFile = FileOperations::nativePath(work.dir(), image.name + L".wxs");
    source.writeTo(sourceFile);
    const tstring packageName = image.name + L"-" + source.version() + L".msi";
    const tstring fromWixl = FileOperations::nativePath(work.dir(), L"wixl.msi");
    buildInstaller(wixl, sourceFile, fromWixl, packageName);
    const tstring finished = FileOperations::nativePath(work.dir(), packageName);
    MsiPackage::finish(fromWixl, finished,
                       {source.upgrade(), source.productName(), source.version(),
                        source.manufacturer(), InstallerSource::cabinetName(), buildTime});
    Interruption::checkpoint();
    if (signer) {
        signer->sign(finished, source.productName(), CodeSigner::FileKind::InstallerPackage);
    }
    result.package = FileOperations::nativePath(destDir, packageName);
    FileOperations::moveFile(finished, result.package, FileOperations::Existing::Replace);
    work.keepParents();
    result.notes = source.notes();
    return result;
}

} // namespace Packaging
