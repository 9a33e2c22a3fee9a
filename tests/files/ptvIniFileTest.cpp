#include "ptvIniFile.h"

#include "FileTestSupport.h"
#include "ptvShared.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace ptv;

namespace {

class TIniFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    std::string Path(const std::string& name) const { return FDir.path().toStdString() + "/" + name; }

    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }

    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Writes the text as a file, applies the edit and saves; returns the saved bytes.
    std::string Edited(const std::string& text, void (*edit)(TIniFile&)) {
        const std::string path = Path("edited.bps");
        WriteBytes(path, text);
        TIniFile ini(path);
        edit(ini);
        ini.UpdateFile();
        return ReadBytes(path);
    }

    QTemporaryDir FDir;
};

// A preset-shaped text with the things a hand-edited file carries: a comment before the first
// section, blanks around names and values, odd letter case, junk lines, blank lines between
// sections and a comment holding '='.
const std::string HandEdited = "; Pintavel brush preset\n"
                               "Size=99\n"
                               "\n"
                               "[Tip]\n"
                               "  size =  30  \n"
                               "ROUNDNESS\t=\t40\n"
                               "this line is junk\n"
                               ";Sharpness=12\n"
                               "\n"
                               "\t\n"
                               "[ paint ]\n"
                               "UsePaint=1\n"
                               "Color0 = 255\n"
                               "\n"
                               "[Dynamics]\n"
                               "Sticky=0\n";

TEST_F(TIniFileTest, NewFileHoldsTheSectionsInWriteOrderWithNoBlankLines) {
    const std::string path = Path("new.bps");
    {
        TIniFile ini(path);
        ini.WriteInteger("Tip", "Size", 70);
        ini.WriteString("Tip", "Angle", "-10");
        ini.WriteInteger("Paint", "UsePaint", 1);
        ini.WriteInteger("Paint", "Color0", 16711680);
        ini.WriteString("Dynamics", "FadeOutLength", "100");
        ini.WriteInteger("Effects", "BlendMode", 0);
        // Back to earlier sections: the keys join them, not the end of the file.
        ini.WriteString("Tip", "Flow", "0,5");
        ini.WriteInteger("Paint", "Color1", INT32_MIN);
        ini.UpdateFile();
    }
    const std::string expected = "[Tip]\nSize=70\nAngle=-10\nFlow=0,5\n"
                                 "[Paint]\nUsePaint=1\nColor0=16711680\nColor1=-2147483648\n"
                                 "[Dynamics]\nFadeOutLength=100\n"
                                 "[Effects]\nBlendMode=0\n";
    EXPECT_EQ(ReadBytes(path), expected);

    // Read back, and saving the same values again gives the same file.
    TIniFile again(path);
    EXPECT_EQ(again.ReadInteger("Paint", "Color0", 0), 16711680);
    EXPECT_EQ(again.ReadInteger("Paint", "Color1", 0), INT32_MIN);
    EXPECT_EQ(again.ReadString("Tip", "Flow", ""), "0,5");
    again.WriteInteger("Tip", "Size", 70);
    again.WriteString("Tip", "Angle", "-10");
    again.WriteInteger("Effects", "BlendMode", 0);
    again.UpdateFile();
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(TIniFileTest, UpdateInPlaceKeepsEveryOtherLineByteForByte) {
    const std::string saved = Edited(HandEdited, [](TIniFile& ini) {
        ini.WriteString("TIP", "Size", "45");
        ini.WriteString("Paint", "color0", "65280");
    });
    std::string expected = HandEdited;
    expected.replace(expected.find("  size =  30  "), 14, "Size=45");
    expected.replace(expected.find("Color0 = 255"), 12, "color0=65280");
    EXPECT_EQ(saved, expected);
}

TEST_F(TIniFileTest, NewKeyLandsAfterTheLastNonBlankLineOfItsSection) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        // Blank and blank-looking lines before the next section stay after the new key.
        {"[A]\nx=1\n\n \t\n[B]\ny=2\n", "[A]\nx=1\nNew=v\n\n \t\n[B]\ny=2\n"},
        // A comment or junk line at the end of the section is part of it.
        {"[A]\nx=1\n; note\n\n[B]\n", "[A]\nx=1\n; note\nNew=v\n\n[B]\n"},
        // A section holding nothing but blank lines.
        {"[A]\n\n\n[B]\n", "[A]\nNew=v\n\n\n[B]\n"},
        // The last section, with blank lines at the end of the file.
        {"[B]\n[A]\nx=1\n\n\n", "[B]\n[A]\nx=1\nNew=v\n\n\n"},
        // No line end after the last line: one is added.
        {"[A]\nx=1", "[A]\nx=1\nNew=v\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Edited(c.text, [](TIniFile& ini) { ini.WriteString("A", "New", "v"); }), c.expected);
    }
}

TEST_F(TIniFileTest, NewSectionGoesAtTheEndOfTheFile) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[A]\nx=1\n", "[A]\nx=1\n[New]\nk=v\n"},
        {"[A]\nx=1\n\n", "[A]\nx=1\n\n[New]\nk=v\n"},
        {"[A]\nx=1", "[A]\nx=1\n[New]\nk=v\n"},
        // Keys before any section are no section's, not one named "New".
        {"k=old\n", "k=old\n[New]\nk=v\n"},
        {"", "[New]\nk=v\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Edited(c.text, [](TIniFile& ini) { ini.WriteString("New", "k", "v"); }), c.expected);
    }
}

TEST_F(TIniFileTest, ReadsNamesInAnyLetterCaseWithValuesTrimmed) {
    const std::string path = Path("read.bps");
    WriteBytes(path, HandEdited + "[Effects]\nBlendMode=\nEmpty =  \t\nTwo=a = b \nColor5=$ff\n");
    const TIniFile ini(path);
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Tip", "Size", "30"},
        {"tip", "SIZE", "30"},
        {"TiP", "roundness", "40"},
        {"Paint", "COLOR0", "255"},
        {"paint", "usepaint", "1"},
        // Present but empty is empty, not the default.
        {"Effects", "BlendMode", ""},
        {"Effects", "empty", ""},
        // Only the first '=' separates.
        {"Effects", "Two", "a = b"},
        // Not found: missing key, missing section, a commented key, a junk line, a key before the
        // first section, and a key of the next section.
        {"Tip", "Density", "def"},
        {"Brush", "Size", "def"},
        {"Tip", "Sharpness", "def"},
        {"Tip", ";Sharpness", "def"},
        {"Tip", "this line is junk", "def"},
        {"", "Size", "def"},
        {"Tip", "UsePaint", "def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected);
    }
    EXPECT_EQ(ini.ReadInteger("Effects", "Color5", -1), 255);
    EXPECT_EQ(ini.ReadInteger("tip", "size", -1), 30);
    EXPECT_EQ(ini.ReadInteger("Effects", "BlendMode", -1), -1);
    EXPECT_EQ(ini.ReadInteger("Effects", "Missing", 7), 7);
}

TEST_F(TIniFileTest, DuplicateSectionsAndKeysUseTheFirst) {
    const std::string text = "[Tip]\nSize=1\nsize=2\n[Paint]\nPush=0\n[TIP]\nSize=3\nAngle=4\n";
    const std::string path = Path("dup.bps");
    WriteBytes(path, text);
    {
        const TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("Tip", "Size", ""), "1");
        // The second section is never looked into.
        EXPECT_EQ(ini.ReadString("Tip", "Angle", "none"), "none");
    }
    EXPECT_EQ(Edited(text,
                     [](TIniFile& ini) {
                         ini.WriteString("tip", "SIZE", "5");
                         ini.WriteString("Tip", "Angle", "6");
                     }),
              "[Tip]\nSIZE=5\nsize=2\nAngle=6\n[Paint]\nPush=0\n[TIP]\nSize=3\nAngle=4\n");
}

TEST(ParseIniIntegerTest, AcceptsDecimalAndHexadecimalInTheSigned32BitRange) {
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"+42", true, 42},
        {"-42", true, -42},
        {"-0", true, 0},
        {"007", true, 7},
        {"16711680", true, 16711680},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"0xFF", true, 255},
        {"0XFF", true, 255},
        {"0xff", true, 255},
        {"$FF", true, 255},
        {"$aBc", true, 0xABC},
        {"-$10", true, -16},
        {"+0x10", true, 16},
        {"0x7FFFFFFF", true, INT32_MAX},
        {"-0x80000000", true, INT32_MIN},
        {"0x00000000000000FF", true, 255},
        {"  12\t", true, 12},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967295", false, 0},
        {"0xFFFFFFFF", false, 0},
        {"0x80000000", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"$", false, 0},
        {"-$", false, 0},
        {"yes", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"12abc", false, 0},
        {"1 2", false, 0},
        {"- 5", false, 0},
        {"--5", false, 0},
        {"+-5", false, 0},
        {"0x-5", false, 0},
        {"0xG", false, 0},
        {"$$1", false, 0},
        {"FF", false, 0},
        {"0b101", false, 0},
        {"12\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::int32_t value = 12345;
        EXPECT_EQ(ParseIniInteger(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345);
    }
}

TEST_F(TIniFileTest, WritesLineEndsTheWayTheFileHadThem) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[A]\r\nx=1\r\n\r\n[B]\r\ny=2", "[A]\r\nx=7\r\n\r\n[B]\r\ny=2\r\n"},
        {"[A]\nx=1\n\n[B]\ny=2", "[A]\nx=7\n\n[B]\ny=2\n"},
        // The first line end decides for the whole file.
        {"[A]\r\nx=1\n[B]\n", "[A]\r\nx=7\r\n[B]\r\n"},
        {"[A]\nx=1\r\n[B]\r\n", "[A]\nx=7\n[B]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Edited(c.text, [](TIniFile& ini) { ini.WriteString("A", "x", "7"); }), c.expected);
    }
    // A CRLF file reads its values without the CR.
    const std::string path = Path("crlf.bps");
    WriteBytes(path, "[A]\r\nx=1\r\n");
    EXPECT_EQ(TIniFile(path).ReadInteger("A", "x", 0), 1);
    EXPECT_EQ(Edited("[A]\r\n", [](TIniFile& ini) { ini.WriteString("B", "k", "v"); }),
              "[A]\r\n[B]\r\nk=v\r\n");
}

TEST_F(TIniFileTest, ByteOrderMarkIsKeptAndNotPartOfTheFirstSection) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string path = Path("bom.bps");
    WriteBytes(path, bom + "[Tip]\r\nSize=30\r\n");
    {
        const TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("Tip", "Size", 0), 30);
        ASSERT_FALSE(ini.Lines().empty());
        EXPECT_EQ(ini.Lines().front(), "[Tip]");
    }
    EXPECT_EQ(
        Edited(bom + "[Tip]\r\nSize=30\r\n", [](TIniFile& ini) { ini.WriteInteger("tip", "size", 31); }),
        bom + "[Tip]\r\nsize=31\r\n");
}

TEST_F(TIniFileTest, MissingFileIsAnEmptyTextAndSavingCreatesIt) {
    const std::string path = Path("absent.bps");
    TIniFile ini(path);
    EXPECT_TRUE(ini.Lines().empty());
    EXPECT_EQ(ini.ReadString("Tip", "Size", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("Tip", "Size", 10), 10);
    ini.WriteString("Tip", "Size", "70");
    // Nothing reaches the disk before UpdateFile.
    EXPECT_FALSE(std::filesystem::exists(path));
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(path), "[Tip]\nSize=70\n");
}

TEST_F(TIniFileTest, FileThatCannotBeReadRaisesNamingIt) {
    std::vector<std::string> unreadable = {FDir.path().toStdString()};
    if (geteuid() != 0) {
        const std::string locked = Path("locked.bps");
        WriteBytes(locked, "[Tip]\nSize=30\n");
        // Root reads it all the same; a folder given as the file name fails for everyone.
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        unreadable.push_back(locked);
    }
    for (const std::string& name : unreadable) {
        SCOPED_TRACE(name);
        try {
            TIniFile ini(name);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("\"" + name + "\""), std::string::npos) << message;
            // The system's reason follows the name.
            EXPECT_GT(message.size(), message.find(name) + name.size() + 3) << message;
        }
    }
}

TEST_F(TIniFileTest, FileOverFourMebibytesIsRefused) {
    constexpr std::size_t Limit = 4 * 1024 * 1024;
    const std::string head = "[Tip]\nSize=30\n";
    const std::string path = Path("big.bps");

    // Exactly at the limit still loads.
    WriteBytes(path, head + std::string(Limit - head.size() - 1, ';') + "\n");
    EXPECT_EQ(TIniFile(path).ReadInteger("Tip", "Size", 0), 30);

    WriteBytes(path, head + std::string(Limit - head.size(), ';') + "\n");
    try {
        TIniFile ini(path);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("too large"), std::string::npos) << message;
    }
}

TEST_F(TIniFileTest, FailedSaveRaisesAndLeavesTheOldFileWhole) {
    const std::string regularFile = Path("plain.txt");
    WriteBytes(regularFile, "not a folder");
    std::vector<std::string> targets = {Path("no such folder/preset.bps"), regularFile + "/preset.bps"};
    // A new file in a read-only folder (a file already there would be written in place). Root
    // writes into a read-only folder all the same; the cases above fail for everyone.
    const std::string readOnly = Path("read-only");
    if (geteuid() != 0) {
        std::filesystem::create_directory(readOnly);
        ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
        targets.push_back(readOnly + "/preset.bps");
    }
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const bool existed = std::filesystem::exists(target);
        const std::string before = existed ? ReadBytes(target) : std::string();
        TIniFile ini(target);
        ini.WriteString("Tip", "Size", "70");
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + target);
        }
        EXPECT_EQ(std::filesystem::exists(target), existed);
        if (existed) {
            EXPECT_EQ(ReadBytes(target), before);
        }
    }
    // Writable again, so that the temporary folder can be removed.
    chmod(readOnly.c_str(), 0755);
}

// A write that fails half-way (the disk full, say) must not cost the file that was there. The file
// size limit stands in for the full disk, and holds for root as well.
TEST_F(TIniFileTest, WriteFailingHalfWayLeavesTheOldFileWhole) {
    const std::string path = Path("preset.bps");
    const std::string before = "[Tip]\r\nSize=30\r\n; keep me\r\n";
    // About 7 KB waits in Qt's write buffer until the file is closed; 40 KB goes past the buffer
    // straight to the disk. Both fail past the 4 KB limit below.
    const struct {
        int keys;
        std::size_t valueSize;
    } cases[] = {{400, 8}, {20, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        WriteBytes(path, before);
        TIniFile ini(path);
        for (int i = 0; i < c.keys; ++i)
            ini.WriteString("Paint", "Color" + std::to_string(i), std::string(c.valueSize, '7'));

        const std::string message = SaveUnderSizeLimit([&] { ini.UpdateFile(); }, 4096);

        EXPECT_EQ(message, "Unable to write to " + path);
        EXPECT_EQ(ReadBytes(path), before);
        // No temporary file left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.path().toStdString()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST_F(TIniFileTest, BinaryJunkReadsAsMissingKeysAndIsKeptOnSaving) {
    const std::string path = Path("junk.bps");
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> byte(0, 255);
        std::string junk;
        for (int i = 0; i < 20000; ++i) {
            // Enough line ends, brackets and '=' that the junk has lines, headers and key lines.
            const int pick = byte(random);
            junk += pick < 12 ? "\n\r[="[pick % 4] : static_cast<char>(byte(random));
        }
        ASSERT_NE(junk.find('\0'), std::string::npos);
        WriteBytes(path, junk);
        {
            TIniFile ini(path);
            EXPECT_EQ(ini.ReadString("Tip", "Size", "def"), "def");
            EXPECT_EQ(ini.ReadInteger("Paint", "Color5", -7), -7);
            EXPECT_EQ(ini.ReadInteger("Effects", "BlendMode", 3), 3);
            ini.WriteInteger("Tip", "Size", 30);
            ini.UpdateFile();
            EXPECT_EQ(TIniFile(path).ReadInteger("Tip", "Size", 0), 30);
        }

        // Without CRs the line ends are unambiguous, and every junk byte must survive a save.
        std::replace(junk.begin(), junk.end(), '\r', 'x');
        WriteBytes(path, junk);
        TIniFile ini(path);
        ini.WriteInteger("Tip", "Size", 30);
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(path), junk + (junk.back() == '\n' ? "" : "\n") + "[Tip]\nSize=30\n");
    }
}

} // namespace
