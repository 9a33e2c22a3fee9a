#include "ptvIniFile.h"

#include "ptvFileReader.h"
#include "ptvFileWriter.h"

#include "ptvShared.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <algorithm>
#include <limits>

namespace ptv {

namespace {

// A preset is a few kilobytes; anything past this is some other file and is refused before it
// is read whole.
constexpr qint64 MaxIniFileSize = 4 * 1024 * 1024;

constexpr char Utf8Bom[] = "\xEF\xBB\xBF";
constexpr std::size_t Utf8BomSize = 3;

constexpr std::size_t NotFound = std::numeric_limits<std::size_t>::max();

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

bool IsBlankLine(const std::string& line) {
    for (char c : line)
        if (!IsBlank(c))
            return false;
    return true;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are compared ASCII-only, so the user's locale cannot change which key a preset finds.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// True when the line opens a section; name gets the text between '[' and the first ']' (or the
// end of the line when there is none), trimmed.
bool SectionHeader(const std::string& line, std::string& name) {
    const std::string text = Trim(line);
    if (text.empty() || text.front() != '[')
        return false;
    const std::size_t close = text.find(']', 1);
    name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

bool IsSectionHeader(const std::string& line) {
    std::string name;
    return SectionHeader(line, name);
}

// True when the line carries a key. A comment that happens to hold '=' is not a key line.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    key = Trim(line.substr(0, equals));
    if (!key.empty() && key.front() == ';')
        return false;
    value = Trim(line.substr(equals + 1));
    return true;
}

// Index of the header of the first section with this name, NotFound when there is none.
std::size_t FindSection(const std::vector<std::string>& lines, const std::string& section) {
    const std::string wanted = Trim(section);
    std::string name;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (SectionHeader(lines[i], name) && SameName(name, wanted))
            return i;
    return NotFound;
}

// Index one past the last line of the section whose header is at header: the next header or
// the end of the text.
std::size_t SectionEnd(const std::vector<std::string>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && !IsSectionHeader(lines[i]))
        ++i;
    return i;
}

// Index of the first line of the section holding key, NotFound when there is none; value gets
// its trimmed value.
std::size_t FindKey(const std::vector<std::string>& lines, std::size_t header, const std::string& key,
                    std::string& value) {
    const std::string wanted = Trim(key);
    const std::size_t end = SectionEnd(lines, header);
    std::string name;
    for (std::size_t i = header + 1; i < end; ++i)
        if (KeyLine(lines[i], name, value) && SameName(name, wanted))
            return i;
    return NotFound;
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool ParseIniInteger(const std::string& text, std::int32_t& value) {
    const std::string number = Trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
        negative = number[i] == '-';
        ++i;
    }
    int base = 10;
    if (number.compare(i, 2, "0x") == 0 || number.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (number.compare(i, 1, "$") == 0) {
        base = 16;
        i += 1;
    }
    if (i == number.size())
        return false;

    // The magnitude may reach 2^31 (for the most negative value); anything above it is out of
    // range, and stopping there keeps a long run of digits from overflowing the sum.
    constexpr std::int64_t Limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < number.size(); ++i) {
        const int digit =
            base == 16 ? HexDigitValue(number[i]) : (IsDecimalDigit(number[i]) ? number[i] - '0' : -1);
        if (digit < 0)
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > Limit)
            return false;
    }
    if (!negative && magnitude == Limit)
        return false;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
    // Tell a missing file (an empty text) from one that is there but cannot be read; a FIFO or a
    // device named as a preset is refused, not waited on.
    TFileReader opened(FFileName);
    if (opened.Missing())
        return;
    QFile file;
    if (!opened.IsOpen() || !opened.HandTo(file)) {
        const std::string reason =
            !opened.IsOpen() ? AsSentence(opened.Reason()) : file.errorString().toLocal8Bit().toStdString();
        throw Exception(Format("Cannot open file \"%s\". %s", FFileName.c_str(), reason.c_str()));
    }
    if (opened.Size() > MaxIniFileSize)
        throw Exception(Format("File \"%s\" is too large to be an initialisation file", FFileName.c_str()));
    // Read in pieces up to one byte past the limit: a file that grew since it was measured, or a
    // device that reports no size, is caught without reading it all, and a preset of a few
    // kilobytes costs no buffer of the limit's size.
    QByteArray bytes;
    while (bytes.size() <= MaxIniFileSize) {
        const QByteArray piece = file.read(std::min<qint64>(64 * 1024, MaxIniFileSize + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (file.error() != QFileDevice::NoError)
        throw Exception(Format("Cannot read file \"%s\". %s", FFileName.c_str(),
                               file.errorString().toLocal8Bit().constData()));
    if (bytes.size() > MaxIniFileSize)
        throw Exception(Format("File \"%s\" is too large to be an initialisation file", FFileName.c_str()));

    std::string text = bytes.toStdString();
    if (text.compare(0, Utf8BomSize, Utf8Bom) == 0) {
        FBom = text.substr(0, Utf8BomSize);
        text.erase(0, Utf8BomSize);
    }

    // The first line end decides how every line is written back.
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r')
        FLineEnd = "\r\n";

    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        // The CR of a CRLF is no part of the line. One right at the end of the text is taken as
        // a CRLF cut short, so that the line end written after it cannot pair up with it.
        if (end > start && text[end - 1] == '\r')
            --end;
        FLines.push_back(text.substr(start, end - start));
        start = next;
    }
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    const std::size_t header = FindSection(FLines, section);
    if (header == NotFound)
        return def;
    std::string value;
    if (FindKey(FLines, header, key, value) == NotFound)
        return def;
    return value;
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t def) const {
    std::int32_t value = 0;
    return ParseIniInteger(ReadString(section, key, std::string()), value) ? value : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::string line = key + "=" + value;
    const std::size_t header = FindSection(FLines, section);
    if (header == NotFound) {
        FLines.push_back("[" + section + "]");
        FLines.push_back(std::move(line));
        return;
    }
    std::string oldValue;
    const std::size_t existing = FindKey(FLines, header, key, oldValue);
    if (existing != NotFound) {
        FLines[existing] = std::move(line);
        return;
    }
    // After the section's last line with something on it, so that the blank lines separating it
    // from the next section stay where they are.
    std::size_t insertAt = SectionEnd(FLines, header);
    while (insertAt > header + 1 && IsBlankLine(FLines[insertAt - 1]))
        --insertAt;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::UpdateFile() const {
    std::string text = FBom;
    for (const std::string& line : FLines) {
        text += line;
        text += FLineEnd;
    }

    // Written whole or not at all where the folder allows it; see TFileWriter.
    try {
        TFileWriter::WriteWhole(QFile::decodeName(QByteArray::fromStdString(FFileName)), text.data(),
                                text.size());
    } catch (const TWriteFailure&) {
        throw Exception(Format("Unable to write to %s", FFileName.c_str()));
    }
}

} // namespace ptv
