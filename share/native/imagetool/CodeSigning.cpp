/*
 * Signs a file through an outside program and puts the result in the file's place only after its
 * signature has been verified. The constructor works out the one way of signing that the request
 * describes and refuses missing or conflicting options before anything is signed. After that, sign
 * takes a copy through signing, an optional timestamp and verification, and moves it over the
 * original as its last step. osslsigncode does the timestamping and verifying on every route,
 * while the signing is done by it or by the packager's own command. When osslsigncode ends with an
 * error, its output is turned into a message that speaks of the packager's options and files.
 */
#include "CodeSigning.h"

#include <algorithm>
#include <stdexcept>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "ProgramRun.h"
#include "SignatureCertificates.h"
#include "SigningDiagnosis.h"
#include "SourceDateEpoch.h"
#include "StagingDirectory.h"

namespace {

// Where Debian's ca-certificates keeps the roots the system trusts, and osslsigncode
// looks for them by default.
const tstring systemRoots = L"/etc/ssl/certs/ca-certificates.crt";

// Where a signing command's argument takes the file to sign.
const tstring filePlaceholder = L"{}";

// For problems with the options or the surroundings, where no program's output would help;
// raiseFailure is the counterpart for a program that ran and failed. The caller passes its own
// location, so that the error points to the check that failed and not to this helper.
[[noreturn]] void raiseRefusal(const tstrings::TextBuilder& message,
                               const SourceLocation& location) {
    throw LxRuntimeError(message, location);
}

[[noreturn]] void raiseRefusal(const tstring& message, const SourceLocation& location) {
    raiseRefusal(tstrings::TextBuilder() << message, location);
}

// Opens the file instead of looking at its permissions, so that a missing file and one without
// read access are refused alike. The option is named because several of them take files.
void requireReadable(const tstring& option, const tstring& file) {
    if (!FileUtils::openForReading(file)) {
        raiseRefusal(tstrings::TextBuilder()
                         << L"The file of " << option << L", \"" << file << L"\", cannot be read",
                     THIS_LOCATION);
    }
}

// Looks at the prefix alone: pkcs11:token=a;object=b is a key in a token, /keys/a.pem a file.
// routeOf picks the route by it, and requireReadableFiles uses it to leave the URI alone.
bool isTokenUri(const tstring& value) {
    return tstrings::startsWith(value, L"pkcs11:");
}

// A URI may carry the PIN itself, which would put it on command lines: the PIN comes
// from its file only.
void requireTokenUri(const tstring& option, const tstring& uri) {
    if (!isTokenUri(uri)) {
        raiseRefusal(tstrings::TextBuilder()
                         << L"Option " << option
                         << L" takes a PKCS#11 URI (pkcs11:token=...;object=...) with "
                            L"--sign-pkcs11-module, not \""
                         << uri << L"\"",
                     THIS_LOCATION);
    }
    // In a PKCS#11 URI pin-value holds the PIN itself and pin-source says where to get it. The
    // whole text is searched, so either word refuses the URI wherever it stands.
    if (uri.find(L"pin-value") != tstring::npos || uri.find(L"pin-source") != tstring::npos) {
        raiseRefusal(tstrings::TextBuilder() << L"The PKCS#11 URI of " << option
                                             << L" carries a PIN: give the PIN in the file of "
                                                L"--sign-password-file instead",
                     THIS_LOCATION);
    }
}

// The line break keeps the last line of the errors from running into the first line of the output,
// which would blur the messages that problemIn looks for.
std::string everythingPrinted(const ProgramRun& run) {
    return run.errors + "\n" + run.output;
}

// Reached only on the KeyFiles route, for which routeOf has seen at least one of the two options.
// One empty field therefore means that the other was given, and the message can name the missing
// one.
void requireKeyFiles(const SigningRequest& request) {
    if (request.certificates.empty() || request.privateKey.empty()) {
        raiseRefusal(request.certificates.empty()
                         ? L"Option --sign-key needs --sign-certs: the certificates of the key"
                         : L"Option --sign-certs needs --sign-key: the private key",
                     THIS_LOCATION);
    }
}

// The route is chosen when a module, a certificate URI or a key URI is present, so here each of
// the others may still be absent. The checks go from the module to the key to the certificate, and
// the first one that fails is reported.
void requireTokenKey(const SigningRequest& request) {
    if (request.pkcs11Module.empty()) {
        raiseRefusal(L"A key in a token needs the token's PKCS#11 library: "
                     L"--sign-pkcs11-module LIB.so",
                     THIS_LOCATION);
    }
    requireTokenUri(L"--sign-key", request.privateKey);
    // Equal answers mean that both sources were given or neither. With --sign-certs alone the
    // comparison is false == true and the request passes; with both options it is false == false
    // and is refused.
    if (request.certificates.empty() == request.pkcs11Certificate.empty()) {
        raiseRefusal(L"A key in a token needs its certificate from a file, --sign-certs, or "
                     L"from the token, --sign-pkcs11-cert pkcs11:...: one of them",
                     THIS_LOCATION);
    }
    if (!request.pkcs11Certificate.empty()) {
        requireTokenUri(L"--sign-pkcs11-cert", request.pkcs11Certificate);
    }
}

// The program that the command names.
tstring requireSigningCommand(const SigningRequest& request) {
    // Arguments without a command also lead routeOf to this route, so the command can be empty
    // here.
    if (request.command.empty()) {
        raiseRefusal(L"Option --sign-command-arg needs --sign-command", THIS_LOCATION);
    }
    // runCommand hands on nothing but the command's own arguments, so a password file would go
    // unused; it is refused instead of silently ignored.
    if (!request.passwordFile.empty()) {
        raiseRefusal(L"Option --sign-password-file opens a key the tool signs with, and "
                     L"does not go with --sign-command",
                     THIS_LOCATION);
    }
    const auto& arguments = request.commandArguments;
    // One placeholder is enough, also inside a longer argument such as --in={}. An empty list of
    // arguments is refused too, because none_of is true for it.
    if (std::none_of(arguments.begin(), arguments.end(), [](const tstring& argument) {
            return argument.find(filePlaceholder) != tstring::npos;
        })) {
        raiseRefusal(L"No --sign-command-arg holds {}, which stands for the file to sign",
                     THIS_LOCATION);
    }
    // A name with a slash is taken as a path and used as it stands; a bare name is looked up in
    // PATH.
    tstring program = request.command.find(L'/') == tstring::npos ? findProgram(request.command)
                                                                  : request.command;
    if (program.empty()) {
        raiseRefusal(L"The signing command " + request.command + L" is not in PATH", THIS_LOCATION);
    }
    // A command given as a path was not looked up, so for it this is the first test that the file
    // exists.
    requireReadable(L"--sign-command", program);
    return program;
}

void requireTimestampOptions(const SigningRequest& request) {
    if (request.timestampUrl.empty() &&
        (!request.timestampRoots.empty() || request.timestampTimeLimit)) {
        // When both options are given without a server, the message names --timestamp-ca;
        // --timestamp-timeout is named only when it stands alone.
        raiseRefusal(request.timestampRoots.empty()
                         ? L"Option --timestamp-timeout needs --timestamp-url"
                         : L"Option --timestamp-ca needs --timestamp-url",
                     THIS_LOCATION);
    }
}

// Runs after the route's own checks, so that an option missing from the route is reported before a
// file that cannot be read.
void requireReadableFiles(const SigningRequest& request) {
    const std::pair<const wchar_t*, tstring> files[] = {
        {L"--sign-certs", request.certificates},
        {L"--sign-key", isTokenUri(request.privateKey) ? tstring() : request.privateKey},
        {L"--sign-pkcs12", request.pkcs12},
        {L"--sign-pkcs11-module", request.pkcs11Module},
        {L"--sign-password-file", request.passwordFile},
        {L"--timestamp-ca", request.timestampRoots}};
    for (const auto& [option, file] : files) {
        if (!file.empty()) {
            requireReadable(option, file);
        }
    }
}

// The signing time of a signature made without a timestamp server: SOURCE_DATE_EPOCH
// when it is set, so that signing the same file twice gives the same signature and a
// package of signed files the same bytes; none (osslsigncode takes the time of
// signing) when it is not.
tstring_list signingTimeArguments() {
    const std::optional<std::int64_t> epoch = SourceDateEpoch::fromEnvironment();
    if (!epoch) {
        return {};
    }
    // The value is in seconds since the Unix epoch: SOURCE_DATE_EPOCH=1700000000 becomes -time
    // 1700000000.
    return {L"-time", std::to_wstring(*epoch)};
}

} // namespace

// Reduces the options to four yes-or-no answers and accepts the request when exactly one is yes.
// Whether the chosen route is complete is not judged here: --sign-key without --sign-certs still
// selects KeyFiles, and the constructor's checks then name what is lacking.
CodeSigner::Route CodeSigner::routeOf(const SigningRequest& request) {
    const bool token = !request.pkcs11Module.empty() || !request.pkcs11Certificate.empty() ||
                       isTokenUri(request.privateKey);
    const bool command = !request.command.empty() || !request.commandArguments.empty();
    // A token request uses the certificates and privateKey fields as well, so these count as key
    // files only when nothing points to a token. Otherwise a token's key would match two routes
    // and be refused.
    const bool keyFiles = !token && (!request.certificates.empty() || !request.privateKey.empty());
    const bool pkcs12 = !request.pkcs12.empty();
    // --sign-pkcs12 together with --sign-command gives 0 + 1 + 0 + 1 = 2 and is refused. A request
    // with nothing but a timestamp server or --sign-verbose gives 0 and is refused too.
    if (int(keyFiles) + int(pkcs12) + int(token) + int(command) != 1) {
        raiseRefusal(L"Signing needs one of --sign-certs with --sign-key, --sign-pkcs12, "
                     L"--sign-pkcs11-module with --sign-key pkcs11:..., or --sign-command",
                     THIS_LOCATION);
    }
    return keyFiles ? Route::KeyFiles
           : pkcs12 ? Route::Pkcs12
           : token  ? Route::Token
                    : Route::Command;
}

// Since routeOf runs among the initializers, a request that mixes routes is refused before any
// route's own check. Later methods rely on the checks made here and do not repeat them.
// signingCommand stays empty on every route but Command.
CodeSigner::CodeSigner(const SigningRequest& request) : request(request), route(routeOf(request)) {
    switch (route) {
    case Route::KeyFiles:
        requireKeyFiles(request);
        break;
    case Route::Token:
        requireTokenKey(request);
        break;
    case Route::Command:
        signingCommand = requireSigningCommand(request);
        break;
    // Choosing this route already proves that the file was named, and it holds both certificate
    // and key, so no further option is required.
    case Route::Pkcs12:
        break;
    }
    requireTimestampOptions(request);
    requireReadableFiles(request);
    // Looked up on the Command route as well, because timestamp and verify run osslsigncode
    // whichever program made the signature.
    signingTool = findProgram(L"osslsigncode");
    if (signingTool.empty()) {
        raiseRefusal(L"Signing needs osslsigncode, which is not in PATH: install Debian's package "
                     L"osslsigncode",
                     THIS_LOCATION);
    }
}

// The constructor has made sure that the fields used for a route are filled, so no option is
// followed by an empty value. sign does not come here on the Command route, for which the list
// would be empty.
tstring_list CodeSigner::credentialArguments() const {
    tstring_list arguments;
    switch (route) {
    case Route::KeyFiles:
        arguments = {L"-certs", request.certificates, L"-key", request.privateKey};
        break;
    case Route::Pkcs12:
        arguments = {L"-pkcs12", request.pkcs12};
        break;
    case Route::Token:
        arguments = {L"-pkcs11module", request.pkcs11Module, L"-key", request.privateKey};
        // requireTokenKey lets exactly one source of the certificate through, so an empty file
        // name means that the URI is there.
        if (request.certificates.empty()) {
            arguments.insert(arguments.end(), {L"-pkcs11cert", request.pkcs11Certificate});
        } else {
            arguments.insert(arguments.end(), {L"-certs", request.certificates});
        }
        break;
    case Route::Command:
        break;
    }
    // Optional, since a key may need no password. When one turns out to be needed, problemText
    // tells the packager to give this file.
    if (!request.passwordFile.empty()) {
        arguments.insert(arguments.end(), {L"-readpass", request.passwordFile});
    }
    return arguments;
}

tstring_list CodeSigner::signingArguments(const tstring& file, const tstring& signedFile,
                                          const tstring& productName, FileKind kind) const {
    tstring_list arguments = {L"sign", L"-h", L"sha256", L"-n", productName};
    const tstring_list credentials = credentialArguments();
    arguments.insert(arguments.end(), credentials.begin(), credentials.end());
    // A server's timestamp carries the server's own time, so a fixed signing time could not make
    // the finished file repeatable; it is passed only when no server is asked.
    if (request.timestampUrl.empty()) {
        const tstring_list signingTime = signingTimeArguments();
        arguments.insert(arguments.end(), signingTime.begin(), signingTime.end());
    }
    // Has osslsigncode add the MsiDigitalSignatureEx stream, which exists in MSI packages only, so
    // executables are signed without it. timestamp makes the same distinction.
    if (kind == FileKind::InstallerPackage) {
        arguments.push_back(L"-add-msi-dse");
    }
    arguments.insert(arguments.end(), {L"-in", file, L"-out", signedFile});
    return arguments;
}

// The original is only read until the last statement, so an exception from an earlier step leaves
// it as it was. signedCopy stands for the newest result: it moves on to the stamped copy when
// there is one, so that the file verified is the very file moved into place.
void CodeSigner::sign(const tstring& file, const tstring& productName, FileKind kind) const {
    const StagingDirectory work(ToolPath::given(FileUtils::dirname(file)));
    // The copy keeps the original's name, because runCommand and timestamp take the name in their
    // messages from the path they are given.
    tstring signedCopy = FileOperations::nativePath(work.dir(), FileUtils::basename(file));
    if (route == Route::Command) {
        // The command signs in place and so needs a copy it may change, whereas osslsigncode reads
        // the original and writes the copy itself.
        FileOperations::copyFile(file, signedCopy);
        runCommand(signedCopy);
    } else {
        const ProgramRun run =
            runProgram(signingTool, signingArguments(file, signedCopy, productName, kind));
        if (run.exitCode != 0) {
            raiseFailure(L"Signing " + FileUtils::basename(file) + L" failed", run);
        }
    }
    if (!request.timestampUrl.empty()) {
        const tstring stampedCopy = FileOperations::nativePath(work.dir(), L"timestamped");
        timestamp(signedCopy, stampedCopy, kind);
        signedCopy = stampedCopy;
    }
    // The copy may by now be called "timestamped", so the original's name is passed separately for
    // the messages.
    verify(signedCopy, FileUtils::basename(file), work.dir());
    FileOperations::moveFile(signedCopy, file, FileOperations::Existing::Replace);
}

// Puts the path in place of each {}: with the copy at /work/app.exe, --in={} becomes
// --in=/work/app.exe. A failure goes through requireSuccess and not raiseFailure, whose texts are
// about osslsigncode.
void CodeSigner::runCommand(const tstring& file) const {
    tstring_list arguments;
    for (const tstring& argument : request.commandArguments) {
        arguments.push_back(tstrings::replace(argument, filePlaceholder, file));
    }
    runProgram(signingCommand, arguments)
        .requireSuccess(L"The signing command " + request.command + L" failed on " +
                        FileUtils::basename(file));
}

// A separate step after signing, for every way of signing alike, so that only the
// server's answer is waited for within the time limit.
void CodeSigner::timestamp(const tstring& file, const tstring& stampedFile, FileKind kind) const {
    tstring_list arguments = {L"add", L"-h", L"sha256", L"-ts", request.timestampUrl};
    if (kind == FileKind::InstallerPackage) {
        arguments.push_back(L"-add-msi-dse");
    }
    arguments.insert(arguments.end(), {L"-in", file, L"-out", stampedFile});
    const std::chrono::seconds limit =
        request.timestampTimeLimit.value_or(defaultTimestampTimeLimit);
    const ProgramRun run = runProgram(signingTool, arguments, limit);
    const tstring task = L"Timestamping " + FileUtils::basename(file) + L" failed";
    // Looked at before the exit code, so that a run cut short is reported as the server's silence
    // and not as an unexplained exit code.
    if (run.stoppedAtTimeLimit) {
        raiseRefusal(tstrings::TextBuilder() << task << L": the timestamp server "
                                             << request.timestampUrl << L" did not answer within "
                                             << limit.count() << L" seconds (--timestamp-timeout)",
                     THIS_LOCATION);
    }
    if (run.exitCode != 0) {
        raiseFailure(task, run);
    }
}

// Builds a list of trusted certificates for this one check: the signature is extracted, its
// certificates are added to the system's roots, and osslsigncode verifies the file against the
// sum. As every route passes through here, a command that reports success without having signed is
// caught as well.
void CodeSigner::verify(const tstring& file, const tstring& name, const tstring& workDir) const {
    const tstring signedBy =
        route == Route::Command ? L" that the signing command " + request.command + L" made" : L"";
    const tstring task = L"The signature of " + name + signedBy + L" does not verify";
    const tstring signature = FileOperations::nativePath(workDir, L"signature.der");
    const ProgramRun extraction =
        runProgram(signingTool, {L"extract-signature", L"-in", file, L"-out", signature});
    if (extraction.exitCode != 0) {
        raiseFailure(task, extraction);
    }
    std::string roots;
    if (FileOperations::exists(systemRoots)) {
        // The line break keeps the store's last line from joining the first line of the
        // certificates appended to it.
        roots = FileBytes::read(systemRoots) + "\n";
    }
    const tstring trustedFile = FileOperations::nativePath(workDir, L"trusted.pem");
    // With the signature's own certificates in the list, one that is self-signed or privately
    // issued can verify. On a system without the store they are the whole list.
    FileBytes::write(trustedFile, roots + SignatureCertificates::asPem(FileBytes::read(signature)));
    tstring_list arguments = {L"verify", L"-CAfile", trustedFile};
    // The timestamp's roots go into a file of their own, so that they are not trusted for the
    // signature itself. The certificates of the signature are likewise left out here and cannot
    // vouch for a timestamp.
    if (!request.timestampRoots.empty()) {
        const tstring timestampTrusted = FileOperations::nativePath(workDir, L"timestamp.pem");
        FileBytes::write(timestampTrusted, roots + FileBytes::read(request.timestampRoots));
        arguments.insert(arguments.end(), {L"-TSA-CAfile", timestampTrusted});
    }
    arguments.insert(arguments.end(), {L"-in", file});
    const ProgramRun run = runProgram(signingTool, arguments);
    // osslsigncode ends successfully when the timestamp fails to verify: only its report
    // says so.
    if (run.exitCode != 0 || SigningDiagnosis::timestampFailed(run.output)) {
        raiseFailure(task, run);
    }
    // A signature without any timestamp can verify with exit code 0, so when a server was asked,
    // the report must also show its stamp.
    if (!request.timestampUrl.empty() && !SigningDiagnosis::hasTimestamp(run.output)) {
        raiseRefusal(task + L": it carries no timestamp of " + request.timestampUrl, THIS_LOCATION);
    }
}

// Gives the part of the message after "failed: ", hence the small first letters. An empty text
// means that no known problem was recognised, upon which raiseFailure names the exit code.
tstring CodeSigner::problemText(const std::string& output) const {
    using SigningDiagnosis::Problem;
    const tstring certificate =
        request.certificates.empty() ? request.pkcs11Certificate : request.certificates;
    switch (SigningDiagnosis::problemIn(output)) {
    case Problem::ModuleNotLoaded:
        return L"the PKCS#11 module " + request.pkcs11Module + L" does not load";
    case Problem::NoSuchToken:
        return L"no token that the PKCS#11 module offers matches " + request.privateKey;
    case Problem::NoSuchKey:
        return L"the token holds no private key that " + request.privateKey + L" names";
    case Problem::WrongPassword:
        // The same diagnosis has two meanings: without a password file a password is needed, and
        // with one its content is wrong.
        if (request.passwordFile.empty()) {
            return route == Route::Token
                       ? L"the token needs its PIN: give it with --sign-password-file"
                       : L"the key is encrypted: give its password with --sign-password-file";
        }
        return tstring(route == Route::Token ? L"the PIN" : L"the password") + L" in " +
               request.passwordFile + L" (--sign-password-file) is wrong";
    case Problem::KeyDoesNotMatchCertificate:
        return L"the private key is not the key of the certificate " + certificate;
    case Problem::NotForCodeSigning:
        return L"the certificate is not for code signing (its extended key usage lacks Code "
               L"Signing)";
    case Problem::CertificateExpired:
        return L"the certificate has expired";
    case Problem::CertificateNotYetValid:
        return L"the certificate is not valid yet";
    case Problem::NotSigned:
        return L"the file carries no signature";
    case Problem::TimestampServerFailed:
        return L"the timestamp server " + request.timestampUrl +
               L" could not be reached or answered with an error";
    case Problem::NoTimestampReply:
        return L"the timestamp server " + request.timestampUrl +
               L" answered with something that is no timestamp";
    case Problem::TimestampForAnotherFile:
        return L"its timestamp was made for another file";
    case Problem::TimestampNotTrusted:
        return request.timestampRoots.empty()
                   ? L"its timestamp's signature does not verify against the system's roots "
                     L"(--timestamp-ca adds the roots of a timestamp authority)"
                   : L"its timestamp's signature does not verify against the system's roots and "
                     L"those of " +
                         request.timestampRoots + L" (--timestamp-ca)";
    case Problem::Unknown:
        break;
    }
    return tstring();
}

// Puts together the task with its cause, the program's output, and a hint at --sign-verbose when
// the output was shortened. Without a recognised problem the first line reads, for example,
// "Signing app.exe failed: osslsigncode ended with exit code 1". The cause is sought in everything
// printed, whatever amount is then shown.
void CodeSigner::raiseFailure(const tstring& task, const ProgramRun& run) const {
    tstrings::TextBuilder message;
    message << task << L": ";
    const tstring problem = problemText(everythingPrinted(run));
    if (problem.empty()) {
        message << FileUtils::basename(run.program) << L" ended with exit code " << run.exitCode;
    } else {
        message << problem;
    }
    const auto detail =
        request.fullOutput ? SigningDiagnosis::Detail::Full : SigningDiagnosis::Detail::Short;
    message << L"\n" << tstrings::fromUtf8(SigningDiagnosis::shown(run.errors, run.output, detail));
    if (!request.fullOutput) {
        message << L"(--sign-verbose shows all that osslsigncode printed)";
    }
    throw LxRuntimeError(message, THIS_LOCATION);
}
