// What the tool writes of a Windows Installer package after wixl: the compound file that
// holds it, the names of its streams, its summary information, and the time a
// reproducible build gives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CompoundFile.h"
#include "LittleEndian.h"
#include "MsiPackage.h"
#include "SourceDateEpoch.h"
#include "SysInfo.h"
#include "TestSupport.h"

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

// The source holds its own copy of the bytes, so it stays usable after the argument is gone, and
// its callback starts from the beginning each time it runs. The tests rely on both: they write the
// same sources twice and also ask them for the expected content.
CompoundFile::StreamSource streamOf(const CompoundFile::Name& name, const std::string& bytes) {
    return {name, bytes.size(), [bytes](const CompoundFile::Sink& sink) {
                // In pieces, as a reader gives them.
                for (std::size_t at = 0; at < bytes.size(); at += 1000) {
                    // The last piece is shorter: 4096 bytes come as four pieces of 1000 and one of
                    // 96. Pieces of 1000 do not line up with sectors of 512 bytes, so the writer
                    // has to join them. An empty stream never calls the sink.
                    sink(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at));
                }
            }};
}

std::string written(const std::vector<CompoundFile::StreamSource>& streams) {
    std::ostringstream out;
    CompoundFile::ClassId classId{};
    classId[0] = 0x84;
    CompoundFile::write(out, classId, streams);
    return out.str();
}

// The term i * 7 alone repeats every 256 bytes, which would make all sectors of 512 bytes alike.
// Adding i / 251 tells neighbours apart: byte 0 is the seed and byte 512 is the seed plus 2, so
// swapped sectors show up in a comparison.
std::string patterned(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    }
    return bytes;
}

// Streams of 4096 bytes or more get sectors of their own, and shorter ones share the small-stream
// area, hence 4095 beside 4096. The 9 MB stream fills over 18432 sectors of 512 bytes; at 128
// entries to an allocation sector that takes more than 144 of them, while the header has room to
// name 109.
TEST(CompoundFile, WritesStreamsThatReadBackTheSameInTheDirectorysOrder) {
    // Around the cutoff between small and large streams, an empty one, and enough data
    // (9 MB) for an allocation table of more than 109 sectors, named in DIFAT sectors.
    const std::vector<CompoundFile::StreamSource> streams = {
        streamOf(u"large", patterned(9 * 1024 * 1024 + 3, 'l')),
        streamOf(u"\u4840\u3f3f\u4803", patterned(4096, 'c')),
        streamOf(u"b", patterned(4095, 'b')),
        streamOf(u"empty", ""),
        streamOf(u"\u0005SummaryInformation", patterned(300, 's')),
        streamOf(u"A", patterned(1, 'a')),
        streamOf(u"Small", patterned(64, 'm')),
    };
    const std::string file = written(streams);
    std::istringstream in(file);
    const CompoundFile::Reader reader(in, L"test.msi");
    EXPECT_EQ(reader.rootClassId()[0], 0x84);
    std::vector<CompoundFile::Name> names;
    for (const auto& stream : reader.streams()) {
        names.push_back(stream.name);
        // Streams come back in directory order, not in the order given, so each is looked up by
        // its exact name. The assertion after this has to stop the test on an unknown name,
        // because the iterator is dereferenced next.
        const auto given = std::find_if(streams.begin(), streams.end(),
                                        [&](const auto& s) { return s.name == stream.name; });
        ASSERT_NE(given, streams.end());
        std::string expected;
        given->content([&](const char* bytes, std::size_t size) { expected.append(bytes, size); });
        EXPECT_EQ(reader.bytes(stream), expected);
    }
    // Shorter names first, then by letter without case.
    EXPECT_EQ(names,
              (std::vector<CompoundFile::Name>{u"A", u"b", u"\u4840\u3f3f\u4803", u"empty",
                                               u"large", u"Small", u"\u0005SummaryInformation"}));

    // Written again, in any order, the same bytes.
    std::vector<CompoundFile::StreamSource> again(streams.rbegin(), streams.rend());
    // The output may depend on the streams but not on the order in which a caller lists them; a
    // reproducible package needs this.
    EXPECT_EQ(written(again), file);
}

TEST(CompoundFile, RefusesWhatItCannotWriteOrRead) {
    EXPECT_THAT(
        [] {
            // Names that differ only in case count as the same name, in line with the directory
            // order, which ignores case as well.
            written({streamOf(u"a", "1"), streamOf(u"A", "2")});
        },
        ThrowsMessage<std::runtime_error>(HasSubstr("the name of another")));
    // A directory entry has 64 bytes for the name, which is 32 UTF-16 units with the terminating
    // zero, so 31 is the longest name and 32 the first refused.
    EXPECT_THAT([] { written({streamOf(CompoundFile::Name(32, u'x'), "1")}); },
                ThrowsMessage<std::runtime_error>(HasSubstr("longer than 31 characters")));
    EXPECT_THAT(
        [] {
            // The source promises 10 bytes and delivers 3. The size given beforehand is binding,
            // so a short stream is an error and is not padded.
            written({{u"short", 10, [](const CompoundFile::Sink& sink) { sink("abc", 3); }}});
        },
        ThrowsMessage<std::runtime_error>(HasSubstr("gives fewer bytes than its size")));

    // One stream on each side of the small-stream cutoff. The damaged files below are copies of
    // this one with a single change each, so the message can be traced to that change.
    const std::string good =
        written({streamOf(u"one", patterned(5000, 'o')), streamOf(u"two", "2")});
    struct Case {
        const char* what;
        std::string file;
        std::string message;
    };
    std::string looping = good;
    // The first allocation sector (sector 0) holds the table: make the stream's first
    // sector point back at itself.
    const std::size_t streamStart = LittleEndian::read32(good, 512 + 512 + 128 + 116);
    // The offset read above skips the header (512), sector 0 (512) and the root's directory entry
    // (128), then goes 116 bytes into the next entry, where its start sector stands. Table entries
    // take four bytes each, so this one now names itself as its own successor and the chain has no
    // end.
    LittleEndian::write32(looping, 512 + 4 * streamStart, static_cast<std::uint32_t>(streamStart));
    std::string outside = good;
    // Offset 48 of the header names the first directory sector. The file holds little more than
    // 5000 bytes, so sector 5000 is far outside it and its table.
    LittleEndian::write32(outside, 48, 5000);
    const Case cases[] = {
        {"no compound file", "PK\x03\x04 not one", "does not start as one"},
        {"a header cut short", good.substr(0, 100), "does not start as one"},
        {"a chain that loops", looping, "loops"},
        {"a directory outside the file", outside, "leaves its allocation table"},
        {"the streams cut off", good.substr(0, good.size() - 300), "ends beyond the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening and reading are both inside the call, so a case passes whichever of the two
        // steps refuses the file.
        const std::string message = testsupport::raisedMessage([&] {
            std::istringstream in(c.file);
            const CompoundFile::Reader reader(in, L"bad.msi");
            for (const auto& stream : reader.streams()) {
                reader.bytes(stream);
            }
        });
        EXPECT_THAT(message,
                    HasSubstr("The package \"bad.msi\" is no compound file this tool can read: "));
        EXPECT_THAT(message, HasSubstr(c.message));
    }
}

TEST(MsiPackage, WritesTheSummaryTextsInCodePage1252AndTheTimeAsAFileTime) {
    MsiPackage::SummaryInformation summary;
    summary.subject = L"Bj\u00f6rk \u20ac";
    summary.time = 1700000000;
    const std::string stream = MsiPackage::summaryStream(summary);
    EXPECT_EQ(LittleEndian::read16(stream, 0), 0xFFFE);
    // A text is stored as a four-byte type, a four-byte length and the bytes. The subject has 7
    // characters, one byte each in code page 1252, and the length of 8 counts the closing NUL. The
    // 16 has to be given because the literal holds NUL bytes.
    EXPECT_THAT(stream, HasSubstr(std::string("\x1e\0\0\0\x08\0\0\0Bj\xf6rk \x80\0", 16)));
    // 2023-11-14 22:13:20 UTC in 100-nanosecond intervals since 1601.
    const std::uint64_t ticks = (1700000000ULL + 11644473600ULL) * 10000000ULL;
    // The time follows its type as two 32-bit halves, low half first. Here the ticks are
    // 133444736000000000, too many for one half.
    std::string fileTime("\x40\0\0\0", 4);
    LittleEndian::append32(fileTime, static_cast<std::uint32_t>(ticks));
    LittleEndian::append32(fileTime, static_cast<std::uint32_t>(ticks >> 32));
    EXPECT_THAT(stream, HasSubstr(fileTime));
    // A Cyrillic letter has no byte in code page 1252. The text is refused rather than written
    // with a substitute character.
    summary.comments = L"\u0416";
    EXPECT_THAT([&] { MsiPackage::summaryStream(summary); },
                ThrowsMessage<std::runtime_error>(HasSubstr("outside code page 1252")));
}

TEST(SourceDateEpoch, TakesDecimalSecondsAndRefusesAnythingElse) {
    // The variable belongs to the whole process, so the test starts with it unset and the guard
    // puts the earlier state back for the tests that follow.
    const testsupport::ScopedEnvVariable restore(L"SOURCE_DATE_EPOCH", std::nullopt);
    EXPECT_EQ(SourceDateEpoch::fromEnvironment(), std::nullopt);
    SysInfo::setEnvVariable(L"SOURCE_DATE_EPOCH", L"1700000000");
    EXPECT_EQ(SourceDateEpoch::fromEnvironment(), 1700000000);
    EXPECT_EQ(SourceDateEpoch::buildTime(), 1700000000);
    // The last value is the first second of the year 10000, so the latest time accepted lies
    // before it. Signs, fractions, exponents and leading blanks are refused too, although common
    // number parsers take some of them.
    for (const wchar_t* bad : {L"", L"-1", L"1.5", L"17e8", L" 1", L"253402300800"}) {
        SysInfo::setEnvVariable(L"SOURCE_DATE_EPOCH", bad);
        EXPECT_THAT(
            testsupport::raisedMessage([] { SourceDateEpoch::fromEnvironment(); }),
            HasSubstr("SOURCE_DATE_EPOCH is \"" + tstrings::toUtf8(bad) + "\", which is no time"));
    }
}

} // namespace
