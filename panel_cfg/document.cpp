/*
 * Splits the text of a file into lines that can be edited and written back, with every untouched
 * line keeping its own text and line end. Document::read finds the encoding, turns UTF-16 into
 * UTF-8 and stores the lines twice: lines_, which the editing methods change, and read_lines_,
 * which stays as read. A line's origin is its index in read_lines_, and changes() works out from
 * it what was kept, removed or added. The meaning of a line comes from lexing its text on demand,
 * so an edit has no parsed form to bring up to date. bytes() reverses the decoding with the
 * encoding that read found.
 */
#include "panel_cfg/document.h"

#include <algorithm>
#include <cstdint>

namespace wesk::panel_cfg {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Where a line's comment starts: its first ';' or "//", or its end.
std::size_t comment_start(std::string_view text) { return std::min({text.find(';'), text.find("//"), text.size()}); }

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 (after its byte order mark) as UTF-8. A lone surrogate becomes
// U+FFFD; `broken` says whether there was one, or an odd last byte.
std::string utf8_of_utf16(std::string_view bytes, bool big_endian, bool& broken) {
    std::string out;
    out.reserve(bytes.size() / 2);
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<std::uint8_t>(bytes[i]);
        const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
        return static_cast<std::uint32_t>(big_endian ? a << 8 | b : b << 8 | a);
    };
    // The loop below takes whole units only, so an odd last byte is dropped and has to be reported
    // here.
    broken = bytes.size() % 2 != 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        // The bound asks for a whole second unit; a high surrogate at the very end stays as it is
        // and is replaced below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A joined pair is at least 0x10000 by now, so only a surrogate without its partner gets
        // here. The unit after it is not consumed and is read in its own right.
        if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
            broken = true;
        }
        append_utf8(out, c);
    }
    return out;
}

// UTF-8 as UTF-16, for writing a UTF-16 file back.
std::string utf16_of_utf8(std::string_view text, bool big_endian) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out += big_endian ? hi : lo;
        out += big_endian ? lo : hi;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t code = c;
        std::size_t length = 1;
        if (c >= 0xF0) {
            code = c & 0x07;
            length = 4;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            length = 3;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            length = 2;
        }
        // The second bound keeps a sequence cut short by the end of the text from reading past it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            // The reverse of the joining above: U+1F600 leaves 0xF600, whose upper bits 0x3D give
            // D83D and whose lower ten, 0x200, give DE00.
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

// How many bytes UTF-8 text takes in UTF-16: two for each character below
// U+10000, four for each above.
std::size_t utf16_size(std::string_view text) {
    std::size_t size = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Continuation bytes count nothing, so each character is counted once, at its lead byte.
        if ((c & 0xC0) != 0x80) size += c >= 0xF0 ? 4 : 2;
    }
    return size;
}

// Told by exclusion: an encoding added to the enumeration counts as UTF-16 unless it is named
// here.
bool is_utf16(Encoding e) { return e != Encoding::bytes && e != Encoding::utf8_marked; }

}  // namespace

// The comment is cut off first, so a ';' or "//" ends a value wherever it stands: "Key = 1 ; note"
// gives key "Key", value "1" and comment "; note". The name and the comment are views into `text`,
// which must outlive the result.
Lexed lex(std::string_view text) {
    Lexed out;
    const std::size_t cut = comment_start(text);
    out.comment = text.substr(cut);
    out.content = trimmed(text.substr(0, cut));
    const auto c = out.content;
    if (c.empty()) {
        out.kind = out.comment.empty() ? LineKind::blank : LineKind::comment;
    } else if (c.front() == '[') {
        out.kind = LineKind::section;
        // "[A" and "[A] x" are still sections, but not closed, and their name stays empty. The
        // size check keeps a lone "[" out.
        out.closed = c.size() >= 2 && c.back() == ']';
        if (out.closed) out.name = trimmed(c.substr(1, c.size() - 2));
    } else if (const auto equals = c.find('='); equals != std::string_view::npos) {
        out.kind = LineKind::entry;
        // The first '=' divides the entry, so "a=b=c" has the value "b=c"; the key may be empty.
        out.key = trimmed(c.substr(0, equals));
        out.value = trimmed(c.substr(equals + 1));
    } else {
        out.kind = LineKind::text;
    }
    return out;
}

// Reads a commented-out line as if it were live: "//Key=1" comes back as an entry. Markers are
// stripped only up to the first other character, so "; // Key=1" comes back as a comment again.
std::optional<Lexed> lex_commented(std::string_view text) {
    const Lexed line = lex(text);
    if (line.kind != LineKind::comment) return std::nullopt;
    auto rest = line.comment;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == ';')) rest.remove_prefix(1);
    return lex(trimmed(rest));
}

Document Document::read(std::string_view bytes) {
    Document d;
    std::string decoded;
    std::string_view text = bytes;
    std::size_t mark = 0;
    const auto from_utf16 = [&](std::string_view units, bool big) {
        bool broken = false;
        decoded = utf8_of_utf16(units, big, broken);
        d.exact_ = !broken;
        text = decoded;
    };
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        d.encoding_ = Encoding::utf8_marked;
        mark = 3;
        text = bytes.substr(3);
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const bool big = bytes.starts_with("\xFE\xFF");
        d.encoding_ = big ? Encoding::utf16_big : Encoding::utf16_little;
        mark = 2;
        from_utf16(bytes.substr(2), big);
    } else if (bytes.size() >= 4 && bytes[0] != '\0' && bytes[1] == '\0' && bytes[2] != '\0' && bytes[3] == '\0') {
        // Without a mark, two leading characters below U+0100 in little-endian order give it away:
        // "[V" is 5B 00 56 00. There is no mark to skip, so all the bytes are decoded and the
        // offsets start at 0.
        d.encoding_ = Encoding::utf16_little_unmarked;
        from_utf16(bytes, false);
    }
    const bool utf16 = is_utf16(d.encoding_);
    std::size_t offset = mark;
    bool end_seen = false;
    while (!text.empty()) {
        const auto at = text.find_first_of("\r\n");
        const std::size_t end_size = at == std::string_view::npos ? 0 : text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        const std::size_t text_size = at == std::string_view::npos ? text.size() : at;
        Line line{.text = std::string(text.substr(0, text_size)),
                  .end = std::string(text.substr(text_size, end_size)),
                  .origin = d.lines_.size()};
        // The first line end found becomes the one given to inserted lines, so that they match the
        // file.
        if (!end_seen && end_size > 0) {
            d.line_end_ = line.end;
            end_seen = true;
        }
        // Spans count bytes of the input, not of the decoded text: in UTF-16 "ab\r\n" takes 4 + 2
        // * 2 = 8. U+FFFD takes two bytes like the lone surrogate it replaced, so later offsets
        // still hold.
        const std::size_t size = utf16 ? utf16_size(line.text) + 2 * end_size : text_size + end_size;
        d.spans_.push_back({offset, size});
        offset += size;
        d.lines_.push_back(std::move(line));
        text.remove_prefix(text_size + end_size);
    }
    d.read_lines_ = d.lines_;
    return d;
}

// Lines before the first header belong to no section. The names are views, so the result must not
// be used after the lines have changed.
std::vector<Section> Document::sections() const {
    std::vector<Section> out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Lexed line = lexed(i);
        if (line.kind != LineKind::section) continue;
        // Each section is first taken to run to the end of the document; the next header cuts it
        // short.
        if (!out.empty()) out.back().end = i;
        // The name is a view of the line's text, which the document holds.
        out.push_back({.name = line.name, .header = i, .end = lines_.size()});
    }
    return out;
}

std::string Document::text() const {
    std::string out;
    for (const auto& l : lines_) out += l.text + l.end;
    return out;
}

std::string Document::bytes() const {
    const std::string t = text();
    switch (encoding_) {
        case Encoding::bytes:
            // This text was never decoded, so bytes of whatever encoding come back unchanged.
            return t;
        case Encoding::utf8_marked:
            return "\xEF\xBB\xBF" + t;
        case Encoding::utf16_little:
            return "\xFF\xFE" + utf16_of_utf8(t, false);
        case Encoding::utf16_big:
            return "\xFE\xFF" + utf16_of_utf8(t, true);
        case Encoding::utf16_little_unmarked:
            return utf16_of_utf8(t, false);
    }
    return t;
}

std::size_t Document::insert_line(std::size_t at, std::string text) {
    at = std::min(at, lines_.size());
    Line line{.text = std::move(text), .end = line_end_};
    // Appending after a last line without a line end hands that lack on: the old last line gains
    // an end and the new one has none, so "a" becomes "a\nb" where line_end_ is "\n".
    if (at == lines_.size() && at > 0 && lines_[at - 1].end.empty()) {
        lines_[at - 1].end = line_end_;
        edit(at - 1);
        line.end.clear();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    return at;
}

std::size_t Document::insert_entry_after(std::size_t after, std::string_view key, std::string_view value) {
    return insert_line(after + 1, std::string(key) + "=" + std::string(value));
}

// Returns the header's index, which insert_entry_after can take to put in the first entry. A blank
// line goes in front, even in an empty document.
std::size_t Document::add_section(std::string_view name) {
    if (!lines_.empty() && lines_.back().end.empty()) {
        lines_.back().end = line_end_;
        edit(lines_.size() - 1);
    }
    lines_.push_back({.text = "", .end = line_end_});
    lines_.push_back({.text = "[" + std::string(name) + "]", .end = line_end_});
    return lines_.size() - 1;
}

void Document::remove_line(std::size_t i) {
    if (i >= lines_.size()) return;
    // Removing an unended last line takes the end off the one before, so "a\nb" becomes "a", still
    // without a line end.
    if (i + 1 == lines_.size() && lines_[i].end.empty() && i > 0) {
        lines_[i - 1].end.clear();
        edit(i - 1);
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Replaces the value alone, keeping the blanks around it and the comment: "Key = 1  ; note" set to
// 2 becomes "Key = 2  ; note".
void Document::set_value(std::size_t i, std::string_view value) {
    if (i >= lines_.size() || lex(lines_[i].text).kind != LineKind::entry) return;
    const std::string& old = lines_[i].text;
    // The line is known to be an entry, so its first '=' lies before any comment.
    const std::size_t equals = old.find('=');
    const auto blank = [&](std::size_t at) { return old[at] == ' ' || old[at] == '\t'; };
    std::size_t value_end = comment_start(old);
    while (value_end > equals + 1 && blank(value_end - 1)) --value_end;
    std::size_t value_start = equals + 1;
    while (value_start < value_end && blank(value_start)) ++value_start;
    std::string now = old.substr(0, value_start) + std::string(value) + old.substr(value_end);
    if (now == old) return;
    lines_[i].text = std::move(now);
    edit(i);
}

// Relies on origins rising along lines_, which holds because the editing methods insert and erase
// but never reorder. Keep and remove carry an index into the lines as read, add one into the
// current lines. Reading a, b, c, then removing b and changing c gives keep 0, remove 1, remove 2,
// add 1.
std::vector<LineChange> Document::changes() const {
    using Kind = LineChange::Kind;
    std::vector<LineChange> out;
    std::size_t next_read = 0;  // the first line as read not yet accounted for
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (!l.origin) {
            out.push_back({Kind::add, i});
            continue;
        }
        // Origins skipped since the last surviving line are lines that were removed.
        for (; next_read < *l.origin; ++next_read) out.push_back({Kind::remove, next_read});
        // An edited line that has come back to its text and end as read counts as kept.
        const bool same = !l.edited || (l.text == read_lines_[*l.origin].text && l.end == read_lines_[*l.origin].end);
        if (same) {
            out.push_back({Kind::keep, *l.origin});
        } else {
            out.push_back({Kind::remove, *l.origin});
            out.push_back({Kind::add, i});
        }
        next_read = *l.origin + 1;
    }
    for (; next_read < read_lines_.size(); ++next_read) out.push_back({Kind::remove, next_read});
    return out;
}

// Judged by comparing contents, so edits that were undone leave the document unedited.
bool Document::edited() const {
    const auto changes_made = changes();
    return std::any_of(changes_made.begin(), changes_made.end(),
                       [](const LineChange& c) { return c.kind != LineChange::Kind::keep; });
}

}  // namespace wesk::panel_cfg
