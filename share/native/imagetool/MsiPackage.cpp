/*
 * Turns the package wixl wrote into the finished one, stream by stream. finish describes each
 * stream to be written as a source that can be run repeatedly: once for the digest, and again when
 * the compound file is written. The digest must be complete before the summary is built, because
 * the summary carries the package code derived from it. Some sources refer to the reader and to
 * local data, so these have to stay alive until CompoundFile::write returns.
 */
#include "MsiPackage.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "CodePage1252.h"
#include "CompoundFile.h"
#include "ErrorHandling.h"
#include "FileOperations.h"
#include "LittleEndian.h"

namespace MsiPackage {

namespace {

// The format identifier of the summary information property set.
const std::uint8_t summaryFormatId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                          0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
constexpr std::uint16_t typeI2 = 2;
constexpr std::uint16_t typeI4 = 3;
constexpr std::uint16_t typeString = 30;
constexpr std::uint16_t typeFileTime = 64;
constexpr std::uint32_t codePage = 1252;

// U+0005 is part of the name. This name does not go through storedName: it is compared and written
// as it stands.
const CompoundFile::Name summaryName = u"\u0005SummaryInformation";

[[noreturn]] void raise(const tstrings::TextBuilder& message) {
    throw LxError<std::runtime_error>(message, THIS_LOCATION);
}

// One property's value: its type, then its data padded to four bytes.
struct Property {
    std::uint32_t id;
    std::string value;
};

Property number(std::uint32_t id, std::uint16_t type, std::uint32_t value) {
    std::string bytes;
    LittleEndian::append32(bytes, type);
    // A two-byte value still takes four bytes, the upper two zero: 1252 is stored as E4 04 00 00.
    LittleEndian::append32(bytes, type == typeI2 ? value & 0xFFFF : value);
    return {id, bytes};
}

Property text(std::uint32_t id, const tstring& value) {
    std::string bytes;
    // The terminating zero belongs to the text and is counted in its length; the padding is not.
    // "Installer" has length 10, and its value grows from 18 bytes to 20.
    const std::string encoded = CodePage1252::encode(value) + '\0';
    LittleEndian::append32(bytes, typeString);
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(encoded.size()));
    bytes += encoded;
    // Type and length take eight bytes together, so padding the whole value also pads the text
    // itself to four.
    LittleEndian::padTo(bytes, 4);
    return {id, bytes};
}

Property fileTime(std::uint32_t id, std::int64_t secondsSince1970) {
    // 100-nanosecond intervals since 1601-01-01.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(secondsSince1970) + 11644473600ULL) * 10000000ULL;
    std::string bytes;
    LittleEndian::append32(bytes, typeFileTime);
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(ticks));
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(ticks >> 32));
    return {id, bytes};
}

// The character's place among the 64 that storedName can pack, in the order 0-9, A-Z, a-z, period,
// underscore; -1 for a character that has to be stored as itself.
int base64Digit(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'A' && c <= L'Z') {
        return c - L'A' + 10;
    }
    if (c >= L'a' && c <= L'z') {
        return c - L'a' + 36;
    }
    return c == L'.' ? 62 : c == L'_' ? 63 : -1;
}

std::ifstream openForReading(const tstring& file) {
    std::ifstream in(FileOperations::toFileSystemPath(file), std::ios::binary);
    if (!in) {
        raise(tstrings::TextBuilder() << L"Failed to open \"" << file << L"\" for reading");
    }
    return in;
}

// The string pool's header names the database's code page below its top bit, which
// says how wide string references are.
std::string withCodePage(std::string pool, const tstring& package) {
    // Checked here so that the refusal names the package; read32 would only report an offset.
    if (pool.size() < 4) {
        raise(tstrings::TextBuilder()
              << L"The package \"" << package << L"\" has a string pool without a header");
    }
    const std::uint32_t header = LittleEndian::read32(pool, 0);
    // The top bit must survive, or references in the tables would be read at the wrong width:
    // 0x80000000 becomes 0x800004E4.
    LittleEndian::write32(pool, 0, (header & 0x80000000) | codePage);
    return pool;
}

// The digits are part of the name that the package code is derived from, so writing them in upper
// case would change every package code.
std::string hex(const std::array<std::uint8_t, 20>& digest) {
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 0xF];
    }
    return text;
}

// A fixed eight bytes, low half first. Fed ahead of a stream's content, the size marks where that
// content ends, so that bytes moving from one stream to the next change the digest.
void digestSize(NameBasedUuid::Sha1& digest, std::uint64_t size) {
    std::string bytes;
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(size));
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(size >> 32));
    digest.update(bytes);
}

// A stream's name in the package's storage as Windows Installer encodes it: two
// characters of [0-9A-Za-z._] in one code unit, a table's name behind U+4840.
CompoundFile::Name storedName(const tstring& name, bool table) {
    CompoundFile::Name stored;
    if (table) {
        stored += u'\u4840';
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const int first = base64Digit(name[i]);
        // The last character of an odd-length name has no partner, and -1 sends it to the single
        // form.
        const int second = i + 1 < name.size() ? base64Digit(name[i + 1]) : -1;
        if (first >= 0 && second >= 0) {
            // The first character takes the low six bits, the second the next six: "AB" is 10 and
            // 11, giving 0x3800 + 10 + 704 = 0x3ACA.
            stored += static_cast<char16_t>(0x3800 + first + (second << 6));
            ++i;
        } else if (first >= 0) {
            // Single characters end at 0x483F, just below the mark that opens a table's name.
            stored += static_cast<char16_t>(0x4800 + first);
        } else {
            stored += static_cast<char16_t>(name[i]);
        }
    }
    return stored;
}

} // namespace

std::string summaryStream(const SummaryInformation& summary) {
    const std::vector<Property> properties = {
        number(1, typeI2, codePage),
        text(2, summary.title),
        text(3, summary.subject),
        text(4, summary.author),
        text(5, summary.keywords),
        text(6, summary.comments),
        text(7, summary.platformAndLanguages),
        text(9, summary.revisionNumber),
        fileTime(12, summary.time),
        fileTime(13, summary.time),
        number(14, typeI4, static_cast<std::uint32_t>(summary.pageCount)),
        number(15, typeI4, static_cast<std::uint32_t>(summary.wordCount)),
        text(18, summary.applicationName),
        number(19, typeI4, static_cast<std::uint32_t>(summary.security)),
    };
    // The set: its size, its count, the identifier and offset of each property, the values.
    std::string set;
    // Offsets count from the start of the set. Size and count take 8 bytes and the 14 entries 112,
    // so the first value lies at 120 and the second, after an 8-byte value, at 128.
    std::size_t offset = 8 + 8 * properties.size();
    // Holds the place of the size, which is filled in once the values are appended.
    LittleEndian::append32(set, 0);
    LittleEndian::append32(set, static_cast<std::uint32_t>(properties.size()));
    for (const Property& property : properties) {
        LittleEndian::append32(set, property.id);
        LittleEndian::append32(set, static_cast<std::uint32_t>(offset));
        // Each value is a multiple of four bytes long, which keeps the following offsets aligned.
        offset += property.value.size();
    }
    for (const Property& property : properties) {
        set += property.value;
    }
    LittleEndian::write32(set, 0, static_cast<std::uint32_t>(set.size()));

    // The stream's header: byte order, format version 0, the system (Windows 5.2), no
    // class, one set.
    std::string stream;
    LittleEndian::append16(stream, 0xFFFE);
    LittleEndian::append16(stream, 0);
    LittleEndian::append32(stream, 0x00020005);
    stream.append(16, '\0');
    LittleEndian::append32(stream, 1);
    stream.append(reinterpret_cast<const char*>(summaryFormatId), sizeof summaryFormatId);
    // Where the set begins: 44 bytes so far and the four of this field make 48.
    LittleEndian::append32(stream, static_cast<std::uint32_t>(stream.size() + 4));
    return stream + set;
}

void finish(const tstring& fromWixl, const tstring& finished, const PackageFacts& facts) {
    std::ifstream in = openForReading(fromWixl);
    const CompoundFile::Reader package(in, fromWixl);
    const CompoundFile::Name pool = storedName(L"_StringPool", true);
    const CompoundFile::Name cabinet = storedName(facts.cabinet, false);
    const auto& streams = package.streams();
    // Checked before any stream is processed: the loop below would pass over a missing pool
    // silently and leave the code page undeclared.
    for (const CompoundFile::Name& needed : {pool, summaryName}) {
        if (std::none_of(streams.begin(), streams.end(),
                         [&](const auto& stream) { return stream.name == needed; })) {
            raise(tstrings::TextBuilder() << L"The package \"" << fromWixl
                                          << L"\" has no string pool or no summary information");
        }
    }

    // The package code covers every stream but the summary, which will hold it, and the
    // cabinet, whose file times change with each build without SOURCE_DATE_EPOCH: the
    // cabinet's files are covered by the tables, which hold the size of each and, as wixl
    // writes them, the MD5 digest of each (MsiFileHash; it names no file versions).
    NameBasedUuid::Sha1 digest;
    std::vector<CompoundFile::StreamSource> rewritten;
    for (const CompoundFile::Reader::Stream& stream : streams) {
        if (stream.name == summaryName) {
            continue;
        }
        // The size holds for the patched pool too, since withCodePage overwrites four bytes in
        // place.
        CompoundFile::StreamSource source{stream.name, stream.size, {}};
        if (stream.name == pool) {
            const std::string patched = withCodePage(package.bytes(stream), fromWixl);
            // Captured by copy, because patched is gone at the end of this block while the source
            // runs again later.
            source.content = [patched](const CompoundFile::Sink& sink) {
                sink(patched.data(), patched.size());
            };
        } else {
            // stream refers to the element in streams, not to a copy made for this turn of the
            // loop, so the reference is still good when the file is written.
            source.content = [&package, &stream](const CompoundFile::Sink& sink) {
                package.read(stream, sink);
            };
        }
        if (stream.name != cabinet) {
            digest.update(std::string(reinterpret_cast<const char*>(stream.name.data()),
                                      2 * stream.name.size()));
            digestSize(digest, stream.size);
            // Runs the new source instead of reading the package, so that the digest covers the
            // pool as it will be written, with its code page set.
            source.content(
                [&digest](const char* bytes, std::size_t size) { digest.update(bytes, size); });
        }
        rewritten.push_back(std::move(source));
    }
    // The upgrade code serves as the namespace: equal content under another upgrade code gets
    // another package code. finish uses the digest up, so nothing can be added after this.
    const tstring packageCode = L"{" +
                                NameBasedUuid::format(NameBasedUuid::fromName(
                                    facts.upgradeCode, "package-code:" + hex(digest.finish()))) +
                                L"}";

    // Page count, word count and security keep the defaults of the structure.
    SummaryInformation summary;
    summary.title = L"Installation Database";
    summary.subject = facts.productName + L" " + facts.version;
    summary.author = facts.manufacturer;
    summary.keywords = L"Installer";
    summary.comments = L"This installer database contains the logic and data required to "
                       L"install " +
                       facts.productName + L".";
    summary.platformAndLanguages = L"x64;1033";
    summary.revisionNumber = packageCode;
    summary.time = facts.time;
    summary.applicationName = L"stovel-image with wixl";
    const std::string summaryBytes = summaryStream(summary);
    rewritten.push_back(
        {summaryName, summaryBytes.size(), [&summaryBytes](const CompoundFile::Sink& sink) {
             sink(summaryBytes.data(), summaryBytes.size());
         }});

    std::ofstream out(FileOperations::toFileSystemPath(finished),
                      std::ios::binary | std::ios::trunc);
    CompoundFile::write(out, package.rootClassId(), std::move(rewritten));
    // Closing flushes what is still buffered, and a full disk may show only then. The destructor
    // would close as well, but too late for the test below.
    out.close();
    if (!out) {
        // The stream keeps no reason; the system's is the last one it met.
        const std::error_code reason(errno, std::generic_category());
        raise(tstrings::TextBuilder()
              << L"Failed to write \"" << finished << L"\": " << reason.message().c_str());
    }
}

} // namespace MsiPackage
