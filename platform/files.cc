// Files in the current directory: finding them as DOS did (without regard
// to case, plain files only, never hidden ones), reading a text file's
// bytes up to a limit, and writing a text file so that it replaces the old
// one whole or not at all. And files appended to: the log, a record at a
// time, and the transcript, kept open.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/names.h"
#include "platform/platform.h"

void (*platform::directoryEntryProbe)() = nullptr;
void (*platform::appendCutShortProbe)() = nullptr;

// A directory with more entries than this is searched only this far.
constexpr long MaxEntriesScanned = 1000000;

static bool IsPlainFile(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

static bool EndsWithNoCase(const std::string& name, const char* extension) {
  size_t n = std::strlen(extension);
  return name.size() > n && strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

// The names of the current directory that keep(name) accepts, sorted. A
// name starting with "." is a hidden file (and "." and ".." are the
// directories themselves), which the DOS search with the archive attribute
// never yields. A directory can be huge: the search touches no station
// state, so it runs with the station lock let go and the tick goes on.
template <class Keep>
static std::vector<std::string> DirectoryNames(Keep keep) {
  bool holding = platform::ForegroundHoldsStation();
  if (holding) platform::UnlockStation();
  std::vector<std::string> names;
  int error = 0;
  if (DIR* dir = opendir(".")) {
    long scanned = 0;
    while (dirent* entry = readdir(dir)) {
      if (platform::directoryEntryProbe) platform::directoryEntryProbe();
      if (entry->d_name[0] != '.' && keep(entry->d_name)) names.emplace_back(entry->d_name);
      if (++scanned == MaxEntriesScanned) break;
    }
    closedir(dir);
  } else {
    error = errno;
  }
  std::sort(names.begin(), names.end());
  if (holding) platform::LockStation();
  if (error != 0) FatalError(std::string("cannot read the current directory: ") + std::strerror(error));
  return names;
}

std::vector<std::string> FindFiles(const char* extension, int maxLength) {
  return DirectoryNames([&](const char* name) {
    return static_cast<int>(std::strlen(name)) <= maxLength && EndsWithNoCase(name, extension) && IsPlainFile(name);
  });
}

// A name the directory cannot hold (a path, a NUL in it) names no file.
static bool CanBeFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The exact name needs no search: the file system looks it up.
std::string FindFileExactly(const std::string& name) {
  if (!CanBeFileName(name) || name[0] == '.' || !IsPlainFile(name.c_str())) return "";
  return name;
}

std::string FindFile(const std::string& name) {
  std::string exact = FindFileExactly(name);
  if (!exact.empty() || !CanBeFileName(name)) return exact;
  std::vector<std::string> found = DirectoryNames(
      [&](const char* entry) { return strcasecmp(entry, name.c_str()) == 0 && IsPlainFile(entry); });
  return found.empty() ? "" : found.front();
}

[[noreturn]] static void FileError(const char* doing, const std::string& name, int error) {
  FatalError("cannot " + std::string(doing) + " " + platform::ShownName(name) + ": " + std::strerror(error));
}

std::vector<uint8_t> ReadTextFile(const std::string& name) {
  // Non-blocking, so a FIFO that slipped in cannot hang the station.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) FileError("open", name, errno);
  struct stat info;
  if (fstat(fd, &info) != 0) FileError("read", name, errno);
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    FileError("read", name, EISDIR);
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  while (bytes.size() < static_cast<size_t>(MaxTextFileBytes)) {
    size_t wanted = std::min(sizeof chunk, static_cast<size_t>(MaxTextFileBytes) - bytes.size());
    ssize_t n;
    do n = read(fd, chunk, wanted);
    while (n < 0 && errno == EINTR);
    if (n < 0) FileError("read", name, errno);
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  if (close(fd) != 0) FileError("close", name, errno);
  return bytes;
}

struct TextFileWriter {
  std::string name;
  std::string temporary;
  int fd;
};

TextFileWriter* CreateTextFile(const std::string& name) {
  std::string temporary = name + ".new";
  // Whatever stands at the temporary name is not ours to write through: a
  // link would carry the new text into the file it points at (or, to a
  // device, open it), a FIFO would hold the write up for good. A stale
  // file, link or FIFO is taken away and the file made afresh.
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
  if (fd < 0) FileError("write", temporary, errno);
  return new TextFileWriter{name, temporary, fd};
}

void WriteTextFile(TextFileWriter* file, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(file->fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      close(file->fd);
      unlink(file->temporary.c_str());
      FileError("write", file->temporary, error);
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void CommitTextFile(TextFileWriter* file) {
  int error = 0;
  if (fsync(file->fd) != 0) error = errno;
  if (close(file->fd) != 0 && error == 0) error = errno;
  // A failure is the new file's until it is renamed, then the name's.
  bool renaming = error == 0;
  if (renaming && rename(file->temporary.c_str(), file->name.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(file->temporary.c_str());
    std::string name = renaming ? file->name : file->temporary;
    delete file;
    FileError(renaming ? "replace" : "write", name, error);
  }
  delete file;
}

// --- Files appended to ---------------------------------------------------------

constexpr int NotPlain = -1;  // an error code of ours beside errno's

// Refuses what is not a plain file before it is opened: a link to a serial
// device would raise its DTR on open, a FIFO could hold the write up.
static bool NotPlainFile(const std::string& path, int& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;  // not there: made on open
  if (S_ISREG(info.st_mode)) return false;
  error = S_ISDIR(info.st_mode) ? EISDIR : NotPlain;
  return true;
}

static int OpenForAppend(const std::string& path, int& error) {
  if (NotPlainFile(path, error)) return -1;
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = NotPlain;
    close(fd);
    return -1;
  }
  return fd;
}

static std::string Reason(int error) {
  return error == NotPlain ? std::string("not a plain file") : std::strerror(error);
}

struct AppendFile {
  int fd;
  off_t whole;  // the file's size after the last whole line written to it
};

bool CanAppendToFile(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      error = std::string("it is ") + platform::FileKind(info.st_mode) + ", not a plain file";
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      error = std::string("cannot be written: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (errno != ENOENT) {
    error = std::string("cannot be written: ") + std::strerror(errno);
    return false;
  }
  size_t slash = path.find_last_of('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int e = 0;
  if (stat(directory.c_str(), &info) != 0)
    e = errno;
  else if (!S_ISDIR(info.st_mode))
    e = ENOTDIR;
  else if (access(directory.c_str(), W_OK | X_OK) != 0)
    e = errno;
  if (e != 0) {
    error = std::string("cannot be made: ") + std::strerror(e);
    return false;
  }
  return true;
}

AppendFile* OpenAppendFile(const std::string& path, std::string& error) {
  int e = 0;
  int fd = OpenForAppend(path, e);
  if (fd < 0) {
    error = Reason(e);
    return nullptr;
  }
  struct stat info;
  return new AppendFile{fd, fstat(fd, &info) == 0 ? info.st_size : 0};
}

bool WriteAppendFile(AppendFile* file, const std::string& text, std::string& error) {
  struct stat info;
  off_t at = fstat(file->fd, &info) == 0 ? info.st_size : file->whole;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(file->fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = Reason(n < 0 ? errno : EIO);
      // Whole lines or nothing: the part of a line that went out is taken
      // off again, back to the end of the last line that was complete.
      int ignored = ftruncate(file->fd, file->whole);
      (void)ignored;
      return false;
    }
    size_t end = text.rfind('\n', done + static_cast<size_t>(n) - 1);
    if (end != std::string::npos && end >= done) file->whole = at + static_cast<off_t>(end + 1);
    done += static_cast<size_t>(n);
  }
  return true;
}

void CloseAppendFile(AppendFile* file) {
  if (!file) return;
  close(file->fd);
  delete file;
}

// The directory's spelling of name as FindFile finds it, or name itself
// when no plain file has it; a directory that cannot be read is no reason
// to give up here.
static std::string SpellingInDirectory(const std::string& name) {
  if (!FindFileExactly(name).empty()) return name;
  DIR* dir = opendir(".");
  if (!dir) return name;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.' && strcasecmp(entry->d_name, name.c_str()) == 0 && IsPlainFile(entry->d_name))
      matches.emplace_back(entry->d_name);
  closedir(dir);
  if (matches.empty()) return name;
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

// Two stations (or a station and a logger) may append to one log: each
// append holds an advisory lock on the file while it writes, syncs and, on
// failure, takes its own bytes off again. A lock held by someone else is
// waited for this long at most.
constexpr int LockWaitMilliseconds = 1000;
constexpr int LockRetryMilliseconds = 10;
constexpr int LockedByOther = -2;  // an error code of ours beside errno's
constexpr int PartLeft = -3;       // a failed write whose part could not be taken off

// Takes the file's lock, waiting a while for another holder. A file system
// without such locks is appended to unlocked, as it always was.
static int LockForAppend(int fd) {
  for (int waited = 0;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    int e = errno;
    if (e == EINTR) continue;
    if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) return 0;
    if (e != EWOULDBLOCK) return e;
    if (waited >= LockWaitMilliseconds) return LockedByOther;
    usleep(LockRetryMilliseconds * 1000);
    waited += LockRetryMilliseconds;
  }
}

static std::string AppendReason(int error, int cause) {
  if (error == LockedByOther) return "locked by another program (waited 1 s)";
  if (error == PartLeft) return Reason(cause) + "; a part may remain";
  return Reason(error);
}

bool AppendToFile(const std::string& name, const std::string& header, const std::string& text, std::string& error) {
  std::string path = SpellingInDirectory(name);
  int e = 0;
  int fd = OpenForAppend(path, e);
  if (fd < 0) {
    error = path + ": " + Reason(e);
    return false;
  }
  int cause = 0;  // why the write failed, where e says only that a part remains
  platform::WithoutStationLock([&] {
    e = LockForAppend(fd);
    if (e != 0) {
      close(fd);
      return;
    }
    // Measured under the lock: what another station appended up to now is
    // part of the file, and a new file gets its header once.
    struct stat info;
    if (fstat(fd, &info) != 0) {
      e = errno;
      close(fd);
      return;
    }
    off_t before = info.st_size;
    std::string bytes = before == 0 ? header + text : text;
    auto writeOnce = [&](const char* at, size_t count) {
      ssize_t n;
      do n = write(fd, at, count);
      while (n < 0 && errno == EINTR);
      return n;
    };
    size_t written = 0;
    ssize_t n = writeOnce(bytes.data(), bytes.size());
    if (n < 0) {
      e = errno;
    } else {
      written = static_cast<size_t>(n);
      if (written < bytes.size()) {
        // Cut short: the rest is tried once more, which either completes
        // the record or says why it cannot be written.
        ssize_t rest = writeOnce(bytes.data() + written, bytes.size() - written);
        if (rest < 0) {
          e = errno;
        } else {
          written += static_cast<size_t>(rest);
          if (written < bytes.size()) e = ENOSPC;
        }
      }
    }
    if (e != 0) {
      // Whatever part went out is taken off again, but only when the file
      // is just what it was with that part after it: bytes someone else
      // wrote (a program that does not lock) are never cut off with it.
      if (written > 0) {
        if (platform::appendCutShortProbe) platform::appendCutShortProbe();
        bool alone = fstat(fd, &info) == 0 && info.st_size == before + static_cast<off_t>(written);
        if (!alone || ftruncate(fd, before) != 0) {
          cause = e;
          e = PartLeft;
        }
      }
    } else if (fsync(fd) != 0) {
      e = errno;
    }
    if (close(fd) != 0 && e == 0) e = errno;  // lets the lock go
  });
  if (e != 0) {
    error = path + ": " + AppendReason(e, cause);
    return false;
  }
  return true;
}

// --- Settings files --------------------------------------------------------------

bool ReadPlainFile(const std::string& path, std::string& text, bool& missing, std::string& error) {
  text.clear();
  missing = false;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // A directory on the way that may not be searched hides whether there
    // is a file at all: there is none to be read.
    missing = errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  // A link to a serial device would raise its lines on open: nothing but
  // a plain file is opened.
  if (!S_ISREG(info.st_mode)) {
    error = path + (S_ISDIR(info.st_mode) ? ": it is a directory, not a plain file" : ": not a plain file");
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = path + ": not a plain file";
    return false;
  }
  char buffer[4096];
  while (static_cast<long>(text.size()) < MaxTextFileBytes) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": cannot be read: " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (static_cast<long>(text.size()) > MaxTextFileBytes) text.resize(static_cast<size_t>(MaxTextFileBytes));
  return true;
}

// Makes the directories of path that are missing, for the owner only.
static int MakeDirectoriesOf(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
  std::string target = path;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    target = resolved;
    free(resolved);
  }
  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (int e = MakeDirectoriesOf(target)) {
    error = path + ": " + std::strerror(e);
    return false;
  }
  struct stat old;
  bool replacing = stat(target.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) {
    error = path + ": not a plain file";
    return false;
  }
  // O_EXCL: a name someone else put there is never written through.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    temporary = directory + "/." + base + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".new";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  int e = 0;
  if (replacing && fchmod(fd, old.st_mode & 07777) != 0) e = errno;
  const char* at = text.data();
  size_t left = text.size();
  while (e == 0 && left > 0) {
    ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      e = n < 0 ? errno : EIO;
      break;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  if (e == 0 && fsync(fd) != 0) e = errno;
  if (close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && rename(temporary.c_str(), target.c_str()) != 0) e = errno;
  if (e != 0) {
    unlink(temporary.c_str());
    error = path + ": " + std::strerror(e);
    return false;
  }
  // The rename itself reaches the disk with the directory.
  int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd >= 0) {
    int ignored = fsync(directoryFd);
    (void)ignored;
    close(directoryFd);
  }
  return true;
}

bool ReadFileTail(const std::string& name, size_t maxBytes, std::string& bytes, bool& whole, std::string& error) {
  bytes.clear();
  whole = true;
  std::string path = SpellingInDirectory(name);
  // Non-blocking, so a FIFO that slipped in cannot hang the station.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + Reason(errno);
    return false;
  }
  struct stat info;
  int e = 0;
  if (fstat(fd, &info) != 0) e = errno;
  else if (!S_ISREG(info.st_mode)) e = EISDIR;
  if (e == 0) {
    off_t size = info.st_size;
    off_t start = size > static_cast<off_t>(maxBytes) ? size - static_cast<off_t>(maxBytes) : 0;
    whole = start == 0;
    bytes.resize(static_cast<size_t>(size - start));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, start + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        e = errno;
        break;
      }
      if (n == 0) break;  // the file shrank meanwhile
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  close(fd);
  if (e != 0) {
    bytes.clear();
    error = path + ": " + Reason(e);
    return false;
  }
  return true;
}
