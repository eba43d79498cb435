#include "Packaging.h"

#include <stdexcept>

#include "ErrorHandling.h"

// The packaging of the Windows build, which lays out images only: wixl and osslsigncode
// are programs of the Linux build machine. On Windows WiX 3 builds the package from the
// source that --wix-source writes, and the SDK's signtool signs.

namespace Packaging {

PackagingResult make(const AppImage& image, const PackagingRequest& request,
                     const ToolPath& destDir) {
    if (request.type == PackageType::Msi) {
        throw LxRuntimeError(
            "This build of the tool makes no MSI package: write its source with --wix-source "
            "and build that with WiX 3 (candle, light), or use the Linux build of the tool",
            THIS_LOCATION);
    }
    if (request.signing.wanted()) {
        throw LxRuntimeError(
            "This build of the tool signs nothing: sign the image's launcher with the Windows "
            "SDK's signtool, or use the Linux build of the tool",
            THIS_LOCATION);
    }
    PackagingResult result;
    result.layout = image.layOut(destDir);
    return result;
}

} // namespace Packaging
