// What osslsigncode's output is read to say: the problem behind a failure, and the
// lines of it a failure shows. The outputs are excerpts of osslsigncode 2.9's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "SigningDiagnosis.h"

using SigningDiagnosis::Detail;
using SigningDiagnosis::Problem;
using testing::HasSubstr;
using testing::Not;

namespace {

// Both members are fixed data: the instantiation below keeps only the pointer, so each output must
// be a string literal or a static array that lives as long as the tests.
struct ProblemCase {
    const char* output;
    Problem expected;
};

// Several cases hold signs of more than one problem, so the suite pins which sign wins as well as
// which signs are known. A new problem needs its own excerpt, and a look at the cases whose text
// it would also match.
class ProblemInOutput : public testing::TestWithParam<ProblemCase> {};

// Three signs stand together here: a failed login, a key not found and a PIN refused by the
// module. The key was not found because the login failed, so the answer must be the password.
const char wrongPin[] =
    "Login failed\n"
    "Login to token failed, returning NULL...\n"
    "The private key was not found at: pkcs11:token=T;object=K\n"
    "40608DBA747F0000:error:430000A0:PKCS#11 module:ERR_CKR_error:PIN incorrect:p11_slot.c:208:\n";

// Its last two lines say the same as the NoSuchKey case below, where the key is missing and
// nothing is said of a token. Only the first line tells the two apart, so it has to be looked for
// before the missing key.
const char noToken[] = "No matching initialized token was found for private key\n"
                       "The private key was not found at: pkcs11:token=Nope;object=K\n"
                       "4080899C417F0000:error:42000065:pkcs11 engine:ERR_ENG_error:object not "
                       "found:eng_back.c:887:\n";

// A whole verification output, shared by the tests of the problem, the timestamp and the shown
// text. It mentions a timestamp only to say there is none. In the Short check below, its first
// line arrives in both arguments and is expected once.
const char serverCertificate[] = "Unsupported Signer's certificate purpose XKU_CODE_SIGN\n"
                                 "\n"
                                 "PE checksum   : 00069C75\n"
                                 "Signer's certificate:\n"
                                 "\t------------------\n"
                                 "\t\tSubject: /CN=Server\n"
                                 "Timestamp is not available\n"
                                 "\n"
                                 "Signature verification: failed\n"
                                 "\n"
                                 "Number of verified signatures: 1\n"
                                 "Failed\n";

// Each excerpt is judged by itself, with no exit code or command to help.
TEST_P(ProblemInOutput, IsTheFirstThatTheOutputShows) {
    EXPECT_EQ(SigningDiagnosis::problemIn(GetParam().output), GetParam().expected);
}

// No name generator is given, so GoogleTest numbers the cases by position, and a case put in the
// middle renumbers those after it. The two timestamp cases near the end show the order at work: a
// failed server signature alone means TimestampNotTrusted, but together with a failed message
// digest it means TimestampForAnotherFile.
INSTANTIATE_TEST_SUITE_P(
    SigningDiagnosis, ProblemInOutput,
    testing::Values(
        ProblemCase{"/tmp/x.so: file too short\nUnable to load module /tmp/x.so\n"
                    "PKCS11_get_private_key returned NULL\n",
                    Problem::ModuleNotLoaded},
        // Both also say that the key was not found.
        ProblemCase{noToken, Problem::NoSuchToken}, ProblemCase{wrongPin, Problem::WrongPassword},
        ProblemCase{"UI_process failed\nNo PIN code was entered\nLogin to token failed, returning "
                    "NULL...\nThe private key was not found at: pkcs11:token=T;object=K\n",
                    Problem::WrongPassword},
        ProblemCase{"The private key was not found at: pkcs11:token=T;object=nokey\n"
                    "4080:error:42000065:pkcs11 engine:ERR_ENG_error:object not found:e.c:887:\n",
                    Problem::NoSuchKey},
        ProblemCase{"Enter PEM pass phrase:\nFailed to decode private key file: k.pem (Wrong "
                    "password?)\n",
                    Problem::WrongPassword},
        ProblemCase{"Failed to parse PKCS#12 file: c.pfx (Wrong password?)\n40508ADC6E7F0000:"
                    "error:11800071:PKCS12 routines:PKCS12_parse:mac verify failure:p12.c:71:\n",
                    Problem::WrongPassword},
        ProblemCase{"40C0A831767F0000:error:05800074:x509 certificate routines:"
                    "X509_check_private_key:key values mismatch:x509_cmp.c:403:\n",
                    Problem::KeyDoesNotMatchCertificate},
        ProblemCase{serverCertificate, Problem::NotForCodeSigning},
        ProblemCase{"\tError: certificate has expired\nSignature verification: failed\n",
                    Problem::CertificateExpired},
        ProblemCase{"\tError: certificate is not yet valid\nSignature verification: failed\n",
                    Problem::CertificateNotYetValid},
        ProblemCase{"No signature found\nUnable to extract existing signature\n",
                    Problem::NotSigned},
        ProblemCase{"HTTP failure: Failed to get data from http://127.0.0.1:9/\n",
                    Problem::TimestampServerFailed},
        ProblemCase{"Failed to convert timestamp reply from http://127.0.0.1:1/\n",
                    Problem::NoTimestampReply},
        ProblemCase{"Timestamp verified using:\nFile's message digest verification: failed\n"
                    "Timestamp Server Signature verification: failed\n",
                    Problem::TimestampForAnotherFile},
        ProblemCase{"Timestamp Server Signature verification: failed\n",
                    Problem::TimestampNotTrusted},
        ProblemCase{"Succeeded\n", Problem::Unknown}));

// osslsigncode ends verification with exit code 0 whatever its timestamp's check says.
TEST(SigningDiagnosis, ReadsTheTimestampOfAVerification) {
    const std::string verified = "\tTimestamp time: Jan  2 02:02:58 2027 GMT\n"
                                 "Timestamp Server Signature verification: ok\n"
                                 "Signature verification: ok\n";
    EXPECT_TRUE(SigningDiagnosis::hasTimestamp(verified));
    // The same line that proves there is a timestamp ends in "ok" here, so presence and failure
    // are separate questions.
    EXPECT_FALSE(SigningDiagnosis::timestampFailed(verified));
    // The file's own signature is good and the last line says so, yet the timestamp must count as
    // failed.
    EXPECT_TRUE(SigningDiagnosis::timestampFailed(
        "\tTimestamp time: Jan  2 02:02:58 2027 GMT\n"
        "Timestamp Server Signature verification: failed\nSignature verification: ok\n"));
    // "Timestamp is not available" contains the word, so the word alone is no proof of a
    // timestamp.
    EXPECT_FALSE(SigningDiagnosis::hasTimestamp(serverCertificate));
    // "Signature verification: failed" is also the tail of the timestamp server's line. Without
    // the words before it, the failure belongs to the file's signature and must not be taken for
    // the timestamp's.
    EXPECT_FALSE(SigningDiagnosis::timestampFailed(serverCertificate));
}

// The error text is the first argument and the ordinary output the second; the expected text keeps
// that order.
TEST(SigningDiagnosis, ShowsWhatSaysWhyAndNoPrompts) {
    const std::string errors =
        "Enter PEM pass phrase:\nEnter PEM pass phrase:Failed to decode private key file: k.pem "
        "(Wrong password?)\n"
        "4060CCBD597F0000:error:1C800064:Provider routines:ossl_cipher_unpadblock:bad decrypt:"
        "../providers/ciphercommon_block.c:124:\n"
        "4060CCBD597F0000:error:11800074:PKCS12 routines:PKCS12_pbe_crypt_ex:pkcs12 cipherfinal "
        "error:../crypto/pkcs12/p12_decr.c:88:maybe wrong password\n";
    // The second prompt shares its line with a message, so only the prompt goes and the message
    // stays. OpenSSL's error lines shrink to their reason, with extra data after the line number
    // put in brackets: "pkcs12 cipherfinal error" and "maybe wrong password". The engine notice
    // and the bare "Failed" explain nothing and are left out.
    EXPECT_EQ(SigningDiagnosis::shown(errors, "Engine \"pkcs11\" set.\nFailed\n", Detail::Short),
              "Failed to decode private key file: k.pem (Wrong password?)\n"
              "bad decrypt\n"
              "pkcs12 cipherfinal error (maybe wrong password)\n");
    const std::string full = SigningDiagnosis::shown(errors, "Failed\n", Detail::Full);
    EXPECT_THAT(full, Not(HasSubstr("pass phrase")));
    EXPECT_THAT(full, HasSubstr("4060CCBD597F0000:error:1C800064:Provider routines:"));
    // The line break in front makes this match the whole line "Failed", which Short leaves out,
    // and not the start of "Failed to decode".
    EXPECT_THAT(full, HasSubstr("\nFailed\n"));
    // Two prompts can be written into each other. Taking the inner one out of "Enter PEM pass
    // pEnter PEM pass phrase:hrase:" joins the rest into a whole prompt, which must go too, and
    // the emptied line with it.
    EXPECT_EQ(
        SigningDiagnosis::shown("Enter PKCS#11 token PIN for Hello Token:\nUI_process failed\n"
                                "Enter PEM pass pEnter PEM pass phrase:hrase:\n",
                                "", Detail::Full),
        "UI_process failed\n");

    // A verification: its reason and the lines that failed, not the dump between.
    EXPECT_EQ(SigningDiagnosis::shown("Unsupported Signer's certificate purpose XKU_CODE_SIGN\n",
                                      serverCertificate, Detail::Short),
              "Unsupported Signer's certificate purpose XKU_CODE_SIGN\n"
              "Signature verification: failed\n");
    // Full keeps the certificate dump that Short drops, tabs included.
    EXPECT_THAT(SigningDiagnosis::shown("", serverCertificate, Detail::Full),
                HasSubstr("\t\tSubject: /CN=Server\n"));
}

TEST(SigningDiagnosis, ShortensALongOutputToAScreenful) {
    std::string errors;
    // The number makes every line different, so the count of hidden lines does not depend on how
    // repeated lines are treated.
    for (int line = 1; line <= 20; ++line) {
        errors += "osslsigncode complaint " + std::to_string(line) + "\n";
    }
    const std::string shown = SigningDiagnosis::shown(errors, "", Detail::Short);
    // Of 20 lines the first 12 are kept and 20 - 12 = 8 are counted in the note, which follows the
    // twelfth directly.
    EXPECT_THAT(shown, HasSubstr("complaint 12\n(8 more lines)\n"));
    EXPECT_THAT(shown, Not(HasSubstr("complaint 13")));
    // Full has no such limit: the last line is still there.
    EXPECT_THAT(SigningDiagnosis::shown(errors, "", Detail::Full), HasSubstr("complaint 20\n"));
}

} // namespace
