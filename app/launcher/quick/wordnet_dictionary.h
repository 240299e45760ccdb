// A dictd dictionary read straight from its files, no server and no network:
// the index ("<headword>\t<offset>\t<length>\n", numbers in dictd's base 64:
// A-Z a-z 0-9 + /, most significant digit first; lines sorted as dictd
// searches them, case folded and, unless the index has the entry
// "00-database-allchars", by ASCII letters, digits and blanks alone, so a
// word is found by binary search) and the data file, plain or
// dictzip (gzip whose "RA" extra field lists independently inflatable
// chunks, so one entry is read without inflating the whole file). Debian's
// dict-wn installs WordNet as "/usr/share/dictd/wn.index" and "wn.dict.dz".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnix::launcher {

class DictdDictionary {
  public:
    DictdDictionary(std::string indexPath, std::string dataPath);

    // WordNet as the dict-wn package installs it.
    static DictdDictionary wordNet();

    // Whether both files are there to be read.
    bool installed() const;
    // The entries whose headword equals the word with case folded, in index
    // order, joined by an empty line; none when there is none or a file
    // cannot be read.
    std::optional<std::string> lookup(std::string_view word) const;
    // lookup() as plain text: dictd lays entries out for a terminal, each
    // line indented and wrapped; the lines are kept without the indentation
    // and blank lines go.
    std::optional<std::string> definition(std::string_view word) const;

    // dictd's base-64 number; none for a character outside its alphabet or a
    // value too large.
    static std::optional<std::uint64_t> decodeNumber(std::string_view digits);

  private:
    std::optional<std::string> readData(std::uint64_t offset, std::uint64_t length) const;

    std::string indexPath_;
    std::string dataPath_;
};

}  // namespace tarnix::launcher
