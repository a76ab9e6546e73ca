#include "platform/log/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/fd_write.h"
#include "platform/base/time.h"

namespace platform::log {
namespace fs = std::filesystem;

RotatingFileOutput::RotatingFileOutput(RotatingFileOptions options) : opts_(std::move(options)) {
  if (opts_.fileMode == 0) opts_.fileMode = 0644;
}

RotatingFileOutput::~RotatingFileOutput() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingFileOutput::FileNameFor(std::string_view stamp) const {
  fs::path p(opts_.path);
  std::string ext = p.extension().string();
  std::string stem = opts_.path.substr(0, opts_.path.size() - ext.size());
  return stem + "." + std::string(stamp) + ext;
}

std::string RotatingFileOutput::CurrentFile() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::string RotatingFileOutput::NameForNow() const {
  Time now = opts_.clock->Now();
  now = opts_.localTime ? now.Local() : now.UTC();
  return FileNameFor(FormatLayout(now, opts_.stampLayout));
}

namespace {

// Creates dir and its missing parents with mode 0755; directories that exist are left as
// they are.
Error CreateMissingFolders(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return Error();
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (Error err = CreateMissingFolders(dir.parent_path()); err) return err;
  }
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    return Errorf("create log folder {}: {}", dir.string(), std::strerror(errno));
  }
  return Error();
}

}  // namespace

Error RotatingFileOutput::Open(const std::string& name) {
  if (opts_.ensureFolder) {
    if (Error err = CreateMissingFolders(fs::path(name).parent_path()); err) return err;
  }
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(opts_.fileMode));
  if (fd < 0) return Errorf("open log file {}: {}", name, std::strerror(errno));
  struct stat st {};
  int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = size;
  if (name != current_) backupsChecked_ = false;
  current_ = name;
  PointLinkAtCurrent();
  return Error();
}

void RotatingFileOutput::PointLinkAtCurrent() {
  // Only a free path or an earlier link is replaced; a real file there is left alone.
  std::error_code ec;
  fs::path link(opts_.path);
  fs::file_status st = fs::symlink_status(link, ec);
  if (fs::exists(st) && !fs::is_symlink(st)) return;
  fs::path tmp = link;
  tmp += ".tmp-link";
  fs::remove(tmp, ec);
  fs::create_symlink(fs::path(current_).filename(), tmp, ec);
  if (!ec) fs::rename(tmp, link, ec);
  if (ec) fs::remove(tmp, ec);
}

void RotatingFileOutput::DeleteOldBackups() {
  backupsChecked_ = true;
  if (opts_.maxBackups <= 0) return;
  fs::path p(opts_.path);
  std::string ext = p.extension().string();
  std::string stemName = p.stem().string() + ".";
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> others;
  for (const auto& de : fs::directory_iterator(dir, ec)) {
    if (!de.is_regular_file(ec) || de.is_symlink(ec)) continue;
    std::string fname = de.path().filename().string();
    if (fname.size() <= stemName.size() + ext.size() || fname.rfind(stemName, 0) != 0 ||
        fname.compare(fname.size() - ext.size(), ext.size(), ext) != 0) {
      continue;
    }
    if (fs::equivalent(de.path(), current_, ec)) continue;
    others.emplace_back(de.last_write_time(ec), de.path());
  }
  if (others.size() <= static_cast<size_t>(opts_.maxBackups)) return;
  // Newest first; files written within the same clock tick are ordered by name, whose
  // stamp usually sorts by time.
  std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  for (size_t i = static_cast<size_t>(opts_.maxBackups); i < others.size(); ++i) fs::remove(others[i].second, ec);
}

void RotatingFileOutput::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) {
    if (Error err = Open(NameForNow()); err) {
      if (!reportedFailure_) {
        std::string msg = "log file output failed: " + err.Text() + "\n";
        (void)!::write(STDERR_FILENO, msg.data(), msg.size());
        reportedFailure_ = true;
      }
      return;
    }
  }
  size_t written = 0;
  (void)WriteAll(fd_, line, &written);
  size_ += static_cast<int64_t>(written);
  if (opts_.maxSizeBytes > 0 && size_ > opts_.maxSizeBytes) {
    // Reopening the file that is already open changes nothing, so only a new stamp moves
    // the output to a new file. Old files are trimmed after the first rotation into each
    // file; while the stamp stays the same there is nothing new to trim.
    std::string name = NameForNow();
    if (name != current_ && Open(name)) return;
    if (!backupsChecked_) DeleteOldBackups();
  }
}

void RotatingFileOutput::Flush() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) ::fsync(fd_);
}

}  // namespace platform::log
