// A panel.cfg as its author wrote it: the one model of the file that
// everything reading or editing one goes through. The drawing reader
// (host/panel_config.h) reads its lines; the installer edits it; both
// meet here, so that there is one lexer of the format.
//
//   [Window00]                      a section: its name as spelled
//   size_mm=1024,600  ; the size    an entry: key, value, trailing comment
//   // a comment                    a comment line; a blank line
//
// The document holds the file's encoding (its byte order mark, or none),
// every line with its line end ("\r\n", "\n", a lone "\r", or none after
// the last), and where in the file's bytes each line was read. Nothing is
// normalised: bytes() of a document read and not edited is the file, byte
// for byte, whenever exact() (always, but for UTF-16 that is broken).
//
// An edit is an operation on lines (insert a line, add a section, remove a
// line, change an entry's value) that touches only its own lines: the
// blanks, comments and line ends of every other line stay as they were. A
// new line ends as the file's lines do; a file whose last line has no line
// end keeps having none, unless a section is added after it.
//
// Lines hold UTF-8 for a UTF-16 file, the file's own bytes otherwise (any
// 8-bit text: the format knows no other encoding). No system call: bytes
// in, bytes out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wesk::panel_cfg {

enum class Encoding {
    bytes,                  // 8-bit text as it is, no mark
    utf8_marked,            // EF BB BF, then UTF-8
    utf16_little,           // FF FE, then UTF-16 little-endian
    utf16_big,              // FE FF, then UTF-16 big-endian
    utf16_little_unmarked,  // no mark, but the first characters ASCII with their high bytes NUL
};

// What a line holds, as the format reads it: its content is the line
// without its comment (from the first ';' or "//" on), trimmed of blanks.
enum class LineKind {
    blank,    // nothing, or blanks
    comment,  // a comment and nothing else
    section,  // content starting with '['
    entry,    // key=value
    text,     // content that is neither: not key=value
};

struct Lexed {
    LineKind kind = LineKind::blank;
    std::string_view content;  // without its comment, trimmed
    std::string_view comment;  // from its first ';' or "//" to the line's end, as written; empty if none
    // A section: the name between the brackets, trimmed; `closed` says
    // whether the content ends in ']' (else there is no name).
    std::string_view name;
    bool closed = false;
    // An entry: the key before the first '=' and the value after it, trimmed.
    std::string_view key;
    std::string_view value;
};

// One line's text, lexed. The views point into `text`.
Lexed lex(std::string_view text);

// A comment line's own text lexed as a line, its comment marks and blanks
// taken away ("//gauge00=...", an entry put out of use); nothing for a
// line that is not a comment line.
std::optional<Lexed> lex_commented(std::string_view text);

struct ByteSpan {
    std::size_t offset = 0;  // in the file's bytes, its byte order mark included
    std::size_t size = 0;    // the line's bytes and its line end's
};

struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", "\r", or "" (a last line without one)
    // Which line of the file as read this one is, if it is one; `edited`
    // says whether an edit has changed its text or its end since.
    std::optional<std::size_t> origin;
    bool edited = false;
};

struct Section {
    std::string_view name;   // as spelled, trimmed; empty for a header that has none
    std::size_t header = 0;  // its header's line
    std::size_t end = 0;     // the line after its last: the next header's, or the number of lines
};

// One step of the way from the lines read to the lines now, for a diff.
struct LineChange {
    enum class Kind { keep, remove, add } kind = Kind::keep;
    std::size_t line = 0;  // keep, remove: a line as read (read_lines()); add: a line now (lines())
};

class Document {
public:
    // Reads a file's bytes, all of them, whatever they hold.
    static Document read(std::string_view bytes);

    Encoding encoding() const { return encoding_; }
    // Whether the lines give back the file's bytes: false only for UTF-16
    // that is broken (a lone surrogate, read as U+FFFD, or an odd last
    // byte), which cannot be written back as it was.
    bool exact() const { return exact_; }

    const std::vector<Line>& lines() const { return lines_; }
    std::size_t size() const { return lines_.size(); }
    const Line& line(std::size_t i) const { return lines_[i]; }
    // Line `i` lexed. Its views, like the names of sections(), point into
    // the document's lines: valid until its next edit.
    Lexed lexed(std::size_t i) const { return lex(lines_[i].text); }

    // The lines as the file held them, and where each stood in its bytes.
    const std::vector<Line>& read_lines() const { return read_lines_; }
    ByteSpan span_read(std::size_t read_line) const { return spans_[read_line]; }

    // The sections in the order of the file; lines before the first header
    // are in none.
    std::vector<Section> sections() const;

    // The line end of the file's first line that has one ("\r\n" in a file
    // without any): new lines end with it.
    const std::string& line_end() const { return line_end_; }

    // The lines with their ends, in UTF-8 for a UTF-16 file.
    std::string text() const;
    // The whole file, encoded as it was read.
    std::string bytes() const;

    // Puts a line of `text` at `at` (0 to size()), before the line there.
    // Placed last, after a last line without a line end, it takes over
    // having none, and the line before it is given the file's line end.
    // Returns where it is.
    std::size_t insert_line(std::size_t at, std::string text);
    // "key=value" after line `after`.
    std::size_t insert_entry_after(std::size_t after, std::string_view key, std::string_view value);
    // A blank line and "[name]" at the end of the file, each with the
    // file's line end (so is a last line that had none). Returns the
    // header's line.
    std::size_t add_section(std::string_view name);
    // Takes line `i` out with its line end. A last line without one that is
    // taken out leaves the line before it without one.
    void remove_line(std::size_t i);
    // An entry's value replaced: its key, the blanks around the '=' and
    // before a trailing comment, and the comment, stay. Nothing for a line
    // that is no entry.
    void set_value(std::size_t i, std::string_view value);

    // The edits so far as lines kept, removed and added, in the order of
    // the file: a changed line is removed, then added.
    std::vector<LineChange> changes() const;
    bool edited() const;

private:
    void edit(std::size_t i) { lines_[i].edited = true; }

    Encoding encoding_ = Encoding::bytes;
    bool exact_ = true;
    std::string line_end_ = "\r\n";
    std::vector<Line> lines_;
    std::vector<Line> read_lines_;
    std::vector<ByteSpan> spans_;
};

}  // namespace wesk::panel_cfg
