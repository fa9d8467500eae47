#include "tools/wesk-panel/install/install.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "host/file_path.h"
#include "tools/wesk-panel/io/console_text.h"
#include "tools/wesk-panel/io/input_file.h"
#include "tools/wesk-panel/io/output_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace wesk::panel_tool {

namespace fs = std::filesystem;

namespace {

// Whether files may be made in `folder`, as far as this user's rights go
// (root's always do; a read-only disk is found when the write fails).
bool may_write_in(const fs::path& folder) {
#if defined(_WIN32)
    (void)folder;
    return true;
#else
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0 || errno != EACCES;
#endif
}

// A file beside the panel.cfg, held while install checks the panel.cfg and
// replaces it: two installs of one file cannot both do that at once. It
// names the process that holds it. The system lets it go when that process
// ends, however it ends (natively a lock on the open file, on Windows the
// file opened for this process alone and removed when it closes), so a
// lock left by an install that was killed is taken over, in one step of the
// system's: of two installs that find it so, one takes it, and the other
// finds it held. Removed when it goes, and by an interrupt.
class InstallLock {
public:
    explicit InstallLock(std::string path) : path_(std::move(path)) {
#if defined(_WIN32)
        file_ = CreateFileW(wide_text(path_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            busy_ = GetLastError() == ERROR_SHARING_VIOLATION;
            return;
        }
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            char text[32] = "";
            DWORD got = 0;
            ReadFile(file_, text, sizeof text - 1, &got, nullptr);
            text[got] = '\0';
            took_over_ = true;
            stale_owner_ = std::atoi(text);
        }
        SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file_);
        const std::string mine = std::to_string(GetCurrentProcessId()) + "\n";
        DWORD written = 0;
        WriteFile(file_, mine.data(), static_cast<DWORD>(mine.size()), &written, nullptr);
        held_ = true;
#else
        // A lock whose holder was done and removed it, between its opening
        // here and the lock, is no lock: then again, a few times.
        for (int attempt = 0; attempt < 8 && !held_ && !busy_; ++attempt) {
            bool made = true;
            int file = ::open(path_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
            if (file < 0 && errno == EEXIST) {
                made = false;
                file = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
            }
            if (file < 0) {
                if (errno == ENOENT) continue;
                return;
            }
            if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
                busy_ = true;
                holder_ = owner(file);
                ::close(file);
                return;
            }
            struct stat mine {};
            struct stat there {};
            if (::fstat(file, &mine) != 0 || ::stat(path_.c_str(), &there) != 0 || mine.st_ino != there.st_ino ||
                mine.st_dev != there.st_dev) {
                ::close(file);
                continue;
            }
            if (!made) {
                took_over_ = true;
                stale_owner_ = owner(file);
            }
            const std::string text = std::to_string(getpid()) + "\n";
            if (::ftruncate(file, 0) != 0 || ::pwrite(file, text.data(), text.size(), 0) < 0) {
                // The lock is held all the same; the number is for a reader.
            }
            file_ = file;
            held_ = true;
        }
#endif
        if (held_) removed_on_interrupt(path_);
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    ~InstallLock() {
        if (!held_) return;
        no_longer_removed_on_interrupt(path_);
#if defined(_WIN32)
        CloseHandle(file_);  // which removes it
#else
        ::unlink(path_.c_str());  // before it is let go: a waiting install then finds it gone
        ::close(file_);
#endif
    }
    bool held() const { return held_; }
    // Another install holds it (natively, which process, if it says).
    bool busy() const { return busy_; }
    int holder() const { return holder_; }
    // It was there, held by nobody: left by an install stopped before it
    // ended, whose process (if it says) no longer runs.
    bool took_over() const { return took_over_; }
    int stale_owner() const { return stale_owner_; }

private:
#if !defined(_WIN32)
    static int owner(int file) {
        char text[32] = "";
        const ssize_t got = ::pread(file, text, sizeof text - 1, 0);
        if (got > 0) text[got] = '\0';
        return std::atoi(text);
    }
    int file_ = -1;
#else
    HANDLE file_ = INVALID_HANDLE_VALUE;
#endif
    std::string path_;
    bool held_ = false;
    bool busy_ = false;
    int holder_ = 0;
    bool took_over_ = false;
    int stale_owner_ = 0;
};

}  // namespace

bool may_install_into(const std::string& link_or_file, std::string& error) {
    std::error_code ec;
    const std::string path = final_path(link_or_file);
    if (!fs::exists(file_path(path), ec)) {
        error = link_or_file + ": a link to nothing; it is unchanged";
        return false;
    }
    const std::string unchanged = "; " + path + " is unchanged";
    if (const std::string why = not_writable(path); !why.empty()) {
        error = path + ": " + why + unchanged;
        return false;
    }
    const fs::path folder = file_path(path).parent_path();
    if (!may_write_in(folder)) {
        const std::u8string name = (folder.empty() ? fs::path(".") : folder).u8string();
        error = path + ": cannot write in its folder, " + std::string(name.begin(), name.end()) + unchanged +
                " (install writes a backup and the new file beside it: run it as a user who may write there)";
        return false;
    }
    return true;
}

bool write_install(const std::string& link_or_file, std::string_view old_bytes, const InstallPlan& plan,
                   std::string& backup, std::string& error) {
    std::error_code ec;
    // A panel.cfg that is a link (to a panel shared by several aircraft,
    // say) is changed where it points: the link stays a link, and the
    // backup goes beside the file it names.
    const std::string path = final_path(link_or_file);
    if (!fs::exists(file_path(path), ec)) {
        error = link_or_file + ": a link to nothing; it is unchanged";
        return false;
    }
    const std::string unchanged = "; " + path + " is unchanged";
    const auto status = fs::status(file_path(path), ec);
    if (ec) {
        error = path + ": cannot look at it" + unchanged;
        return false;
    }
    // A read-only file is the user's word that it stays as it is, even
    // where the folder would let it be replaced.
    if (const std::string why = not_writable(path); !why.empty()) {
        error = path + ": " + why + unchanged;
        return false;
    }
    // The backup and the new file are both made in the file's folder.
    const fs::path folder = file_path(path).parent_path();
    if (!may_write_in(folder)) {
        const std::u8string name = (folder.empty() ? fs::path(".") : folder).u8string();
        error = path + ": cannot write in its folder, " + std::string(name.begin(), name.end()) + unchanged +
                " (install writes a backup and the new file beside it: run it as a user who may write there)";
        return false;
    }
    const auto as_bytes = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const std::string lock_path = path + ".wesk-install-lock";
    const InstallLock lock(lock_path);
    if (!lock.held()) {
        error = lock.busy() ? path + ": another install is running on it" +
                                  (lock.holder() > 0 ? " (process " + std::to_string(lock.holder()) + ")" : "") +
                                  unchanged + " by this one; run install again once it has ended"
                            : lock_path + ": cannot make the lock beside it" + unchanged;
        return false;
    }
    if (lock.took_over()) {
        print_text(
            stderr, "wesk-panel: %s: taken over from an install that was stopped before it ended%s\n",
            lock_path.c_str(),
            lock.stale_owner() > 0 ? (" (process " + std::to_string(lock.stale_owner()) + ", gone)").c_str() : "");
    }
    // The backup: a name no older backup holds, taken only if nobody takes
    // it meanwhile (another install of the same file, say).
    for (int n = 1; n < 1000 && backup.empty(); ++n) {
        const std::string candidate = path + ".wesk-backup" + (n == 1 ? "" : "-" + std::to_string(n));
        if (fs::exists(fs::symlink_status(file_path(candidate), ec))) continue;
        OutputSet outputs;
        outputs.keeps_existing();
        if (outputs.write_file(candidate, as_bytes(old_bytes), error) && outputs.commit(error)) {
            backup = candidate;
        } else if (!fs::exists(fs::symlink_status(file_path(candidate), ec))) {
            error += unchanged + " (its backup could not be written)";
            return false;
        }
    }
    if (backup.empty()) {
        error = path + ": a thousand backups beside it already" + unchanged;
        return false;
    }
    OutputSet outputs;
    outputs.replaces(path);
    if (!outputs.write_file(path, as_bytes(plan.bytes), error)) {
        error += unchanged + "; its backup is " + backup;
        return false;
    }
    // The file as it was read, still: else another program (or install) has
    // changed it since, and this change would undo that one.
    std::string why;
    const auto now = read_input_file(path, largest_text_file, why);
    const bool same = now && std::string_view(reinterpret_cast<const char*>(now->data()), now->size()) == old_bytes;
    if (!same) {
        fs::remove(file_path(backup), ec);
        backup.clear();
        error = path + ": changed while install ran (by another program, or another install)" + unchanged +
                " by this one; run install again";
        return false;
    }
    if (!outputs.commit(error)) {
        error += unchanged + "; its backup is " + backup;
        return false;
    }
    fs::permissions(file_path(path), status.permissions(), ec);  // as it was: the new file is the user's old one
    return true;
}

bool copy_gauges(const std::string& from, const std::string& to, bool force, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(file_path(to), ec)) {
        error = "--gauges-dir " + to + ": no such folder (the simulator's Gauges folder)";
        return false;
    }
    // Every module first: nothing is copied if one is missing or would overwrite.
    std::vector<std::pair<fs::path, std::vector<std::byte>>> copies;
    for (const auto& g : shipped_layout().gauges) {
        const fs::path source = file_path(from) / file_path(g.module + ".gau");
        const auto bytes = read_input_file(source.string(), std::size_t{64} << 20, error);
        if (!bytes) {
            error += " (the .gau files are found beside the tool, or in --modules DIR)";
            return false;
        }
        const fs::path target = file_path(to) / file_path(g.module + ".gau");
        if (fs::exists(target, ec)) {
            std::string why;
            const auto there = read_input_file(target.string(), std::size_t{64} << 20, why);
            if (there && *there == *bytes) {
                print_text(stderr, "wesk-panel: %s is there already\n", target.string().c_str());
                continue;
            }
            if (!force) {
                error = target.string() + ": another file of that name is there; --force replaces it (nothing copied)";
                return false;
            }
        }
        copies.emplace_back(target, *bytes);
    }
    OutputSet outputs;
    for (const auto& [target, bytes] : copies) {
        outputs.replaces(target.string());
        if (!outputs.write_file(target.string(),
                                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error)) {
            return false;
        }
    }
    if (!outputs.commit(error)) return false;
    for (const auto& [target, bytes] : copies) print_text(stderr, "wesk-panel: copied %s\n", target.string().c_str());
    return true;
}

}  // namespace wesk::panel_tool
