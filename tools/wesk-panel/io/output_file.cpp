#include "tools/wesk-panel/io/output_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "host/file_path.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/io/console_text.h"
#include "tools/wesk-panel/io/input_file.h"
#include "tools/wesk-panel/io/interrupts.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace wesk::panel_tool {

namespace {

namespace fs = std::filesystem;

// The paths a fault handler removes. It reads them only while a module's
// code runs, and they change only outside such calls, so it needs no lock;
// an interrupt, which may come at any time, waits while they change
// (InterruptsHeld).
struct PendingPath {
    std::string path;
    bool folder = false;
    std::FILE* file = nullptr;  // while open: Windows removes an open file only once it is closed
};
std::vector<PendingPath>& pending() {
    static std::vector<PendingPath> paths;
    return paths;
}

void claim(const std::string& path, bool folder) {
    const InterruptsHeld held;
    pending().push_back({path, folder});
}

void release(const std::string& path) {
    const InterruptsHeld held;
    auto& paths = pending();
    const auto it = std::find_if(paths.begin(), paths.end(), [&](const PendingPath& p) { return p.path == path; });
    if (it != paths.end()) paths.erase(it);
}

std::string why_not(int code) {
    if (code == ENOSPC) return "the disk is full";
    if (code == EFBIG) return "the file would be larger than allowed";
    if (code == EACCES || code == EPERM) return "not allowed to write there";
    if (code == EBUSY) return "another program has the file open, or it may not be replaced by this user";
    if (code == ENOENT) return "no such folder";
    if (code == 0) return "the system gave no reason";
    return std::strerror(code);
}

std::FILE* create_new(const std::string& path, int& code) {
#if defined(_WIN32)
    // Shared for deletion, so that a fault handler can remove it while open.
    HANDLE handle = CreateFileW(wide_text(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        code = why == ERROR_ACCESS_DENIED    ? EACCES
               : why == ERROR_PATH_NOT_FOUND ? ENOENT
               : why == ERROR_DISK_FULL      ? ENOSPC
                                             : EIO;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
#else
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
        code = errno;
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        code = errno;
#if defined(_WIN32)
        _close(fd);
#else
        ::close(fd);
#endif
    }
    return file;
}

bool sync(std::FILE* file) {
#if defined(_WIN32)
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0 || errno == EINVAL;  // EINVAL: a file system that cannot sync
#endif
}

// Replaces `to` with `from` in one step.
// With `keep_existing`, only where nothing is at `to`.
bool replace(const std::string& from, const std::string& to, bool keep_existing) {
#if defined(_WIN32)
    // Windows refuses to replace a file while anyone has it open, even for a
    // moment (another install reading it, a virus scanner, the simulator):
    // tried again for up to about two seconds before it counts as refused.
    DWORD why = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (attempt > 0) Sleep(50);
        if (MoveFileExW(wide_text(from).c_str(), wide_text(to).c_str(),
                        (keep_existing ? 0 : MOVEFILE_REPLACE_EXISTING) | MOVEFILE_WRITE_THROUGH) != 0) {
            return true;
        }
        why = GetLastError();
        if (why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION && why != ERROR_LOCK_VIOLATION) break;
    }
    // Refused so still, a file that is there is most likely held open by
    // another program (a folder this user may not write in fails earlier,
    // at the temporary file).
    const bool there = GetFileAttributesW(wide_text(to).c_str()) != INVALID_FILE_ATTRIBUTES;
    errno = why == ERROR_ALREADY_EXISTS || why == ERROR_FILE_EXISTS ? EEXIST
            : there && (why == ERROR_ACCESS_DENIED || why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION)
                ? EBUSY
            : why == ERROR_ACCESS_DENIED ? EACCES
            : why == ERROR_DISK_FULL     ? ENOSPC
                                         : EIO;
    return false;
#else
    if (!keep_existing) return std::rename(from.c_str(), to.c_str()) == 0;
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system that cannot rename so: a second name made, then the first removed.
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
#endif
}

int process_id() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// ---- temporaries a stopped run left behind

// Ours are ".NAME.wesk-PID-N.tmp" beside NAME; the Win32 build's
// ".NAME.wesk-win-PID-N.tmp", its process numbers being another system's.
#if defined(_WIN32)
constexpr std::string_view temporary_mark = ".wesk-win-";
#else
constexpr std::string_view temporary_mark = ".wesk-";
#endif

std::string temporary_name(const std::string& target_name, int counter) {
    return "." + target_name + std::string(temporary_mark) + std::to_string(process_id()) + "-" +
           std::to_string(counter) + ".tmp";
}

// "PID-N.tmp" at the end of `name`: the process number, and where "PID" begins.
std::optional<std::pair<int, std::size_t>> owner_at_end(std::string_view name) {
    if (!name.ends_with(".tmp")) return std::nullopt;
    name.remove_suffix(4);
    const auto dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
    for (const char c : name.substr(dash + 1))
        if (c < '0' || c > '9') return std::nullopt;
    std::size_t begin = dash;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    int pid = 0;
    const auto [end, error] = std::from_chars(name.data() + begin, name.data() + dash, pid);
    if (error != std::errc{} || end != name.data() + dash || pid <= 0) return std::nullopt;
    return std::pair{pid, begin};
}

bool process_running(int pid) {
    if (pid == process_id()) return true;
#if defined(_WIN32)
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    return ::kill(pid, 0) == 0 || errno == EPERM;
#endif
}

// The folders looked through, and in each the temporaries of the older
// form (".NAME.PID-N.tmp", which an earlier build of the tool left) whose
// process is gone, by NAME: removed only beside the very file a command
// writes, as that form carries no mark of ours.
std::map<std::string, std::multimap<std::string, fs::path>>& looked_through() {
    static std::map<std::string, std::multimap<std::string, fs::path>> folders;
    return folders;
}

// Removes the temporaries of ours in `folder` whose process no longer runs
// (a run killed, or stopped where it could not clean up), once a run, and
// says so in a line; the older form only beside `target_name`.
void remove_left_temporaries(const fs::path& folder, const std::string& target_name) {
    const std::string key = folder.string();
    auto [seen, fresh] = looked_through().try_emplace(key);
    int removed = 0;
    std::error_code ec;
    if (fresh) {
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(".")) continue;
            const auto owner = owner_at_end(name);
            if (!owner || process_running(owner->first)) continue;
            const std::string_view before(name.data(), owner->second);
            if (before.ends_with(temporary_mark) && before.size() > temporary_mark.size() + 1) {
                std::error_code gone;
                if (fs::is_regular_file(it->symlink_status(gone)) && fs::remove(it->path(), gone)) ++removed;
            } else if (before.size() > 2 && before.ends_with(".")) {
                seen->second.emplace(std::string(before.substr(1, before.size() - 2)), it->path());
            }
        }
    }
    const auto [first, last] = seen->second.equal_range(target_name);
    for (auto it = first; it != last; ++it) {
        std::error_code gone;
        if (fs::is_regular_file(fs::symlink_status(it->second, gone)) && fs::remove(it->second, gone)) ++removed;
    }
    seen->second.erase(first, last);
    if (removed > 0) {
        const std::u8string text = (folder.empty() ? fs::path(".") : folder).u8string();
        print_text(stderr, "wesk-panel: %s: removed %d temporary file%s that a stopped run left\n",
                   std::string(text.begin(), text.end()).c_str(), removed, removed == 1 ? "" : "s");
    }
}

// Where a file written at `path` lands: a symbolic link is followed to the
// file it names, which is then written, and the link is kept.
fs::path landing_place(const fs::path& path) {
#if defined(_WIN32)
    // Windows follows links (and Wine the Unix ones) itself when a file is
    // opened; the name it ends at is the file's own.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (length >= name.size()) {
        name.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (length == 0 || length >= name.size()) return path;
    name.resize(length);
    // "\\?\C:\..." and "\\?\UNC\server\..." as the paths a user writes.
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        name = L"\\\\" + name.substr(8);
    } else if (name.starts_with(L"\\\\?\\")) {
        name = name.substr(4);
    }
    // The same file by its own name: the path as the user wrote it.
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (!ec && host::text::equal_ignoring_case(utf8_text(absolute.lexically_normal().wstring()), utf8_text(name))) {
        return path;
    }
    return fs::path(name);
#else
    fs::path place = path;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(place, ec)); ++hops) {
        const fs::path to = fs::read_symlink(place, ec);
        if (ec) break;
        place = to.is_absolute() ? to : place.parent_path() / to;
    }
    return place;
#endif
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

}  // namespace

bool output_allowed(const std::string& path, std::string& error) { return output_allowed(path, {}, error); }

namespace {

// Whether `path` is a symbolic link that leads round in a circle: written
// over, the link would be lost.
bool link_in_a_circle(const fs::path& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_CANT_RESOLVE_FILENAME;
#else
    std::error_code ec;
    [[maybe_unused]] const auto status = fs::status(path, ec);
    return ec.value() == ELOOP;
#endif
}

}  // namespace

bool output_allowed(const std::string& path, const std::vector<std::string>& replacing, std::string& error) {
    if (is_standard_output(path)) return true;
    if (link_in_a_circle(file_path(path))) {
        error = path + ": is a symbolic link that leads round in a circle; name a file to write (the link is kept)";
        return false;
    }
    const fs::path place = landing_place(file_path(path));
    if (const std::string why = not_a_regular_file(place.string()); !why.empty()) {
        error = path + ": " + why + "; name a file to write";
        return false;
    }
    // The folder it goes in must be there: outputs make no folders on the way.
    std::error_code ec;
    const fs::path folder = place.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        error = path + ": cannot write it (no such folder)";
        return false;
    }
    const auto replaced = [&](const std::string& input) {
        return std::any_of(replacing.begin(), replacing.end(),
                           [&](const std::string& r) { return same_file(file_path(r), file_path(input)); });
    };
    if (const std::string why = not_writable(path); !why.empty() && !replaced(place.string())) {
        error = path + ": " + why + "; it is left as it is (make it writable, or name another file)";
        return false;
    }
    for (const auto& input : inputs_read()) {
        if (replaced(input)) continue;
        if (same_file(place, file_path(input))) {
            error = path + ": is " + input + ", which this command reads; name another file to write";
            return false;
        }
    }
    return true;
}

std::string not_writable(const std::string& path) {
    const fs::path place = landing_place(file_path(path));
    std::error_code ec;
    const auto status = fs::status(place, ec);
    if (!fs::is_regular_file(status)) return "";
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) return "is read-only";
#if !defined(_WIN32)
    if (geteuid() != 0 && ::access(place.c_str(), W_OK) != 0 && errno == EACCES) {
        return "may be written by its owner only";
    }
#endif
    return "";
}

std::string final_path(const std::string& path) {
    fs::path place = landing_place(file_path(path));
    if (place == file_path(path)) return path;
#if !defined(_WIN32)
    // The link's own folder may be a link too: the file by the name it has where it is.
    std::error_code ec;
    if (fs::path canonical = fs::weakly_canonical(place, ec); !ec) place = std::move(canonical);
#endif
    const std::u8string text = place.u8string();
    return {text.begin(), text.end()};
}

OutputFile::OutputFile(std::string path, std::string target, std::string temporary, std::FILE* file)
    : path_(std::move(path)), target_(std::move(target)), temporary_(std::move(temporary)), file_(file) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::write(std::string_view bytes) {
    if (to_standard_output_) {
        held_ += bytes;
        return;
    }
    if (file_ == nullptr || failed_) return;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
}

void OutputFile::fail() {
    failed_ = true;
    if (failure_ == 0) failure_ = errno;
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void OutputFile::rewrite(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (to_standard_output_) {
        if (offset + bytes.size() > held_.size()) {
            failed_ = true;
            return;
        }
        std::copy(bytes.begin(), bytes.end(), held_.begin() + static_cast<std::ptrdiff_t>(offset));
        return;
    }
    if (file_ == nullptr || failed_) return;
    errno = offset > 0x7FFFFFFF ? EFBIG : 0;
    // Only the start of a file is rewritten, within reach of a long.
    if (offset > 0x7FFFFFFF || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fseek(file_, 0, SEEK_END) != 0)
        fail();
}

bool OutputFile::finish(std::string& error) {
    if (to_standard_output_) return true;
    errno = 0;
    bool whole = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0 && sync(file_);
    // The cause: the write that failed, or else what flushing or closing met.
    const int code = failure_ != 0 ? failure_ : errno;
    whole = std::fclose(file_) == 0 && whole;
    file_ = nullptr;
    finished_ = whole;
    for (auto& p : pending())
        if (p.path == temporary_) p.file = nullptr;
    if (!whole) error = path_ + ": cannot write it (" + why_not(code != 0 ? code : errno) + ")";
    return whole;
}

void OutputFile::discard() {
    held_.clear();
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(file_path(temporary_), ec);  // by its UTF-8 name: the C library's remove takes the code page's
        release(temporary_);
        temporary_.clear();
    }
}

OutputSet::~OutputSet() {
    files_.clear();
    // Folders made for outputs go again, if nothing else came into them.
    for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
        std::error_code ec;
        fs::remove(file_path(*it), ec);  // removes only an empty folder
        release(*it);
    }
}

OutputFile* OutputSet::open(const std::string& path, std::string& error) {
    static int counter = 0;
    if (is_standard_output(path)) {
        // Held until commit: a command that fails writes nothing there.
        if (std::any_of(files_.begin(), files_.end(), [](const auto& f) { return f->to_standard_output_; })) {
            error = "-: standard output takes one file only; name a file for the others";
            return nullptr;
        }
        files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(path, path, "", nullptr)));
        files_.back()->to_standard_output_ = true;
        return files_.back().get();
    }
    const fs::path target = landing_place(file_path(path));
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        error = path + ": is a folder";
        return nullptr;
    }
    if (!output_allowed(path, replacing_, error)) return nullptr;
    remove_left_temporaries(target.parent_path(), target.filename().string());
    const std::string temporary =
        (target.parent_path() / temporary_name(target.filename().string(), ++counter)).string();
    int code = 0;
    std::FILE* file = nullptr;
    {
        // Noted before it is made: an interrupt in between removes it too.
        const InterruptsHeld held;
        claim(temporary, false);
        file = create_new(temporary, code);
        if (file != nullptr) pending().back().file = file;
    }
    if (file == nullptr) {
        release(temporary);
        error = path + ": cannot write it (" + why_not(code) + ")";
        return nullptr;
    }
    files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(path, target.string(), temporary, file)));
    return files_.back().get();
}

bool OutputSet::write_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
    OutputFile* file = open(path, error);
    if (file == nullptr) return false;
    file->write(bytes);
    // Closed at once, so that a run of many frames holds no file open.
    return file->finish(error);
}

bool OutputSet::make_folder(const std::string& path, std::string& error) {
    std::error_code ec;
    fs::path folder = file_path(path);
    if (!folder.has_filename()) folder = folder.parent_path();  // "frames/"
    const auto status = fs::status(folder, ec);
    if (fs::is_directory(status)) return true;
    if (fs::exists(status)) {
        error = path + ": is not a folder; name a folder for the files";
        return false;
    }
    // As for a file: the folder is made, but the one it goes in must be there.
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        const std::u8string text = parent.u8string();
        error = path + ": cannot make the folder (no such folder " + std::string(text.begin(), text.end()) + ")";
        return false;
    }
    if (!fs::create_directory(folder, ec) && ec) {
        error = path + ": cannot make the folder (" + why_not(ec.value()) + ")";
        return false;
    }
    made_folders_.push_back(folder.string());
    claim(folder.string(), true);
    return true;
}

bool OutputSet::commit(std::string& error) {
    for (auto& file : files_) {
        if (file->file_ != nullptr && !file->finish(error)) return false;
    }
    {
        // Put in place together: an interrupt waits until they are.
        const InterruptsHeld held;
        for (auto& file : files_) {
            if (file->to_standard_output_) continue;
            if (!replace(file->temporary_, file->target_, keep_existing_)) {
                error = file->path_ + ": cannot put it in place (" +
                        (errno == EEXIST ? std::string("a file of that name came meanwhile") : why_not(errno)) + ")";
                return false;
            }
            release(file->temporary_);
            file->temporary_.clear();
        }
    }
    // Standard output last: it cannot be taken back.
    for (auto& file : files_) {
        if (!file->to_standard_output_) continue;
        const std::string& bytes = file->held_;
        // Text (a trace, a report) to a console is shown in its letters; a
        // picture never comes here when standard output is one.
        if (!write_text(stdout, bytes) || std::fflush(stdout) != 0) {
            error = "standard output: cannot write to it (" + why_not(errno) + ")";
            return false;
        }
    }
    files_.clear();
    for (const auto& folder : made_folders_) release(folder);
    made_folders_.clear();
    return true;
}

bool OutputSet::commit_only(OutputFile* file, std::string& error) {
    const auto it = std::find_if(files_.begin(), files_.end(),
                                 [&](const std::unique_ptr<OutputFile>& f) { return f.get() == file; });
    if (it == files_.end() || (*it)->to_standard_output_ || (*it)->temporary_.empty()) return false;
    if ((*it)->file_ != nullptr ? !(*it)->finish(error) : !(*it)->finished_) return false;
    {
        const InterruptsHeld held;
        if (!replace((*it)->temporary_, (*it)->target_, keep_existing_)) {
            error = (*it)->path_ + ": cannot put it in place (" + why_not(errno) + ")";
            return false;
        }
        release((*it)->temporary_);
        (*it)->temporary_.clear();
    }
    files_.erase(it);
    return true;
}

void removed_on_interrupt(const std::string& path) { claim(path, false); }
void no_longer_removed_on_interrupt(const std::string& path) { release(path); }

void remove_uncommitted_outputs() {
    const auto& paths = pending();
    for (const auto& p : paths) {
        if (p.folder) continue;
#if defined(_WIN32)
        // The handle alone is closed: the stream's buffer and lock are left
        // as they are, since the process ends next.
        if (p.file != nullptr) CloseHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(p.file))));
        DeleteFileW(wide_text(p.path).c_str());
#else
        ::unlink(p.path.c_str());
#endif
    }
    // Folders last, innermost first: they were noted outermost first.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        if (!it->folder) continue;
#if defined(_WIN32)
        RemoveDirectoryW(wide_text(it->path).c_str());
#else
        ::rmdir(it->path.c_str());
#endif
    }
}

}  // namespace wesk::panel_tool
