// Files out, whole or not at all. Every file a command writes (a picture,
// an animation, the frames, a trace, a report) goes first to a temporary
// file beside its target; only when the command has succeeded are they
// flushed to the disk and renamed into place, together. On any error, and
// when a module crashes or hangs, the temporary files are removed and
// whatever was at the targets before is left as it was.
//
// "-" names standard output: the one file a command writes goes there
// instead, whole, when the command has succeeded, and nothing else does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wesk::panel_tool {

class OutputSet;

// One file being written: its bytes go to the temporary file.
class OutputFile {
public:
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // A failed write is remembered and reported by commit().
    void write(std::string_view bytes);
    void write(std::span<const std::uint8_t> bytes);
    // Bytes written already, from `offset` on, replaced by `bytes` (a count
    // a file gives before what it counts); later writes go on at the end.
    void rewrite(std::size_t offset, std::span<const std::uint8_t> bytes);
    const std::string& path() const { return path_; }

private:
    friend class OutputSet;
    OutputFile(std::string path, std::string target, std::string temporary, std::FILE* file);
    bool finish(std::string& error);  // flush, sync and close
    void fail();                      // a write failed: keep its errno
    void discard();

    std::string path_;
    std::string target_;  // the path, a symbolic link followed
    std::string temporary_;
    std::FILE* file_;
    bool failed_ = false;
    int failure_ = 0;        // errno of the write that failed, for the message
    bool finished_ = false;  // flushed, synced and closed whole
    bool to_standard_output_ = false;
    std::string held_;  // standard output's bytes, written at commit
};

// Whether `path` names standard output ("-").
inline bool is_standard_output(std::string_view path) { return path == "-"; }

// The files of one command, made visible together by commit().
class OutputSet {
public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    ~OutputSet();  // removes what was not committed

    // A file to write at `path`, or nothing with "<path>: <why>" in `error`.
    OutputFile* open(const std::string& path, std::string& error);
    // The whole of a file at once.
    bool write_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);
    // A folder for files; made now if missing, and removed again if the
    // command fails and it is still empty.
    bool make_folder(const std::string& path, std::string& error);

    // An input this set rewrites on purpose (install's panel.cfg, a module
    // --force replaces), which open() then lets it write.
    void replaces(const std::string& input) { replacing_.push_back(input); }

    // Its files are put in place only where nothing is there by then: a file
    // made meanwhile at a target (another run's backup, say) is kept, and
    // commit() fails.
    void keeps_existing() { keep_existing_ = true; }

    // Every file written, flushed, closed and renamed into place; false,
    // with the first error, if any write, close or rename failed.
    bool commit(std::string& error);
    // `file` alone put in place so (a trace kept when a picture failed),
    // also after a commit() that failed before it put anything in place;
    // the others are left to be committed or discarded.
    bool commit_only(OutputFile* file, std::string& error);

private:
    bool keep_existing_ = false;
    std::vector<std::unique_ptr<OutputFile>> files_;
    std::vector<std::string> made_folders_;
    std::vector<std::string> replacing_;
};

// Whether a file may be written at `path`: standard output, or a place in
// an existing folder with nothing there yet or a writable regular file
// (through any symbolic link) that is none of the command's inputs. A
// device, a FIFO, a folder or a socket is refused, as are a read-only file
// (its mode is the user's word, which root's rights do not override) and an
// input, unless `replacing` names it: with "<path>: <why>" in `error`.
// Called for every output before the command writes anything, and again as
// each is opened.
bool output_allowed(const std::string& path, std::string& error);
bool output_allowed(const std::string& path, const std::vector<std::string>& replacing, std::string& error);

// Why the regular file at `path` (through any link) must not be replaced:
// "is read-only" (no write permission for its owner, which binds root
// too), or natively "may be written by its owner only" for a user whom its
// mode does not let write it, though the folder would let the user replace
// it. Empty when it may be, or nothing is there.
std::string not_writable(const std::string& path);

// The file a write at `path` lands in: a symbolic link (on Windows also a
// junction, or a Unix link as Wine shows it) followed to the file it names;
// `path` itself when it is no link or nothing is there.
std::string final_path(const std::string& path);

// A file of the command's own (install's lock) that an interrupt removes
// too, from now on / no longer.
void removed_on_interrupt(const std::string& path);
void no_longer_removed_on_interrupt(const std::string& path);

// For a fault handler: removes every temporary file and every folder made
// for outputs not yet committed. It allocates nothing, so a fault handler
// may call it while a module's code runs.
void remove_uncommitted_outputs();

}  // namespace wesk::panel_tool
