/*
 * Keeps each journal as an append-only text file with a check on every line. Begin names the
 * journal, NewRecord hands out numbers, Append opens the file when first needed and writes a line,
 * and End closes it; Read takes the same format apart again and passes over lines that fail their
 * check. Escape and Check are shared by both directions, so a change to the format must be made in
 * Append and Parse together.
 */
#include "platform/dos/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/state_folder.h"
#include "platform/runtime/write_all.h"

namespace platform::journal {

namespace {

std::function<int(std::string_view)> faultHook;

// The product wraps at 32 bits, which the hash relies on. Without the cast a byte above 127 could
// be sign-extended and disturb the high bits.
std::uint32_t Check(std::string_view text) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

bool Plain(unsigned char c) { return c > ' ' && c < 127 && c != '%' && c != '=' && c != '#'; }

// "a b=1" becomes "a%20b%3D1". Blanks, '=' and '#' never come out raw, which lets Parse split a
// line at them before it unescapes anything.
std::string Escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);  // the byte, not a signed char
        if (Plain(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int HexDigit(char c) {
    // Lower-case digits are refused, since Escape writes only capitals.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the percent sign: in "a%4" it stands at 1, and 1 + 2 reaches the
        // size 3, so the text is refused.
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// The words are views into text, which must outlive them. Runs of blanks give no empty words.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t blank = text.find(' ', at);
        const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// One line as written, or false for a torn or damaged one.
bool Parse(std::string_view text, Line& line) {
    // An escaped word holds no '#', so the last " #" can only be the one Append put before the
    // check.
    const std::size_t mark = text.rfind(" #");
    if (mark == std::string_view::npos) return false;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "%08x", Check(text.substr(0, mark)));
    // Compared as text, so the check must be exactly eight lower-case hex digits with nothing
    // after them.
    if (text.substr(mark + 2) != wanted) return false;
    const auto words = Words(text.substr(0, mark));
    if (words.size() < 2) return false;
    char* end = nullptr;
    const std::string number(words[0]);
    line.record = std::strtol(number.c_str(), &end, 10);
    // The number must fill its whole word and be positive: "12x" and "0" both fail.
    if (end == number.c_str() || *end != '\0' || line.record <= 0) return false;
    line.state = words[1];
    line.fields.clear();
    for (std::size_t i = 2; i < words.size(); ++i) {
        // The first '=' is the separator, because one inside a key was written as %3D.
        const std::size_t equals = words[i].find('=');
        if (equals == std::string_view::npos) return false;
        std::string key, value;
        if (!Unescape(words[i].substr(0, equals), key) || !Unescape(words[i].substr(equals + 1), value)) return false;
        line.fields.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

// A journal's path; the folder is made only for writing (reading and listing make nothing).
std::string PathOf(const std::string& name, bool make) {
    const std::string folder = make ? state::Folder("journal") : state::FolderPath("journal");
    return folder.empty() ? std::string() : folder + "/" + name;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // EINVAL means the file system offers no sync for a folder, which is taken as done rather than
    // as a failure.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

}  // namespace

// The first match wins, and a missing key looks the same as an empty value.
std::string Field(const Fields& fields, std::string_view key) {
    for (const auto& [k, v] : fields)
        if (k == key) return v;
    return {};
}

// The file stays on disk, so a writer that goes away early leaves its records for a later start.
Writer::~Writer() { End(false); }

// An earlier journal is closed but kept. Nothing is opened or read here; that waits for NewRecord
// and Append.
void Writer::Begin(std::string name) {
    End(false);
    name_ = std::move(name);
    numbered_ = false;
    next_ = 1;
}

long Writer::NewRecord() {
    if (!numbered_) {
        std::vector<Line> lines;
        // The file is read once per Begin, and later numbers are counted in memory. Records 1, 3
        // and 3 in the file make the next number 4.
        if (Read(name_, lines))
            for (const Line& line : lines)
                if (line.record >= next_) next_ = line.record + 1;
        numbered_ = true;
    }
    return next_++;
}

bool Writer::OpenFile() {
    if (fd_ >= 0) return true;
    const std::string path = PathOf(name_, true);
    if (path.empty()) return false;
    // O_APPEND puts each write at the end of the file, and O_NOFOLLOW refuses a link standing at
    // the journal's name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The new name in journal/ must last as well as the lines in it.
    if (::fsync(fd) != 0 || !SyncFolder(path.substr(0, path.rfind('/')))) {
        // close may change errno, and the caller is to see why the sync failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

// The hook sees the state before it is escaped and before the file is opened, so an injected
// failure writes nothing and does not even create the journal.
bool Writer::Append(long record, std::string_view state, const Fields& fields, bool sync) {
    if (faultHook) {
        if (const int error = faultHook(state); error != 0) {
            errno = error;
            return false;
        }
    }
    if (name_.empty()) {
        errno = EINVAL;
        return false;
    }
    if (!OpenFile()) return false;
    std::string text = std::to_string(record) + " " + Escape(state);
    for (const auto& [key, value] : fields) text += " " + Escape(key) + "=" + Escape(value);
    char check[16];
    // The check covers the text up to but not including " #", the same range Parse hashes. The
    // newline comes last, so a line cut short has none and Read stops there.
    std::snprintf(check, sizeof check, " #%08x\n", Check(text));
    text += check;
    if (!WriteAll(fd_, text.data(), text.size())) return false;
    // fdatasync also brings the new file size to disk, without which the appended line could not
    // be read back.
    return !sync || ::fdatasync(fd_) == 0;
}

// The folder is synced after the unlink so that the removal lasts through a crash. With the name
// cleared, Append fails with EINVAL until the next Begin.
void Writer::End(bool remove) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (remove && !name_.empty()) {
        const std::string path = PathOf(name_, false);
        if (!path.empty() && ::unlink(path.c_str()) == 0) SyncFolder(path.substr(0, path.rfind('/')));
    }
    name_.clear();
}

std::vector<std::string> List() {
    std::vector<std::string> names;
    const std::string folder = state::FolderPath("journal");
    if (folder.empty()) return names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // The entry itself is examined, not a link's target, so links are left out as folders are.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool Read(const std::string& name, std::vector<Line>& lines) {
    lines.clear();
    const std::string path = PathOf(name, false);
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT;  // no journal yet: nothing in it
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // the last line, torn
        Line line;
        // A damaged line is dropped alone; reading goes on with the line after it.
        if (Parse(std::string_view(text).substr(at, end - at), line)) lines.push_back(std::move(line));
        at = end + 1;
    }
    return true;
}

void InjectFault(std::function<int(std::string_view)> hook) { faultHook = std::move(hook); }

}  // namespace platform::journal
