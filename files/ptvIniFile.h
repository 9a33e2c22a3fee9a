// Initialisation-file text: "[Section]" lines open sections, "key=value" lines inside them carry
// values. Edited the way the classic profile-string functions do it, which brush presets rely on:
// section and key names match whatever their letter case, values are read with surrounding blanks
// removed, an existing key is updated in place, a new key is appended at the end of its section,
// a new section at the end of the file, and every other line is kept exactly as it was.
//
// The whole file is read when the object is made and written back, atomically, by UpdateFile:
// a failed write leaves the file on disk as it was. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ptv {

class TIniFile {
public:
    // Reads the file. A file that does not exist is an empty one; a file that exists but cannot
    // be read, or is too large to be an initialisation file, raises an Exception naming it.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    // The value of key in section, blanks around it removed; def when the section or the key is
    // missing.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;

    // A whole number in the signed 32-bit range: decimal with an optional sign, or hexadecimal
    // after "0x", "0X" or "$". def when the value is missing, empty, not such a number or out of
    // range.
    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const;

    // Sets key in section: in place where the key exists, else appended at the end of the
    // section, else in a new section appended at the end of the text. In memory until UpdateFile.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

    // Writes the text to a temporary file in the same folder and renames it over the file. On
    // failure raises an Exception "Unable to write to <file name>" and the file is untouched.
    void UpdateFile() const;

    // The text as it would be written, one entry a line (without line ends).
    const std::vector<std::string>& Lines() const { return FLines; }

private:
    std::string FFileName;
    std::vector<std::string> FLines;
    std::string FLineEnd = "\n";
    std::string FBom; // a UTF-8 byte-order mark the file started with, kept on writing
};

// Parses a whole number the way ReadInteger does; false when the text is not one.
bool ParseIniInteger(const std::string& text, std::int32_t& value);

} // namespace ptv
