// The image tool's jar reader: the central directory, stored and deflated entries, and
// the manifest's main attributes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "JarFile.h"
#include "LittleEndian.h"

using ::testing::HasSubstr;

namespace {

struct ZipEntry {
    std::string name;
    std::string content;
    bool deflated = false;
};

std::string rawDeflate(const std::string& content) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::uint32_t checksum(const std::string& content) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                            static_cast<uInt>(content.size())));
}

// A zip archive as jar tools write one: local headers and data, the central directory,
// its end record with a comment. The offsets count from the archive's start, after the
// prefix.
std::string zipOf(const std::vector<ZipEntry>& entries, const std::string& prefix = {},
                  const std::string& comment = {}) {
    using LittleEndian::append16;
    using LittleEndian::append32;
    std::string local;
    std::string central;
    for (const ZipEntry& entry : entries) {
        const std::string data = entry.deflated ? rawDeflate(entry.content) : entry.content;
        const std::uint16_t method = entry.deflated ? 8 : 0;
        const auto sizes = [&](std::string& out) {
            append32(out, checksum(entry.content));
            append32(out, static_cast<std::uint32_t>(data.size()));
            append32(out, static_cast<std::uint32_t>(entry.content.size()));
            append16(out, static_cast<std::uint16_t>(entry.name.size()));
            append16(out, 0);
        };
        append32(central, 0x02014b50);
        append16(central, 20);
        append16(central, 20);
        append16(central, 0);
        append16(central, method);
        append32(central, 0);
        sizes(central);
        append16(central, 0);
        append16(central, 0);
        append16(central, 0);
        append32(central, 0);
        append32(central, static_cast<std::uint32_t>(local.size()));
        central += entry.name;
        append32(local, 0x04034b50);
        append16(local, 20);
        append16(local, 0);
        append16(local, method);
        append32(local, 0);
        sizes(local);
        local += entry.name + data;
    }
    std::string zip = prefix + local + central;
    append32(zip, 0x06054b50);
    append32(zip, 0);
    append16(zip, static_cast<std::uint16_t>(entries.size()));
    append16(zip, static_cast<std::uint16_t>(entries.size()));
    append32(zip, static_cast<std::uint32_t>(central.size()));
    append32(zip, static_cast<std::uint32_t>(local.size()));
    append16(zip, static_cast<std::uint16_t>(comment.size()));
    return zip + comment;
}

const std::string manifest = "Manifest-Version: 1.0\r\nMain-Class: org.example.Hello\r\n\r\n";

TEST(JarFile, ReadsStoredAndDeflatedEntriesWhereverTheArchiveStarts) {
    const std::vector<ZipEntry> entries = {{"META-INF/MANIFEST.MF", manifest, true},
                                           {"org/example/Hello.class", std::string(300, 'x'), true},
                                           {"org/example/greeting.txt", "hello", false}};
    // A script put before the archive moves every offset the archive gives.
    for (const std::string& prefix : {std::string(), std::string("#!/bin/sh\nexec java\n")}) {
        SCOPED_TRACE(prefix);
        const JarFile jar = JarFile::parse(zipOf(entries, prefix, "a comment"), L"hello.jar");
        EXPECT_TRUE(jar.contains("org/example/Hello.class"));
        EXPECT_FALSE(jar.contains("org/example/Missing.class"));
        EXPECT_EQ(jar.read("org/example/Hello.class", 1024), std::string(300, 'x'));
        EXPECT_EQ(jar.read("org/example/greeting.txt", 1024), "hello");
        EXPECT_EQ(jar.mainClass(), "org.example.Hello");
    }
    EXPECT_EQ(JarFile::parse(zipOf({entries[1]}), L"plain.jar").mainClass(), std::nullopt);
}

TEST(JarFile, RefusesWhatItCannotReadNamingTheJar) {
    std::string badChecksum = zipOf({{"a.txt", "hello", false}});
    badChecksum[30 + 5] = 'j'; // the stored data, after the local header and the name
    std::string otherMethod = zipOf({{"a.txt", "hello", false}});
    otherMethod[8] = 12;               // bzip2, in the local header
    otherMethod[30 + 5 + 5 + 10] = 12; // and in the central directory
    const std::string cutShort = zipOf({{"a.txt", "hello", false}}).substr(8);
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"text", "not a jar", "it is no zip archive"},
        {"a jar cut at its start", cutShort, "its central directory lies outside the file"},
        {"a wrong checksum", badChecksum,
         "its entry a.txt is damaged: its checksum does not match"},
        {"another method", otherMethod, "its entry a.txt is compressed by method 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            JarFile::parse(c.bytes, L"broken.jar").read("a.txt", 1024);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("The jar \"broken.jar\" cannot be read: "));
            EXPECT_THAT(e.what(), HasSubstr(c.reason));
        }
    }
}

TEST(JarFile, ManifestAttributesAsTheRuntimeReadsThem) {
    struct Case {
        const char* manifest;
        std::optional<std::string> mainClass;
    };
    const Case cases[] = {
        {"Main-Class: a.B\n", "a.B"},
        {"main-class: a.B  \r", "a.B"},
        {"Manifest-Version: 1.0\r\nMain-Class: org.example.very.lo\r\n ng.Name\r\n",
         "org.example.very.long.Name"},
        // Attributes of an entry's section are not the main section's.
        {"Manifest-Version: 1.0\n\nName: x\nMain-Class: a.B\n", std::nullopt},
        {"Main-Class:a.B\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        EXPECT_EQ(manifestAttribute(c.manifest, "Main-Class"), c.mainClass);
    }
}

} // namespace
