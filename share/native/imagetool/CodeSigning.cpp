#include "CodeSigning.h"

#include <stdexcept>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "ProgramRun.h"
#include "SignatureCertificates.h"
#include "StagingDirectory.h"
#include "SysInfo.h"

namespace {

// Where Debian's ca-certificates keeps the roots the system trusts, and osslsigncode
// looks for them by default.
const tstring systemRoots = L"/etc/ssl/certs/ca-certificates.crt";

void requireReadable(const tstring& option, const tstring& file) {
    if (!FileUtils::openForReading(file)) {
        throw LxRuntimeError(tstrings::TextBuilder() << L"The file of " << option << L", \"" << file
                                                     << L"\", cannot be read",
                             THIS_LOCATION);
    }
}

// The signing time of a signature made without a timestamp server: SOURCE_DATE_EPOCH
// when it is set, so that signing the same file twice gives the same signature and a
// package of signed files the same bytes; none (osslsigncode takes the time of
// signing) when it is not.
tstring_list signingTimeArguments() {
    const tstring epoch = SysInfo::getEnvVariable(std::nothrow, L"SOURCE_DATE_EPOCH", tstring());
    if (epoch.empty()) {
        return {};
    }
    if (epoch.size() > 12 || epoch.find_first_not_of(L"0123456789") != tstring::npos) {
        throw LxRuntimeError(tstrings::TextBuilder()
                                 << L"SOURCE_DATE_EPOCH is \"" << epoch
                                 << L"\": it must be the signing time in seconds since 1970",
                             THIS_LOCATION);
    }
    return {L"-time", epoch};
}

} // namespace

CodeSigner::CodeSigner(const SigningRequest& request) : request(request) {
    const bool pemFiles = !request.certificates.empty() || !request.privateKey.empty();
    if (pemFiles == !request.pkcs12.empty()) {
        throw LxRuntimeError("Signing needs either --sign-certs with --sign-key or --sign-pkcs12",
                             THIS_LOCATION);
    }
    if (pemFiles && (request.certificates.empty() || request.privateKey.empty())) {
        throw LxRuntimeError(
            request.certificates.empty()
                ? "Option --sign-key needs --sign-certs: the certificates of the key"
                : "Option --sign-certs needs --sign-key: the private key",
            THIS_LOCATION);
    }
    const std::pair<const wchar_t*, const tstring*> files[] = {
        {L"--sign-certs", &request.certificates},
        {L"--sign-key", &request.privateKey},
        {L"--sign-pkcs12", &request.pkcs12},
        {L"--sign-password-file", &request.passwordFile}};
    for (const auto& [option, file] : files) {
        if (!file->empty()) {
            requireReadable(option, *file);
        }
    }
    signingTool = findProgram(L"osslsigncode");
    if (signingTool.empty()) {
        throw LxRuntimeError(
            "Signing needs osslsigncode, which is not in PATH: install Debian's package "
            "osslsigncode",
            THIS_LOCATION);
    }
}

tstring_list CodeSigner::credentialArguments() const {
    tstring_list arguments;
    if (request.pkcs12.empty()) {
        arguments = {L"-certs", request.certificates, L"-key", request.privateKey};
    } else {
        arguments = {L"-pkcs12", request.pkcs12};
    }
    if (!request.passwordFile.empty()) {
        arguments.insert(arguments.end(), {L"-readpass", request.passwordFile});
    }
    return arguments;
}

void CodeSigner::sign(const tstring& file, const tstring& productName, FileKind kind) const {
    const StagingDirectory work(FileUtils::dirname(file), FileUtils::basename(file));
    const tstring signedCopy = FileOperations::nativePath(work.dir(), FileUtils::basename(file));
    tstring_list arguments = {L"sign", L"-h", L"sha256", L"-n", productName};
    const tstring_list credentials = credentialArguments();
    arguments.insert(arguments.end(), credentials.begin(), credentials.end());
    if (request.timestampUrl.empty()) {
        const tstring_list signingTime = signingTimeArguments();
        arguments.insert(arguments.end(), signingTime.begin(), signingTime.end());
    } else {
        arguments.insert(arguments.end(), {L"-ts", request.timestampUrl});
    }
    if (kind == FileKind::InstallerPackage) {
        arguments.push_back(L"-add-msi-dse");
    }
    arguments.insert(arguments.end(), {L"-in", file, L"-out", signedCopy});
    runProgram(signingTool, arguments)
        .requireSuccess(L"Signing " + FileUtils::basename(file) + L" failed");
    verify(signedCopy, work.dir());
    FileOperations::moveFile(signedCopy, file, FileOperations::Existing::Replace);
}

void CodeSigner::verify(const tstring& file, const tstring& workDir) const {
    const tstring signature = FileOperations::nativePath(workDir, L"signature.der");
    runProgram(signingTool, {L"extract-signature", L"-in", file, L"-out", signature})
        .requireSuccess(L"Reading the signature of " + FileUtils::basename(file) + L" failed");
    std::string trusted;
    if (FileOperations::exists(systemRoots)) {
        trusted = FileBytes::read(systemRoots) + "\n";
    }
    trusted += SignatureCertificates::asPem(FileBytes::read(signature));
    const tstring trustedFile = FileOperations::nativePath(workDir, L"trusted.pem");
    FileBytes::write(trustedFile, trusted);
    runProgram(signingTool, {L"verify", L"-CAfile", trustedFile, L"-in", file})
        .requireSuccess(L"The signature of " + FileUtils::basename(file) + L" does not verify");
}
